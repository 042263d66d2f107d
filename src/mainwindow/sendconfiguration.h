#pragma once

#include "station/sendconfigurationhooks.h"

class QWidget;

namespace station {
class Station;
}

namespace mainwindow {

// "Save changes": validates the panel, asks for confirmation, and runs the push in frmSendSNMP.
void Send_Configuration(station::Station &station, const station::SendConfigurationHooks &hooks, QWidget *parent);

} // namespace mainwindow
