#pragma once

#include "fleetoptions.h"
#include "healthformat.h"

#include <QTextStream>

// `tramelon-snmp serve`: the monitor keeps running and GET /metrics tells its last round.
namespace snmptool {

// Returns 0 after a clean stop on SIGINT or SIGTERM, 1 when it cannot start (unreadable database,
// address in use), 2 for a listen address refused as not loopback.
int runServe(const FleetOptions &options, QTextStream &out, QTextStream &err);

} // namespace snmptool
