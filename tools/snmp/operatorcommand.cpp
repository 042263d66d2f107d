/*
 * Runs the ack, unack and maintenance commands, which set or remove marks in the operator state
 * file. runOperator parses the arguments into a Request and checks the MAC or group, the note and
 * any time before any file is read. It then reads the element database to find the targets,
 * changes the operator state in one editOperatorState call and prints one line per target.
 * operatorVerb tells a caller whether arguments belong to these commands. macFrom, parseUntil and
 * parseDuration are standalone parsers that runOperator and its callers share.
 */
#include "operatorcommand.h"

#include "fleetdatabase.h"
#include "platform/commandline.h"
#include "platform/fileguard.h"
#include "store/elementdatabase.h"
#include "store/elementrecord.h"
#include "store/operatorstate.h"

#include <QRegularExpression>
#include <QSet>

#include <unistd.h>

namespace snmptool {

namespace {

// Exit statuses as the usage text lists them: 0 done, 1 a file cannot be read or written, 2 a
// wrong command line.
enum { kDone = 0, kFileTrouble = 1, kUsage = 2 };

// One cap serves both --until (how far ahead) and --for (how long).
constexpr qint64 kMaxDurationSeconds = store::kMaxMaintenanceSeconds;

// These options take the next argument as their value. parse and operatorVerb both skip that
// value, so "--group ack" names a group and is not taken as the verb.
const QStringList &optionsWithValue()
{
    static const QStringList names = {QStringLiteral("--database"), QStringLiteral("--group"),
                                      QStringLiteral("--until"), QStringLiteral("--for")};
    return names;
}

// Times are always shown in UTC with an explicit "UTC" suffix, whatever their time spec.
QString whenText(const QDateTime &utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

// Every field holds the raw text; each is checked later by parse or runOperator.
struct Request
{
    QString verb;
    QString database;
    QString group;
    QString until;
    QString forDuration;
    bool clear = false;
    bool help = false;
    QStringList positional; // MAC [NOTE]
};

std::optional<Request> parse(const QStringList &arguments, QString *error)
{
    Request r;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        // --help anywhere on the line wins: parse returns before checking anything else.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            r.help = true;
        } else if (arg == QLatin1String("--clear")) {
            r.clear = true;
        } else if (optionsWithValue().contains(arg)) {
            if (i + 1 >= arguments.size()) {
                *error = platform::needsValueMessage(arg);
                return std::nullopt;
            }
            // The value is taken as given, even when it begins with "--".
            const QString value = arguments[++i];
            if (arg == QLatin1String("--database"))
                r.database = value;
            else if (arg == QLatin1String("--group"))
                r.group = value;
            else if (arg == QLatin1String("--until"))
                r.until = value;
            else
                r.forDuration = value;
        } else if (arg.startsWith(QLatin1String("--"))) {
            *error = platform::unknownOptionMessage(arg);
            return std::nullopt;
        } else if (r.verb.isEmpty()) {
            // The first non-option argument is the verb. Whether it names a known command is not
            // checked here.
            r.verb = arg;
        } else {
            r.positional << arg;
        }
    }
    if (r.help)
        return r;
    const bool maintenance = r.verb == QLatin1String("maintenance");
    // Outside maintenance none of the maintenance options is allowed.
    if (!maintenance && (!r.group.isEmpty() || !r.until.isEmpty() || !r.forDuration.isEmpty() || r.clear)) {
        *error = QStringLiteral("--group, --until, --for and --clear belong to maintenance");
        return std::nullopt;
    }
    // Exactly one way of ending the window: the three flags are counted as 0 or 1 and must add up
    // to 1.
    if (maintenance && int(!r.until.isEmpty()) + int(!r.forDuration.isEmpty()) + int(r.clear) != 1) {
        *error = QStringLiteral("maintenance needs one of --until TIME, --for DURATION or --clear");
        return std::nullopt;
    }
    // With --group the members are the elements: only the note may follow.
    const qsizetype named = r.group.isEmpty() ? 1 : 0;
    // named is the MAC slot, which is absent with --group. A note slot is added except for unack
    // and --clear. So "ack MAC NOTE" allows 1 to 2 arguments, while "unack MAC NOTE" allows only 1
    // and reports the note as unexpected.
    const qsizetype most = named + (r.verb == QLatin1String("unack") || r.clear ? 0 : 1);
    if (r.positional.size() < named || r.positional.size() > most) {
        *error = r.positional.isEmpty() ? QStringLiteral("%1 needs the element's MAC").arg(r.verb)
                                        : QStringLiteral("unexpected argument: %1 (quote a note of several words)")
                                              .arg(r.positional.last());
        return std::nullopt;
    }
    return r;
}

} // namespace

// The MAC as the database keys it: colon form or twelve hex digits, any case, ':' or '-' between.
QString macFrom(const QString &text)
{
    // Separators are dropped first. For example, "2e-8b-f2-00-1a-0c" becomes twelve hex digits, is
    // uppercased and passed to store::Decode_MAC, and the result is kept only if store::isColonMac
    // accepts it. Otherwise the result is empty.
    QString digits = text.trimmed();
    digits.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{12}$"));
    if (!hex.match(digits).hasMatch())
        return {};
    const QString mac = store::Decode_MAC(digits.toUpper());
    return store::isColonMac(mac) ? mac : QString();
}

// Only the first argument that is neither an option nor an option's value decides. If it is not
// one of the three verbs the answer is no verb, even if one appears later.
std::optional<QString> operatorVerb(const QStringList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (optionsWithValue().contains(arg)) {
            ++i;
            continue;
        }
        if (arg.startsWith(QLatin1Char('-')))
            continue;
        if (arg == QLatin1String("ack") || arg == QLatin1String("unack") || arg == QLatin1String("maintenance"))
            return arg;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QDateTime> parseUntil(const QString &text, const QDateTime &nowUtc, QString *error)
{
    // Two forms are accepted: HH:MM for today, or a full date and time with an optional seconds
    // field and zone.
    static const QRegularExpression clock(QStringLiteral("^(\\d{2}):(\\d{2})$"));
    static const QRegularExpression full(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}(?::\\d{2})?)(Z|[+-]\\d{2}:\\d{2})?$"));
    const QString t = text.trimmed();
    QDateTime when;
    if (const auto m = clock.match(t); m.hasMatch()) {
        // An hour or minute out of range, such as 25:00, gives an invalid QTime, leaves when
        // invalid and ends in the error below.
        const QTime time(m.captured(1).toInt(), m.captured(2).toInt());
        if (time.isValid())
            when = QDateTime(nowUtc.toLocalTime().date(), time, Qt::LocalTime);
    } else if (const auto m = full.match(t); m.hasMatch()) {
        // The date and time are rejoined with 'T', so the space-separated form parses as ISO too.
        const QString iso = m.captured(1) + QLatin1Char('T') + m.captured(2) + m.captured(3);
        when = QDateTime::fromString(iso, Qt::ISODate);
        // Without Z or an offset the time is taken as local.
        if (m.captured(3).isEmpty() && when.isValid())
            when = QDateTime(when.date(), when.time(), Qt::LocalTime);
    }
    if (!when.isValid()) {
        *error = QStringLiteral("--until: \"%1\" is not a time (2026-12-13T14:00, 2026-12-13 14:00Z or 14:00)").arg(text);
        return std::nullopt;
    }
    // QDateTime compares instants, so a local time and nowUtc compare correctly.
    if (when <= nowUtc) {
        *error = QStringLiteral("--until: %1 is in the past (now %2)").arg(whenText(when), whenText(nowUtc));
        return std::nullopt;
    }
    if (nowUtc.secsTo(when) > kMaxDurationSeconds) {
        *error = QStringLiteral("--until: %1 is more than a year ahead").arg(whenText(when));
        return std::nullopt;
    }
    // The result is always returned in UTC, whatever form was given.
    return when.toUTC();
}

std::optional<qint64> parseDuration(const QString &text, QString *error)
{
    // Each unit is optional but must come in the order d, h, m, s; "1h30m" gives 3600 + 1800 =
    // 5400. The pattern also matches an empty string, hence the separate empty test.
    static const QRegularExpression form(QStringLiteral("^(?:(\\d{1,4})d)?(?:(\\d{1,5})h)?(?:(\\d{1,6})m)?(?:(\\d{1,8})s)?$"));
    const auto m = form.match(text.trimmed());
    qint64 seconds = 0;
    if (m.hasMatch() && !text.trimmed().isEmpty()) {
        seconds = m.captured(1).toLongLong() * 86400 + m.captured(2).toLongLong() * 3600
                  + m.captured(3).toLongLong() * 60 + m.captured(4).toLongLong();
    }
    // A matching but out-of-range text such as "0s" gets the range message; anything else gets the
    // form message.
    if (seconds < 1 || seconds > kMaxDurationSeconds) {
        *error = m.hasMatch() && !text.trimmed().isEmpty()
                     ? QStringLiteral("--for: %1 is not between 1s and 366d").arg(text)
                     : QStringLiteral("--for: \"%1\" is not a duration (90m, 2h, 1h30m, 45s, 1d)").arg(text);
        return std::nullopt;
    }
    return seconds;
}

int runOperator(const QStringList &arguments, QTextStream &out, QTextStream &err, const QDateTime &nowUtc)
{
    QString error;
    const std::optional<Request> request = parse(arguments, &error);
    if (!request) {
        err << "tramelon-snmp: " << error << "\n" << operatorUsage();
        return kUsage;
    }
    if (request->help) {
        out << operatorUsage();
        return kDone;
    }
    const bool byGroup = !request->group.isEmpty();
    // Without --group, parse has ensured a first positional argument, which must then name a MAC.
    const QString mac = byGroup ? QString() : macArgument(request->positional.first());
    if (!byGroup && mac.isEmpty()) {
        err << "tramelon-snmp: \"" << request->positional.first() << "\" is not a MAC (2E:8B:F2:00:00:01)\n";
        return kUsage;
    }
    // "--group X MAC" would otherwise file the MAC as the group's note: the operator meant one of
    // the two and must say which.
    if (byGroup && !request->positional.isEmpty() && !macArgument(request->positional.first()).isEmpty()) {
        // The extra argument here is a MAC, so the command is refused rather than filing it as a
        // note.
        err << "tramelon-snmp: maintenance takes --group NAME or a MAC, not both (\"" << request->positional.first()
            << "\" is a MAC)\n";
        return kUsage;
    }
    QString groupProblem;
    const std::optional<QString> group = store::groupFromInput(request->group, &groupProblem);
    if (byGroup && (!group || group->isEmpty())) {
        // A group that store::groupFromInput rejects reports its problem; one it accepts but
        // leaves empty is refused as well.
        err << "tramelon-snmp: --group: " << (group ? QStringLiteral("the group name is empty") : groupProblem) << "\n";
        return kUsage;
    }
    // The note sits at index 0 with a group and at index 1 with a MAC; value() gives an empty note
    // when there is none.
    const QString note = request->positional.value(byGroup ? 0 : 1);
    if (note.size() > store::kMaxNoteLength) {
        err << "tramelon-snmp: the note is longer than " << store::kMaxNoteLength << " characters\n";
        return kUsage;
    }
    // Times first: a refusal then says nothing about files.
    std::optional<QDateTime> until;
    // Either parser leaves until empty on failure and puts its reason in error, which the check
    // below prints.
    if (!request->until.isEmpty())
        until = parseUntil(request->until, nowUtc, &error);
    else if (!request->forDuration.isEmpty()) {
        if (const auto seconds = parseDuration(request->forDuration, &error))
            until = nowUtc.addSecs(*seconds);
    }
    if ((!request->until.isEmpty() || !request->forDuration.isEmpty()) && !until) {
        err << "tramelon-snmp: " << error << "\n";
        return kUsage;
    }

    const QString database = fleetDatabasePath(request->database);
    QList<store::Element> elements;
    if (const QString why = store::ElementDatabase(database).readExisting(elements); !why.isEmpty()) {
        err << "tramelon-snmp: cannot read the database " << database << ": " << why << "\n";
        return kFileTrouble;
    }
    // A group's maintenance is one window per member as the database lists them now: the readers
    // (station, status, serve) go on knowing marks by MAC only.
    QList<const store::Element *> targets;
    // targets point into elements, which outlives both the edit and the report below.
    for (const store::Element &e : elements)
        if (byGroup ? e.group == *group : e.mac == mac)
            targets << &e;
    if (targets.isEmpty()) {
        if (byGroup)
            err << "tramelon-snmp: no element of " << database << " is in group \"" << *group << "\"\n";
        else
            err << "tramelon-snmp: " << mac << " is not an element of " << database << "\n";
        return kUsage;
    }
    // The marks record the effective user running the command.
    const QString user = platform::userName(::geteuid());
    const QString path = store::operatorStatePath(database);
    const QString &verb = request->verb;
    QSet<QString> had;
    const store::StoreResult saved = store::editOperatorState(path, [&](store::OperatorState &state) {
        // Marks that dropEnded reports as removed also count as a change in the edit's result.
        bool changed = state.dropEnded(nowUtc);
        for (const store::Element *target : std::as_const(targets)) {
            const QString &m = target->mac;
            bool removed = false;
            if (verb == QLatin1String("ack"))
                state.acknowledge({m, user, nowUtc, note});
            else if (verb == QLatin1String("unack"))
                removed = state.unacknowledge(m);
            else if (request->clear)
                removed = state.clearMaintenance(m);
            else
                state.setMaintenance({m, user, nowUtc, until, note});
            // had keeps the MACs whose mark really existed, so the report can tell "no longer"
            // from "was not".
            if (removed)
                had.insert(m);
            // ack and setting a window always count as a change; unack and --clear count only when
            // a mark was removed.
            changed = changed || removed || verb == QLatin1String("ack") || (verb != QLatin1String("unack") && !request->clear);
        }
        return changed;
    });
    // On failure nothing has been printed to out yet, and the status is 1.
    if (!saved) {
        err << "tramelon-snmp: " << saved.error << "\n";
        return kFileTrouble;
    }
    // The note is echoed through store::displayNote, as status and serve show it.
    const QString noteText = note.isEmpty() ? QString() : QStringLiteral(": ") + store::displayNote(note);
    // The report is one line per target, in database order.
    for (const store::Element *target : std::as_const(targets)) {
        const QString who = elementArgumentText(target->name, target->mac);
        const bool hadMark = had.contains(target->mac);
        if (verb == QLatin1String("ack"))
            out << who << " acknowledged by " << user << noteText << "\n";
        else if (verb == QLatin1String("unack"))
            out << who << (hadMark ? " no longer acknowledged\n" : " was not acknowledged\n");
        else if (request->clear)
            out << who << (hadMark ? " out of maintenance\n" : " was not in maintenance\n");
        else
            out << who << " in maintenance until " << whenText(*until) << noteText << "\n";
    }
    return kDone;
}

QString operatorUsage()
{
    // The usage text is printed on --help to standard output and after any argument error to the
    // error stream.
    return QStringLiteral(
        "Usage: tramelon-snmp ack --database PATH MAC [NOTE]\n"
        "       tramelon-snmp unack --database PATH MAC\n"
        "       tramelon-snmp maintenance --database PATH (MAC | --group NAME)\n"
        "                                 (--until TIME | --for DURATION | --clear) [NOTE]\n"
        "\n"
        "Marks an element of the database for the operators: ack says its problem is known (who,\n"
        "when and the note are kept; it ends by itself once the element is OK again), maintenance\n"
        "keeps it out of status's exit code and out of notifications until the time or until\n"
        "cleared. The marks live in the operator state file beside the database (nms.ini ->\n"
        "nms-operator.json, mode 0600), never on a device; the station, status and serve read it.\n"
        "\n"
        "  MAC            2E:8B:F2:00:00:01 or 2E8BF2000001; must be an element of the database\n"
        "  NOTE           one argument (quote it); at most 1000 characters\n"
        "  --database PATH  the element database (default: the station's own nms.ini)\n"
        "  --until TIME   2026-12-13T14:00 or 2026-12-13 14:00 (local time unless Z or +HH:MM\n"
        "                 follows), or 14:00 today; never in the past\n"
        "  --for DURATION 90m, 2h, 1h30m, 45s or 1d (at most 366d)\n"
        "  --clear        ends the element's maintenance now\n"
        "  --group NAME   instead of a MAC: every element of that group (tramelon-snmp group), each\n"
        "                 getting its own window; an element filed there later is not covered\n"
        "\n"
        "Exit status: 0 done; 1 the database or the operator state file cannot be read or written\n"
        "(a damaged or foreign file is left as it is); 2 the command line is wrong.\n");
}

} // namespace snmptool
