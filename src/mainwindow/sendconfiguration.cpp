#include "mainwindow/sendconfiguration.h"

#include "mainwindow/frmsendsnmp.h"
#include "mainwindow/pushplan.h"
#include "mainwindow/station.h"
#include "platform/messagebox.h"

#include <QCoreApplication>

void Send_Configuration(Station &station, const SendConfigurationHooks &hooks, QWidget *parent)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("Send_Configuration", text); };
    if (const auto reason = mainwindow::validatePanel(hooks.readPanel(), station.databasePath())) {
        platform::showMessage({platform::MessageIcon::Critical, platform::MessageButtons::Ok,
                               *reason + QLatin1Char('\n') + tr("Cannot save."), tr("Error!")});
        return;
    }
    if (!platform::askYesNo(tr("This configuration will be sent to selected Network Element and\n"
                               "will also be saved to local database in your computer. \n"
                               "Are you sure?"),
                            tr("Send configuration")))
        return;
    mainwindow::frmSendSNMP window(station, hooks, parent);
    window.exec();
}
