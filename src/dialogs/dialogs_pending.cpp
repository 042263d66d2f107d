// Scaffolding until the provisioning windows land: replaced by their real implementations.
#include "dialogs/dialogs.h"

#include "platform/messagebox.h"

void showAddNewElement(Station &, QWidget *)
{
    platform::showCritical(QStringLiteral("Adding an element is not available in this build."));
}

void showDeviceSnmpProperties(Station &, QWidget *)
{
    platform::showCritical(QStringLiteral("Device SNMP properties are not available in this build."));
}
