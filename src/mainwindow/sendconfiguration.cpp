/*
 * Sends the panel's configuration after checks. It stops with an error box if validatePanel gives
 * a reason. It then asks yes or no, listing any damaged stored values that will be written, and
 * runs the modal send window.
 */
#include "mainwindow/sendconfiguration.h"

#include "mainwindow/frmsendsnmp.h"
#include "platform/messagebox.h"
#include "provisioning/pushplan.h"
#include "station/station.h"

#include <QCoreApplication>

namespace mainwindow {

void Send_Configuration(station::Station &station, const provisioning::SendConfigurationHooks &hooks, QWidget *parent)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("Send_Configuration", text); };
    if (const auto reason = provisioning::validatePanel(hooks.readPanel(), station.database())) {
        platform::showMessage({platform::MessageIcon::Critical, platform::MessageButtons::Ok,
                               *reason + QLatin1Char('\n') + tr("Cannot save."), tr("Error!")});
        return;
    }
    // The panel is read again after validation, and this copy is the one handed to the question.
    const provisioning::PanelValues panel = hooks.readPanel();
    // The damaged-values hook is optional; without it the question lists nothing damaged.
    const QStringList damaged = hooks.damagedRecordValues
                                    ? provisioning::damagedValuesToWrite(panel, hooks.damagedRecordValues())
                                    : QStringList();
    if (!platform::askYesNo(provisioning::sendQuestion(damaged), tr("Send configuration")))
        return;
    mainwindow::frmSendSNMP window(station, hooks, parent);
    window.exec();
}

} // namespace mainwindow
