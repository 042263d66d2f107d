#pragma once

#include "healthformat.h"

#include <functional>


// The traps serve received, as metric families beside the fleet's.
namespace fleet {
class TrapReceiver;
}

namespace snmptool {

// tramelon_traps_total per element of `rows` (0 for one that sent none), traps from unknown
// senders, and datagrams dropped as not being traps.
MetricFamilies trapFamilies(const fleet::TrapReceiver &receiver, std::function<QList<HealthRow>()> rows);

} // namespace snmptool
