/*
 * Converts audit entries to and from single JSON lines and reads whole logs of them. toLine writes
 * one compact object ending in a newline. fromLine accepts a line only when every text field
 * present is a string, the time parses, the outcome is a known word and any parameter is a whole
 * number from 0 to 127. readAuditLines splits bytes into lines, counts rejected ones as skipped,
 * and keeps the entries whose mac matches case-insensitively, or all entries when mac is empty.
 */
#include "provisioning/auditentry.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

namespace provisioning {

namespace {

// One table serves both directions, so each outcome's word round-trips through toLine and
// fromLine.
constexpr std::array<std::pair<AuditOutcome, const char *>, 7> kOutcomes{{
    {AuditOutcome::Done, "done"},
    {AuditOutcome::NotStored, "database not written"},
    {AuditOutcome::Refused, "refused by the device"},
    {AuditOutcome::NoAnswer, "no answer"},
    {AuditOutcome::NotTaken, "not taken"},
    {AuditOutcome::NotSent, "not sent"},
    {AuditOutcome::Sent, "sent"},
}};

// A parameter number is 0..127; anything else in a file is not ours.
constexpr int kMaxParameter = 127;

} // namespace

QString auditOutcomeText(AuditOutcome outcome)
{
    for (const auto &[value, text] : kOutcomes) {
        if (value == outcome)
            return QString::fromLatin1(text);
    }
    // An outcome missing from the table is written as an empty word, which fromLine then rejects.
    return {};
}

std::optional<AuditOutcome> auditOutcomeFromText(const QString &text)
{
    for (const auto &[value, name] : kOutcomes) {
        if (text == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

QByteArray AuditEntry::toLine() const
{
    QJsonObject o;
    // Written in UTC with milliseconds, the same form fromLine parses back.
    o.insert(QStringLiteral("time"), time.toUTC().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("user"), user);
    o.insert(QStringLiteral("program"), program);
    o.insert(QStringLiteral("mac"), mac);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("address"), address);
    // A missing parameter is left out of the line, so fromLine leaves it unset.
    if (parameter)
        o.insert(QStringLiteral("parameter"), *parameter);
    o.insert(QStringLiteral("key"), key);
    o.insert(QStringLiteral("meaning"), meaning);
    o.insert(QStringLiteral("old"), oldValue);
    o.insert(QStringLiteral("new"), newValue);
    o.insert(QStringLiteral("outcome"), auditOutcomeText(outcome));
    if (!detail.isEmpty())
        o.insert(QStringLiteral("detail"), detail);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<AuditEntry> AuditEntry::fromLine(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    AuditEntry e;
    bool ok = true;
    // Every text field is a string when present; a number or an object in its place is not ours.
    const auto text = [&](const char *name, QString &into) {
        const QJsonValue value = o.value(QLatin1String(name));
        if (value.isUndefined())
            return;
        if (!value.isString())
            ok = false;
        // A value of the wrong type still fills the field, but it sets ok to false, which rejects
        // the line once all fields are read.
        into = value.toString();
    };
    QString time, outcome;
    text("time", time);
    text("user", e.user);
    text("program", e.program);
    text("mac", e.mac);
    text("name", e.name);
    text("address", e.address);
    text("key", e.key);
    text("meaning", e.meaning);
    text("old", e.oldValue);
    text("new", e.newValue);
    text("outcome", outcome);
    text("detail", e.detail);
    if (const QJsonValue p = o.value(QLatin1String("parameter")); !p.isUndefined()) {
        const double number = p.toDouble(-1);
        if (!p.isDouble() || number < 0 || number > kMaxParameter || number != int(number))
            return std::nullopt;
        e.parameter = int(number);
    }
    e.time = QDateTime::fromString(time, Qt::ISODateWithMs);
    const auto known = auditOutcomeFromText(outcome);
    // A missing time or outcome reads as empty text, which fails these checks, so both fields are
    // required.
    if (!ok || !e.time.isValid() || !known)
        return std::nullopt;
    e.time = e.time.toUTC();
    e.outcome = *known;
    return e;
}

QString AuditEntry::outcomeWithDetail() const
{
    const QString words = auditOutcomeText(outcome);
    if (detail.isEmpty())
        return words;
    // Shows the detail alone when it already begins with the outcome word, so the outcome word is
    // not printed twice.
    if (detail.startsWith(words))
        return detail;
    return words + QStringLiteral(": ") + detail;
}

QString AuditEntry::summary() const
{
    const QString what = meaning.isEmpty() ? (parameter ? QStringLiteral("parameter %1").arg(*parameter) : key) : meaning;
    return QStringLiteral("%1 %2 -> %3: %4")
        .arg(what, oldValue.isEmpty() ? QStringLiteral("\"\"") : oldValue, newValue.isEmpty() ? QStringLiteral("\"\"") : newValue,
             outcomeWithDetail());
}

void readAuditLines(QByteArrayView bytes, const QString &mac, AuditReading &into)
{
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        // A last line without its line break was cut short: not a whole entry.
        const bool whole = end >= 0;
        if (!whole)
            end = bytes.size();
        const QByteArrayView line = bytes.sliced(start, end - start);
        // For the last, unterminated line this sets start past bytes.size(), which ends the loop.
        start = end + 1;
        if (line.trimmed().isEmpty())
            continue;
        // A cut-short last line counts as skipped even if it would parse.
        const auto entry = whole ? AuditEntry::fromLine(line) : std::nullopt;
        if (!entry) {
            ++into.skipped;
            continue;
        }
        if (mac.isEmpty() || entry->mac.compare(mac, Qt::CaseInsensitive) == 0)
            into.entries.append(*entry);
    }
}

} // namespace provisioning
