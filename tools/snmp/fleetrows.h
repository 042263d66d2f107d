#pragma once

#include "healthformat.h"
#include "healthrow.h"
#include "shard.h"

#include <QList>

#include <optional>

namespace store {
struct OperatorState;
}

namespace fleet {
class FleetMonitor;
struct ElementHealth;
}

// The fleet monitor's view of each element, as the rows status prints and serve exposes.
namespace snmptool {

HealthRow healthRow(const fleet::ElementHealth &element);
QList<HealthRow> healthRows(const fleet::FleetMonitor &monitor);
// The operator's marks in force at `nowUtc` on each row: a maintenance window that has not ended,
// an acknowledgement while the state is not OK (it ends once the element is OK again: see
// fleet::endRecoveredAcknowledgements).
void applyOperatorState(QList<HealthRow> &rows, const store::OperatorState &state, const QDateTime &nowUtc);
// Seconds of the monitor's last complete round; nothing before one.
std::optional<double> lastRoundSeconds(const fleet::FleetMonitor &monitor);
// tramelon_shard_info{shard,shards}, tramelon_elements (the elements watched) and
// tramelon_database_elements (all the database lists), so Prometheus can check that the shares
// of a fleet add up to it.
MetricFamilies fleetSizeFamilies(const fleet::FleetMonitor &monitor, Shard shard);

} // namespace snmptool
