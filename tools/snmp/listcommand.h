#pragma once

#include "store/element.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTextStream>

namespace snmptool {

enum class ListFormat { Csv, Json };

// RFC 4180: a header row, CRLF line ends, a field holding a comma, a quote or a line break
// quoted with its quotes doubled. A field that a spreadsheet would run as a formula (it begins
// with =, +, -, @, a tab or a carriage return) is written after an apostrophe; the JSON form
// keeps every value exactly.
QByteArray elementsCsv(const QList<store::Element> &elements);
// One array of objects: section, mac, name, role, address, sfn, missing (keys), damaged
// ({key, stored}).
QByteArray elementsJson(const QList<store::Element> &elements);

// 0 listed, 1 the database cannot be read (the reason on standard error).
int runList(const QString &databasePath, ListFormat format, QTextStream &out, QTextStream &err);

} // namespace snmptool
