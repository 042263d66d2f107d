#pragma once

#include <QDateTime>
#include <QStringList>
#include <QTextStream>

#include <optional>

// ack, unack and maintenance: the operator's marks on elements, written to the operator state file
// beside the database, where the station, `status` and `serve` read them.
namespace snmptool {

// The MAC as the database keys it: colon form or twelve hex digits, any case, ':' or '-' between;
// empty when the text is none.
QString macFrom(const QString &text);

// The verb of a command line when it is ack, unack or maintenance.
std::optional<QString> operatorVerb(const QStringList &arguments);

// "2026-12-13T14:00", "2026-12-13 14:00[:SS]", with "Z" or "+01:00" or in local time, or "14:00"
// (today, local time). The UTC time, or the reason it is not one.
[[nodiscard]] std::optional<QDateTime> parseUntil(const QString &text, const QDateTime &nowUtc, QString *error);
// "90m", "2h", "1h30m", "45s", "1d": at least a second, at most 366 days; seconds.
[[nodiscard]] std::optional<qint64> parseDuration(const QString &text, QString *error);

// Exit status: 0 done, 1 the database or the operator state file could not be read or written,
// 2 the command line is wrong (unknown MAC, a time in the past, ...).
int runOperator(const QStringList &arguments, QTextStream &out, QTextStream &err, const QDateTime &nowUtc);

QString operatorUsage();

} // namespace snmptool
