/*
 * Turns health rows into an aligned text table, indented JSON or Prometheus exposition text, and
 * picks the status exit code from the rows. stateNames fixes the order of the states once.
 * formatPrometheus gives each element one tramelon_state sample per state, in that order. Text
 * passes through printable before it reaches the table; the JSON holds the fields as stored.
 */
#include "healthformat.h"

#include "fleet/fleethealth.h"
#include "store/operatorstate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace snmptool {

const QStringList &stateNames()
{
    // Built once on first use, in the order of fleet::allHealthStates().
    static const QStringList names = [] {
        QStringList all;
        for (const fleet::Health health : fleet::allHealthStates())
            all << fleet::healthName(health);
        return all;
    }();
    return names;
}

StatusExit statusExit(const QList<HealthRow> &rows, bool ignoreAcknowledged)
{
    bool warning = false;
    bool unknown = false;
    for (const HealthRow &row : rows) {
        // Rows in maintenance never count. Acknowledged rows are skipped only when the caller
        // asks.
        if (row.maintenance || (ignoreAcknowledged && row.acknowledged))
            continue;
        // A state name that is not recognised counts as Unknown. Down or WrongDevice returns at
        // once. Otherwise a warning outranks unknown: rows that are OK, Unknown and Sync give
        // StatusWarning.
        switch (fleet::healthFromName(row.state).value_or(fleet::Health::Unknown)) {
        case fleet::Health::WrongDevice:
        case fleet::Health::Down:
            return StatusCritical;
        case fleet::Health::AudioLost:
        case fleet::Health::Sync:
        case fleet::Health::Errors:
        case fleet::Health::Incomplete: // the record needs a new enrolment or a hand repair
            warning = true;
            break;
        case fleet::Health::Ok:
            break;
        case fleet::Health::Unknown:
            unknown = true;
            break;
        }
    }
    return warning ? StatusWarning : unknown ? StatusUnknown : StatusOk;
}

// Only these exact lower-case names match; "JSON" is refused.
std::optional<OutputFormat> parseOutputFormat(const QString &name)
{
    if (name == QLatin1String("text"))
        return OutputFormat::Text;
    if (name == QLatin1String("json"))
        return OutputFormat::Json;
    if (name == QLatin1String("prometheus"))
        return OutputFormat::Prometheus;
    return std::nullopt;
}

namespace {

// A terminal would act on escape sequences in a planted name; show them instead.
QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // C0 controls, DEL and the C1 range become \x and two lower-case hex digits, so an escape
        // character shows as "\x1b".
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString timeText(const QDateTime &utc)
{
    // Converted to UTC first, then shown to the minute.
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

// "MAINTENANCE until 2026-12-13 14:00 UTC (alice: new rack)", "ACKNOWLEDGED by alice at ...: note".
QString operatorText(const HealthRow &row)
{
    QStringList parts;
    // Maintenance comes before the acknowledgement, and the two are joined by "; ".
    if (row.maintenance) {
        const HealthRow::InMaintenance &m = *row.maintenance;
        QString text = QStringLiteral("MAINTENANCE ")
                       + (m.until ? QStringLiteral("until ") + timeText(*m.until) : QStringLiteral("until cleared"))
                       + QStringLiteral(" by ") + m.user;
        if (!m.note.isEmpty())
            text += QStringLiteral(": ") + store::displayNote(m.note);
        parts << text;
    }
    if (row.acknowledged) {
        const HealthRow::Acknowledged &a = *row.acknowledged;
        QString text = QStringLiteral("ACKNOWLEDGED by %1 at %2").arg(a.user, timeText(a.time));
        if (!a.note.isEmpty())
            text += QStringLiteral(": ") + store::displayNote(a.note);
        parts << text;
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace

QByteArray formatText(const QList<HealthRow> &rows)
{
    QList<QStringList> table;
    table.reserve(rows.size() + 1);
    // The operator's column only when a row has a mark, so a fleet without any reads as before.
    const bool marks = std::any_of(rows.cbegin(), rows.cend(), [](const HealthRow &r) { return r.acknowledged || r.maintenance; });
    // The group's column likewise only when an element has one.
    const bool groups = std::any_of(rows.cbegin(), rows.cend(), [](const HealthRow &r) { return !r.group.isEmpty(); });
    table << QStringList{QStringLiteral("NAME"), QStringLiteral("MAC"), QStringLiteral("ADDRESS"),
                         QStringLiteral("STATE"), QStringLiteral("REASON")};
    // OPERATOR goes in at index 4, before REASON, ahead of the GROUP insert at index 1 that shifts
    // everything right. The order is then NAME GROUP MAC ADDRESS STATE OPERATOR REASON. The row
    // inserts below keep the same order, so cells match their headers.
    if (marks)
        table.first().insert(4, QStringLiteral("OPERATOR"));
    if (groups)
        table.first().insert(1, QStringLiteral("GROUP"));
    for (const HealthRow &row : rows) {
        table << QStringList{printable(row.name), printable(row.mac), printable(row.address), printable(row.state),
                             printable(row.reason)};
        if (marks)
            table.last().insert(4, printable(operatorText(row)));
        if (groups)
            table.last().insert(1, row.group.isEmpty() ? QStringLiteral("-") : printable(row.group));
    }
    // Every line has as many cells as the header, so one width per column covers the header and
    // all rows.
    QList<qsizetype> widths(table.first().size(), 0);
    for (const QStringList &line : table)
        for (qsizetype i = 0; i < line.size(); ++i)
            widths[i] = std::max(widths[i], line[i].size());
    QString out;
    for (const QStringList &line : table) {
        QString text;
        for (qsizetype i = 0; i < line.size(); ++i) {
            // Every column but the last is padded to its width and followed by two blanks.
            if (i + 1 < line.size())
                text += line[i].leftJustified(widths[i]) + QLatin1String("  ");
            else
                text += line[i];
        }
        // An empty last column would leave trailing blanks.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        out += text + QLatin1Char('\n');
    }
    return out.toUtf8();
}

QByteArray formatJson(const QList<HealthRow> &rows)
{
    QJsonArray array;
    // Times go out as UTC in ISO form with milliseconds.
    const auto iso = [](const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); };
    for (const HealthRow &row : rows) {
        QJsonObject o{{QStringLiteral("name"), row.name},
                      {QStringLiteral("mac"), row.mac},
                      {QStringLiteral("address"), row.address},
                      {QStringLiteral("state"), row.state},
                      {QStringLiteral("reason"), row.reason}};
        // The group key is left out when empty. An open-ended maintenance window gets "until":
        // null.
        if (!row.group.isEmpty())
            o.insert(QStringLiteral("group"), row.group);
        if (row.acknowledged)
            o.insert(QStringLiteral("acknowledged"), QJsonObject{{QStringLiteral("user"), row.acknowledged->user},
                                                                 {QStringLiteral("time"), iso(row.acknowledged->time)},
                                                                 {QStringLiteral("note"), row.acknowledged->note}});
        if (row.maintenance) {
            const HealthRow::InMaintenance &m = *row.maintenance;
            o.insert(QStringLiteral("maintenance"),
                     QJsonObject{{QStringLiteral("user"), m.user},
                                 {QStringLiteral("start"), iso(m.start)},
                                 {QStringLiteral("until"), m.until ? QJsonValue(iso(*m.until)) : QJsonValue(QJsonValue::Null)},
                                 {QStringLiteral("note"), m.note}});
        }
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QString stateLabelValue(const QString &state)
{
    // A state name "A B" becomes "a_b".
    return state.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

QByteArray formatPrometheus(const QList<HealthRow> &rows, std::optional<double> roundSeconds,
                            const QList<MetricFamilies> &more)
{
    // Only the MAC on the samples: a rename or a new address must not start new series (rate()
    // would break across it). The rest is said once, by the info series, and joined in queries.
    QList<Labels> labels;
    labels.reserve(rows.size());
    for (const HealthRow &row : rows)
        labels << Labels().add("mac", row.mac);
    QStringList stateLabels;
    for (const QString &state : stateNames())
        stateLabels << stateLabelValue(state);

    Exposition e;
    // Only a capacity hint for the text that follows.
    e.reserve(rows.size() * 640 + 2048);
    using Type = Exposition::Type;
    e.family("tramelon_element_info", Type::Gauge,
             u"Always 1; the element's name, role, address and group, joined to the other series by mac.");
    // The info series carries the group label even when it is empty.
    for (const HealthRow &row : rows)
        e.sample(Labels()
                     .add("mac", row.mac)
                     .add("name", row.name)
                     .add("role", row.role)
                     .add("address", row.address)
                     .add("group", row.group),
                 1);

    e.family("tramelon_up", Type::Gauge, u"1 when the element answered its last poll as itself, else 0.");
    // labels[i] is built from rows[i] above, so the two lists run in parallel.
    for (qsizetype i = 0; i < rows.size(); ++i)
        e.sample(labels[i], rows[i].up ? 1 : 0);

    e.family("tramelon_state", Type::Gauge, u"1 for the element's current state, 0 for the others.");
    // Exactly one state per element is 1 when its state text is one of stateNames(); any other
    // text gives all zeros.
    for (qsizetype i = 0; i < rows.size(); ++i)
        for (qsizetype s = 0; s < stateLabels.size(); ++s)
            e.sample(labels[i].with("state", stateLabels[s]), rows[i].state == stateNames()[s] ? 1 : 0);

    e.family("tramelon_acknowledged", Type::Gauge,
             u"1 while the element's problem is acknowledged by an operator, else 0.");
    for (qsizetype i = 0; i < rows.size(); ++i)
        e.sample(labels[i], rows[i].acknowledged ? 1 : 0);
    e.family("tramelon_maintenance", Type::Gauge,
             u"1 while the element is in a maintenance window, else 0: alert rules leave it out.");
    for (qsizetype i = 0; i < rows.size(); ++i)
        e.sample(labels[i], rows[i].maintenance ? 1 : 0);

    // A counter family only for the elements that have the counter; a missing sample is honest,
    // a zero would look like a device restart.
    auto counter = [&](QByteArrayView name, QStringView help, auto member, QByteArrayView extraName = {},
                       QStringView extraValue = {}, bool familyStarted = false) {
        // The bad half of each counter passes familyStarted so that its samples join the family
        // the ok call declared. So the ok call must come first.
        if (!familyStarted)
            e.family(name, Type::Counter, help);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // member selects which optional counter field of the row is read.
            const std::optional<quint64> &value = rows[i].*member;
            if (!value)
                continue;
            e.sample(extraName.isEmpty() ? labels[i] : labels[i].with(extraName, extraValue), double(*value));
        }
    };
    const QStringView audioHelp = u"Audio frames the device counted, by result; the device's own counter.";
    counter("tramelon_audio_frames_total", audioHelp, &HealthRow::audioFramesOk, "result", u"ok");
    counter("tramelon_audio_frames_total", audioHelp, &HealthRow::audioFramesBad, "result", u"bad", true);
    counter("tramelon_rx_frames_bad_total", u"Bad Ethernet frames the device received; the device's own counter.",
            &HealthRow::rxFramesBad);
    const QStringView ptpHelp = u"PTP syncs the device counted, by result (SFN option); the device's own counter.";
    counter("tramelon_ptp_sync_total", ptpHelp, &HealthRow::ptpSyncOk, "result", u"ok");
    counter("tramelon_ptp_sync_total", ptpHelp, &HealthRow::ptpSyncBad, "result", u"bad", true);

    // Left out until the monitor has finished a round.
    if (roundSeconds) {
        e.family("tramelon_poll_duration_seconds", Type::Gauge,
                 u"Wall time of the monitor's last complete poll round; DOWN elements are asked less often.");
        e.sample(*roundSeconds);
    }
    // Extra families, such as the one fleetSizeFamilies returns, come after the built-in ones in
    // the order given.
    for (const MetricFamilies &add : more)
        add(e);
    return e.text();
}

} // namespace snmptool
