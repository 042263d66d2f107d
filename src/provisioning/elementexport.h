#pragma once

#include "store/element.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The element list as other programs read it: `tramelon-snmp list` and the station's
// "Export list..." write the same columns through these writers. Never a community.
namespace provisioning {

enum class ListFormat { Csv, Json };

// RFC 4180: a header row, CRLF line ends, a field holding a comma, a quote or a line break
// quoted with its quotes doubled. A field that a spreadsheet would run as a formula (it begins
// with =, +, -, @, a tab or a carriage return) is written after an apostrophe; the JSON form
// keeps every value exactly. Columns: section, mac, name, role, address, sfn, missing (keys),
// damaged (keys), group; then state when `states` is given (one per element, in order; empty
// where the monitor has not judged the element).
QByteArray elementsCsv(const QList<store::Element> &elements, const QStringList *states = nullptr);
// One array of objects: section, mac, name, role, address, sfn, missing (keys), damaged
// ({key, stored}), group; and state when `states` is given.
QByteArray elementsJson(const QList<store::Element> &elements, const QStringList *states = nullptr);

// JSON for a path ending in ".json" (any case), CSV otherwise.
ListFormat formatForPath(const QString &path);

// Writes the list to `path` as a whole (a crash leaves the old file or the new one), through a
// link to the file it names. Returns the empty string or the reason it was not written.
[[nodiscard]] QString writeElementList(const QString &path, const QByteArray &data);

} // namespace provisioning
