// Scaffolding until the diagnostics land: replaced by their real implementations.
#include "diagnostics/diagnostics.h"

#include "platform/messagebox.h"

void showStatistics(Station &, QWidget *)
{
    platform::showCritical(QStringLiteral("Statistics are not available in this build."));
}

void showAdjust(Station &, QWidget *)
{
    platform::showCritical(QStringLiteral("Delay adjustment is not available in this build."));
}

void attachPing(Station &, QPushButton *) {}
