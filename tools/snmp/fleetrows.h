#pragma once

#include "healthrow.h"

#include <QList>

#include <optional>

namespace fleet {
class FleetMonitor;
struct ElementHealth;
}

// The fleet monitor's view of each element, as the rows status prints and serve exposes.
namespace snmptool {

HealthRow healthRow(const fleet::ElementHealth &element);
QList<HealthRow> healthRows(const fleet::FleetMonitor &monitor);
// Seconds of the monitor's last complete round; nothing before one.
std::optional<double> lastRoundSeconds(const fleet::FleetMonitor &monitor);

} // namespace snmptool
