#pragma once

#include "fleetoptions.h"

#include <QTextStream>

// `tramelon-snmp status`: two polls of every element, one row each, an exit status for schedulers.
namespace snmptool {

// Returns the monitoring-plugin exit status. `progressToTerminal` allows the progress line
// on `err` (the caller knows whether standard error is a terminal).
int runStatus(const FleetOptions &options, QTextStream &out, QTextStream &err, bool progressToTerminal);

} // namespace snmptool
