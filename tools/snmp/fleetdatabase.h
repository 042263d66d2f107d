#pragma once

#include <QString>

namespace snmptool {

// The database `status` and `serve` watch: the one given, else the station's own default.
QString fleetDatabasePath(const QString &given);

} // namespace snmptool

namespace snmptool {

// Why the database cannot be read, or empty when it can. A missing file is not an empty fleet:
// a scheduler pointed at a mistyped path must hear of it.
QString databaseUnreadable(const QString &path);

} // namespace snmptool
