#pragma once

#include <QStringList>
#include <QTextStream>

// The tramelon-snmp command line: parsed into a request, run on the station's own engine.
namespace snmptool {

enum ExitCode { ExitAnswer = 0, ExitNoAnswer = 1, ExitUsage = 2 };

int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace snmptool
