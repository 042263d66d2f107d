#pragma once

#include "provisioning/sendconfigurationhooks.h"

class QWidget;

namespace station {
class Station;
}

namespace mainwindow {

// "Save changes": validates the panel, asks for confirmation, and runs the push in frmSendSNMP.
void Send_Configuration(station::Station &station, const provisioning::SendConfigurationHooks &hooks, QWidget *parent);

} // namespace mainwindow
