#include "mainwindow/sendconfiguration.h"

#include "mainwindow/frmsendsnmp.h"
#include "platform/messagebox.h"
#include "station/pushplan.h"
#include "station/station.h"

#include <QCoreApplication>

namespace mainwindow {

void Send_Configuration(station::Station &station, const station::SendConfigurationHooks &hooks, QWidget *parent)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("Send_Configuration", text); };
    if (const auto reason = station::validatePanel(hooks.readPanel(), station.database())) {
        platform::showMessage({platform::MessageIcon::Critical, platform::MessageButtons::Ok,
                               *reason + QLatin1Char('\n') + tr("Cannot save."), tr("Error!")});
        return;
    }
    const station::PanelValues panel = hooks.readPanel();
    const QStringList damaged = hooks.damagedRecordValues
                                    ? station::damagedValuesToWrite(panel, hooks.damagedRecordValues())
                                    : QStringList();
    if (!platform::askYesNo(station::sendQuestion(damaged), tr("Send configuration")))
        return;
    mainwindow::frmSendSNMP window(station, hooks, parent);
    window.exec();
}

} // namespace mainwindow
