// Scaffolding until the push lands: replaced by its real implementation.
#include "mainwindow/sendconfiguration.h"

#include "platform/messagebox.h"

void Send_Configuration(Station &, const SendConfigurationHooks &, QWidget *)
{
    platform::showCritical(QStringLiteral("Sending a configuration is not available in this build."));
}
