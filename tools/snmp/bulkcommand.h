#pragma once

#include <QStringList>
#include <QTextStream>

// bulk: one field of the properties panel set to one value on many elements, as the panel's push
// sets it on one.
namespace snmptool {

// True when the command line's verb is bulk.
bool isBulkCommand(const QStringList &arguments);

// Exit status: 0 every device took the value (or the dry run was shown), 1 some did not (listed)
// or the database cannot be read, 2 a usage error or a value refused before anything was sent.
int runBulk(const QStringList &arguments, QTextStream &out, QTextStream &err);

QString bulkUsage();

} // namespace snmptool
