#pragma once

class QWidget;
class Station;

// The provisioning windows, each shown modally; they return when the window has closed.
void showAddNewElement(Station &station, QWidget *parent);        // frmAddNewSNMP
void showDeviceSnmpProperties(Station &station, QWidget *parent); // frmSNMPProperties
