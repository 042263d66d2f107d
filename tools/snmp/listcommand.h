#pragma once

#include "provisioning/elementexport.h"

#include <QString>
#include <QTextStream>

namespace snmptool {

using provisioning::ListFormat;

// 0 listed (provisioning::elementsCsv or elementsJson), 1 the database cannot be read (the reason
// on standard error).
int runList(const QString &databasePath, ListFormat format, QTextStream &out, QTextStream &err);

} // namespace snmptool
