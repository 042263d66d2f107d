#pragma once

class QWidget;

namespace station {
class Station;
}

namespace dialogs {

// The provisioning windows, each shown modally; they return when the window has closed.
void showAddNewElement(station::Station &station, QWidget *parent);        // frmAddNewSNMP
void showDeviceSnmpProperties(station::Station &station, QWidget *parent); // frmSNMPProperties
void showDiscover(station::Station &station, QWidget *parent);              // frmDiscover

} // namespace dialogs
