/*
 * Opens each provisioning window on the given station as a modal dialog on the stack. exec() runs
 * a local event loop, so each function returns only after its window has closed.
 */
#include "dialogs/dialogs.h"

#include "dialogs/frmaddnewsnmp.h"
#include "dialogs/frmdiscover.h"
#include "dialogs/frmsnmpproperties.h"

namespace dialogs {

void showAddNewElement(station::Station &station, QWidget *parent)
{
    dialogs::frmAddNewSNMP dialog(station, parent);
    dialog.exec();
}

void showDiscover(station::Station &station, QWidget *parent)
{
    dialogs::frmDiscover dialog(station, parent);
    dialog.exec();
}

void showDeviceSnmpProperties(station::Station &station, QWidget *parent)
{
    dialogs::frmSNMPProperties dialog(station, parent);
    dialog.exec();
}

} // namespace dialogs
