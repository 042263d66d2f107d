#pragma once

#include <QStringList>
#include <QTextStream>

// group: files an element of the database under a group (a site), or takes it out of one. The
// group lives in the element's record ("group"), read by the station's tree, status and serve.
namespace snmptool {

// Whether the verb of the command line is group.
bool isGroupCommand(const QStringList &arguments);

// Exit status: 0 done; 1 the database cannot be read or written; 2 the command line is wrong
// (no MAC, a MAC the database does not hold, a name that cannot be a group).
int runGroup(const QStringList &arguments, QTextStream &out, QTextStream &err);

QString groupUsage();

} // namespace snmptool
