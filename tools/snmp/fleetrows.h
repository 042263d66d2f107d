#pragma once

#include "healthrow.h"

#include <QList>

#include <optional>

namespace station {
class FleetMonitor;
struct ElementHealth;
} // namespace station

// The fleet monitor's view of each element, as the rows status prints and serve exposes.
namespace snmptool {

HealthRow healthRow(const station::ElementHealth &element);
QList<HealthRow> healthRows(const station::FleetMonitor &monitor);
// Seconds of the monitor's last complete round; nothing before one.
std::optional<double> lastRoundSeconds(const station::FleetMonitor &monitor);

} // namespace snmptool
