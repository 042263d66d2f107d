#include "dialogs/dialogs.h"

#include "dialogs/frmaddnewsnmp.h"
#include "dialogs/frmsnmpproperties.h"

void showAddNewElement(Station &station, QWidget *parent)
{
    dialogs::frmAddNewSNMP dialog(station, parent);
    dialog.exec();
}

void showDeviceSnmpProperties(Station &station, QWidget *parent)
{
    dialogs::frmSNMPProperties dialog(station, parent);
    dialog.exec();
}
