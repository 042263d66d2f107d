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

// A MAC given on the command line as the database keys it: colon form or twelve hex digits, any
// case, ':' or '-' between; empty when the text is none.
QString macArgument(const QString &text);

// The element line a command prints: "NAME [MAC]", or the MAC alone for a record without a name.
QString elementArgumentText(const QString &name, const QString &mac);

} // namespace snmptool
