/*
 * Runs the bulk verb. It parses the command line into BulkOptions and checks KEY=VALUE through
 * provisioning::parseBulkAssignment before any device is touched. It then picks elements from the
 * database by group or by MAC and prints the plan that provisioning::planBulkChange makes of them.
 * Unless --dry-run is given, the same rows go to provisioning::BulkChange, set up with the port,
 * local address and parallelism from the options, and each device's result is printed as it
 * arrives, followed by a summary. Every early failure returns before BulkChange is built, so a
 * refused key, value, MAC or group sends nothing.
 */
#include "bulkcommand.h"

#include "operatorcommand.h"
#include "platform/commandline.h"
#include "provisioning/bulkchange.h"
#include "provisioning/pushplan.h"
#include "snmp/snmpengine.h"
#include "snmpcommand.h"
#include "station/startupoptions.h"
#include "store/element.h"
#include "store/elementdatabase.h"

#include <QElapsedTimer>

#include <algorithm>

namespace snmptool {

namespace {

// These options consume the next argument. isBulkCommand skips that argument, so a value such as a
// database named bulk is not taken for the verb, and parse reads it as the option's value.
const QStringList &optionsWithValue()
{
    static const QStringList names = {QStringLiteral("--port"),  QStringLiteral("--local"),
                                      QStringLiteral("--database"), QStringLiteral("--group"),
                                      QStringLiteral("--mac"),   QStringLiteral("--variant"),
                                      QStringLiteral("--parallel")};
    return names;
}

// Holds the parsed bulk command line. group and macs are the two exclusive ways of choosing
// elements, and positional collects every word that is not an option, including the verb.
struct BulkOptions
{
    quint16 port = snmp::SnmpEngine::kDevicePort;
    QString local = QStringLiteral("0.0.0.0");
    QString database;
    QString group;
    QStringList macs;
    QString variant;
    int parallel = provisioning::BulkChange::kDefaultParallel;
    bool dryRun = false;
    bool help = false;
    QStringList positional; // bulk KEY=VALUE
};

// Returns the options, or nullopt with *error set. A later repeat of a single-valued option
// overwrites the earlier one, while the lists of repeated --mac options add up.
std::optional<BulkOptions> parse(const QStringList &arguments, QString *error)
{
    BulkOptions o;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o.help = true;
        } else if (arg == QLatin1String("--dry-run")) {
            o.dryRun = true;
        } else if (optionsWithValue().contains(arg)) {
            // An option at the very end has no value to take, as in "bulk --group".
            if (i + 1 >= arguments.size()) {
                *error = platform::needsValueMessage(arg);
                return std::nullopt;
            }
            // Advancing i here keeps the value out of the next loop turn, so a value that starts
            // with -- is not read as an option.
            const QString value = arguments[++i];
            if (arg == QLatin1String("--port")) {
                const auto port = platform::parsePort(arg, value, error);
                if (!port)
                    return std::nullopt;
                o.port = *port;
            } else if (arg == QLatin1String("--local")) {
                const auto local = platform::parseAddress(arg, value, error);
                if (!local)
                    return std::nullopt;
                o.local = *local;
            } else if (arg == QLatin1String("--parallel")) {
                // The number of devices changed at once is accepted only from 1 to 64.
                const auto parallel = platform::parseNumber(arg, value, 1, 64, error);
                if (!parallel)
                    return std::nullopt;
                o.parallel = *parallel;
            } else if (arg == QLatin1String("--mac")) {
                // Each --mac may hold a comma-separated list. Empty pieces, as from "a,,b" or a
                // trailing comma, are dropped, and an empty result from macFrom means the piece is
                // not a MAC.
                for (const QString &text : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                    const QString mac = macFrom(text);
                    if (mac.isEmpty()) {
                        *error = QStringLiteral("--mac: \"%1\" is not a MAC (2E:8B:F2:00:00:01)").arg(text.trimmed());
                        return std::nullopt;
                    }
                    // A MAC already collected is not added again, so each device appears once in
                    // the selection.
                    if (!o.macs.contains(mac))
                        o.macs << mac;
                }
            } else if (arg == QLatin1String("--variant")) {
                // The variant is compared case-insensitively but stored as typed, so "gps" reaches
                // station::variantFromArgument unchanged.
                if (value.compare(QLatin1String("GPS"), Qt::CaseInsensitive) != 0
                    && value.compare(QLatin1String("LL"), Qt::CaseInsensitive) != 0) {
                    *error = QStringLiteral("--variant: \"%1\" is not GPS or LL").arg(value);
                    return std::nullopt;
                }
                o.variant = value;
            } else if (arg == QLatin1String("--database")) {
                o.database = value;
            } else {
                o.group = value;
            }
        } else if (arg.startsWith(QLatin1String("--"))) {
            *error = platform::unknownOptionMessage(arg);
            return std::nullopt;
        } else {
            o.positional << arg;
        }
    }
    // Help skips the remaining checks, so "bulk --help" works without --database or a KEY=VALUE.
    if (o.help)
        return o;
    // There must be exactly two positional words: the verb itself and the single KEY=VALUE. A
    // second assignment or a stray word fails here.
    if (o.positional.size() != 2) {
        *error = QStringLiteral("bulk needs one KEY=VALUE");
        return std::nullopt;
    }
    if (o.database.isEmpty()) {
        *error = QStringLiteral("bulk needs --database PATH");
        return std::nullopt;
    }
    // Exactly one of --group and --mac is required. Both empty and both set compare equal here and
    // are refused.
    if (o.group.isEmpty() == o.macs.isEmpty()) {
        *error = QStringLiteral("bulk needs either --group NAME or --mac MAC,...");
        return std::nullopt;
    }
    if (!o.group.isEmpty()) {
        // The name as the group command stores it, so "  North   Site " finds "North Site".
        QString problem;
        const std::optional<QString> group = store::groupFromInput(o.group, &problem);
        // A nullopt result carries groupFromInput's own problem text. A name that normalizes to
        // nothing, such as one made only of spaces, gets its own message.
        if (!group || group->isEmpty()) {
            *error = QStringLiteral("--group: ") + (group ? QStringLiteral("the group name is empty") : problem);
            return std::nullopt;
        }
        o.group = *group;
    }
    return o;
}

// Formats the element for every printed line: "NAME [MAC]" with the trimmed name, or the MAC alone
// when the name is blank.
QString elementText(const store::Element &e)
{
    const QString name = e.name.trimmed();
    return name.isEmpty() ? e.mac : QStringLiteral("%1 [%2]").arg(name, e.mac);
}

// Makes an empty value visible in the table as "" rather than an empty tab-separated cell.
QString shown(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("\"\"") : value;
}

} // namespace

// The verb is the first argument not starting with '-', skipping the values of options that take
// one. For example, "--port 1161 bulk" is bulk, but "--database bulk status" is not. Flags without
// a value, such as --dry-run, are passed over by the '-' test.
bool isBulkCommand(const QStringList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (optionsWithValue().contains(arguments[i])) {
            ++i;
            continue;
        }
        if (!arguments[i].startsWith(QLatin1Char('-')))
            return arguments[i] == QLatin1String("bulk");
    }
    return false;
}

QString bulkUsage()
{
    return QStringLiteral(
        "Usage: tramelon-snmp [--port P] [--local ADDR] bulk --database PATH\n"
        "                     (--group NAME | --mac MAC,...) KEY=VALUE [--dry-run]\n"
        "                     [--variant GPS|LL] [--parallel N]\n"
        "\n"
        "Sets one field of the properties panel to one value on every element named, with the\n"
        "same verified SetRequest as \"Save changes\": the device must echo the value, and only then\n"
        "does its record take it. KEY is a record key the panel has: mask gw multi remote input type\n"
        "tx sfn llo att buf sdl sdt sdm; the value is checked as the panel checks it (--variant\n"
        "gives the buffer's range of that program variant). An element whose role has no such\n"
        "field is skipped. --group NAME names every element filed under that group (tramelon-snmp\n"
        "group). Each set is appended to the audit log beside the database\n"
        "(nms-audit.jsonl); nothing is sent while it cannot be written.\n"
        "\n"
        "  --dry-run     show element, stored value, new value and parameter; send nothing\n"
        "  --parallel N  devices changed at once (default 16)\n"
        "\n"
        "Exit status: 0 every device took the value (or the dry run), 1 some did not (listed),\n"
        "or the database or audit log cannot be used; 2 a usage error, an unknown MAC or a group\n"
        "with no element, a key the panel does not have or a value it refuses.\n");
}

// Returns ExitUsage for anything refused before sending: parse errors, a bad assignment, an
// unknown MAC or an empty group. Returns ExitNoAnswer for an unreadable database, a refusal from
// apply, failed devices or an audit error, and ExitAnswer otherwise.
int runBulk(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QString error;
    const std::optional<BulkOptions> options = parse(arguments, &error);
    if (!options) {
        err << "tramelon-snmp: " << error << "\n" << bulkUsage();
        return ExitUsage;
    }
    if (options->help) {
        out << bulkUsage();
        return ExitAnswer;
    }
    // The buffer's upper bound depends on the program variant, so the assignment is checked
    // against that variant's range.
    const int bufferMax = station::variantFromArgument(options->variant).bufferMax;
    const std::optional<provisioning::BulkAssignment> assignment =
        provisioning::parseBulkAssignment(options->positional[1], bufferMax, &error);
    if (!assignment) {
        err << "tramelon-snmp: refused before sending: " << error << "\n";
        return ExitUsage;
    }
    const store::ElementDatabase database(options->database);
    QList<store::Element> all;
    // A database that cannot be read stops the command before any element is chosen.
    if (const QString unreadable = database.readExisting(all); !unreadable.isEmpty()) {
        err << "tramelon-snmp: " << unreadable << "\n";
        return ExitNoAnswer;
    }
    // With --group, elements are taken in database order; with --mac, in the order given on the
    // command line. Only one of the two loops adds anything, since parse made the choices
    // exclusive.
    QList<store::Element> chosen;
    for (const store::Element &e : all) {
        if (!options->group.isEmpty() && e.group == options->group)
            chosen << e;
    }
    // A group that matches nothing is a usage error, not an empty success.
    if (!options->group.isEmpty() && chosen.isEmpty()) {
        err << "tramelon-snmp: no element of " << options->database << " is in group \"" << options->group << "\"\n";
        return ExitUsage;
    }
    // Every MAC must name a stored element. One unknown MAC refuses the whole command, even when
    // the others are known.
    for (const QString &mac : options->macs) {
        const auto it = std::find_if(all.begin(), all.end(), [&mac](const store::Element &e) { return e.mac == mac; });
        if (it == all.end()) {
            err << "tramelon-snmp: " << mac << " is not an element of " << options->database << "\n";
            return ExitUsage;
        }
        chosen << *it;
    }

    // The table and apply both use these same rows, so what is printed is what is sent.
    const QList<provisioning::BulkRow> rows = provisioning::planBulkChange(chosen, *assignment);
    out << "element\tstored\tnew\tparameter\n";
    for (const provisioning::BulkRow &row : rows) {
        // The stored column shows "-" only for a skipped row with no stored value. A sending row
        // with an empty stored value shows "".
        out << elementText(row.element) << "\t" << (row.sends() || !row.stored.isEmpty() ? shown(row.stored) : QStringLiteral("-"))
            << "\t";
        if (row.sends())
            out << shown(row.newValue) << "\t" << int(row.step->number) << "\n";
        else
            out << "-\tskipped: " << row.skipped << "\n";
    }
    // Flushed so the plan is on screen before a dry run ends or before the first device result is
    // printed.
    out.flush();
    if (options->dryRun)
        return ExitAnswer;

    // BulkChange is given the database and an audit log made from it. Port, local address and
    // parallelism come from the options.
    provisioning::BulkChange change(database, provisioning::AuditLog(database));
    change.setDevicePort(options->port);
    change.setLocalAddress(options->local);
    change.setParallel(options->parallel);
    QElapsedTimer clock;
    clock.start();
    // The callback prints each device's outcome as apply reports it, flushing so progress shows
    // while other devices are still being changed.
    const provisioning::BulkOutcome outcome = change.apply(rows, [&out](const provisioning::BulkDeviceResult &r) {
        out << elementText(r.row->element) << ": " << r.entry.outcomeWithDetail() << "\n";
        out.flush();
    });
    // A refusal from apply ends the command without the per-device summary.
    if (!outcome.refusal.isEmpty()) {
        err << "tramelon-snmp: " << outcome.refusal << "\n";
        return ExitNoAnswer;
    }
    QStringList failed;
    int took = 0;
    for (const provisioning::BulkDeviceResult &r : outcome.results) {
        if (r.succeeded())
            ++took;
        else
            failed << QStringLiteral("%1: %2").arg(elementText(r.row->element), r.entry.outcomeWithDetail());
    }
    // Prints the summary, for example "12 of 14 devices took KEY=VALUE in 3.2 s". Elapsed
    // milliseconds are shown as seconds with one decimal, so 3210 ms prints as 3.2.
    out << took << " of " << outcome.results.size() << " devices took " << assignment->key << "=" << assignment->value
        << " in " << QString::number(clock.elapsed() / 1000.0, 'f', 1) << " s\n";
    if (!outcome.auditError.isEmpty())
        err << "tramelon-snmp: " << outcome.auditError << "\n";
    // An audit error makes the exit non-zero even when every device took the value.
    if (failed.isEmpty() && outcome.auditError.isEmpty())
        return ExitAnswer;
    err << "tramelon-snmp: not changed:\n";
    for (const QString &line : failed)
        err << "  " << line << "\n";
    return ExitNoAnswer;
}

} // namespace snmptool
