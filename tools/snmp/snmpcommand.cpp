/*
 * Entry point of tramelon-snmp: run hands --version, the fleet verbs (status, serve), the operator
 * verbs, group and bulk to their own handlers, which parse their own arguments, and parses the
 * rest itself. Those are get and set of one parameter, probe, discover and list. parseOptions
 * gathers options from anywhere on the line, run then checks which options belong to which verb
 * and how many positionals each takes, and only after that reaches the SNMP engine, the probe or
 * the other commands. Each path writes results to out and reasons to err, and returns an exit
 * status.
 */
#include "snmpcommand.h"

#include "bulkcommand.h"
#include "discovercommand.h"
#include "groupcommand.h"
#include "fleetoptions.h"
#include "listcommand.h"
#include "operatorcommand.h"
#include "platform/commandline.h"
#include "platform/dottedquad.h"
#include "servecommand.h"
#include "snmp/snmpengine.h"
#include "provisioning/auditlog.h"
#include "provisioning/elementprobe.h"
#include "provisioning/setreadback.h"
#include "snmp/catalogue.h"
#include "station/startupoptions.h"
#include "statuscommand.h"
#include "store/elementdatabase.h"
#include "version.h"

#include <unistd.h>

namespace snmptool {

namespace {

// Printed after every usage error and for --help; it describes what run accepts, but the checks in
// run and parseOptions are what actually accept or refuse a command line.
const char kUsage[] =
    "Usage: tramelon-snmp [--port P] [--local ADDR] get HOST COMMUNITY N\n"
    "       tramelon-snmp [--port P] [--local ADDR] set HOST COMMUNITY N TYPE VALUE\n"
    "       tramelon-snmp [--port P] [--local ADDR] [--database PATH] probe HOST COMMUNITY\n"
    "       tramelon-snmp [--port P] [--local ADDR] discover RANGE COMMUNITY [--enrol]\n"
    "                     [--database PATH] [--force] [--json]\n"
    "       tramelon-snmp list --database PATH --format csv|json\n"
    "       tramelon-snmp status ...   tramelon-snmp serve ...   (see tramelon-snmp status --help)\n"
    "       tramelon-snmp ack|unack|maintenance ...   (see tramelon-snmp ack --help)\n"
    "       tramelon-snmp group --database PATH MAC NAME|--clear   (see tramelon-snmp group --help)\n"
    "       tramelon-snmp bulk --database PATH (--group NAME | --mac MAC,...) KEY=VALUE [--dry-run]\n"
    "                     (see tramelon-snmp bulk --help)\n"
    "\n"
    "Reads or writes one device parameter N (0..127) over SNMPv1, the way the station does:\n"
    "one request from local port 2979, the first matching reply within one second, no retries.\n"
    "TYPE is 4 (text), 64 (IP address) or 66 (number 0..255).\n"
    "\n"
    "probe enrols a device in the local database exactly as \"Add new element\" does, reading\n"
    "it with the read-only COMMUNITY and printing each status line as it goes.\n"
    "\n"
    "discover asks every address of RANGE (127.0.89.0/24 or FIRST-LAST) for its identity and\n"
    "lists the devices that answered, new, enrolled or moved (same MAC, another address);\n"
    "--enrol then probes each new one as probe does. Ranges wider than a /16 need --force.\n"
    "list prints the database's elements as CSV or JSON.\n"
    "\n"
    "  --port P      device SNMP port (default 161)\n"
    "  --local ADDR  station address to bind (default 0.0.0.0)\n"
    "  --database PATH  the nms.ini that probe writes (default: beside the program, or\n"
    "                ~/.local/share/tramelon-nms/nms.ini when that folder is not writable)\n"
    "  --help        this text\n"
    "  --version     the program's version\n"
    "\n"
    "get and set print the decoded answer. Exit status: 0 answer (probe: finished with\n"
    "SUCCESS); 1 no answer (\"no answer\"), or the local address or port cannot be used (the\n"
    "reason), or probe: any FAIL; 2 usage error, or a value refused before sending (the reason).\n"
    "discover: 0 every address asked (and every new device enrolled), 1 the station cannot send\n"
    "or read the database, or an enrolment failed; 2 a refused range. list: 0, or 1 when the\n"
    "database cannot be read.\n";

// Filled by parseOptions for the commands run handles itself; enrol, force and json are accepted
// only with discover and format only with list, which run checks after parsing.
struct Options
{
    quint16 port = snmp::SnmpEngine::kDevicePort;
    QString local = QStringLiteral("0.0.0.0");
    QString database;
    QStringList positional;
    QString format;
    bool help = false;
    bool enrol = false;
    bool force = false;
    bool json = false;
};

// Options may stand anywhere; the rest are positional.
bool parseOptions(const QStringList &arguments, Options &options, QString &error)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
        } else if (arg == QLatin1String("--enrol")) {
            options.enrol = true;
        } else if (arg == QLatin1String("--force")) {
            options.force = true;
        } else if (arg == QLatin1String("--json")) {
            options.json = true;
        } else if (arg == QLatin1String("--port") || arg == QLatin1String("--local")
                   || arg == QLatin1String("--database") || arg == QLatin1String("--format")) {
            // An option that needs a value but ends the line is an error rather than an empty
            // value; ++i consumes the value so it never becomes positional.
            if (i + 1 >= arguments.size()) {
                error = platform::needsValueMessage(arg);
                return false;
            }
            const QString value = arguments[++i];
            // A repeated option keeps its last value: "--port 1 --port 2" leaves port 2.
            if (arg == QLatin1String("--port")) {
                const std::optional<quint16> port = platform::parsePort(arg, value, &error);
                if (!port)
                    return false;
                options.port = *port;
            } else if (arg == QLatin1String("--database")) {
                options.database = value;
            } else if (arg == QLatin1String("--format")) {
                options.format = value;
            } else {
                const std::optional<QString> local = platform::parseAddress(arg, value, &error);
                if (!local)
                    return false;
                options.local = *local;
            }
        } else if (arg.startsWith(QLatin1String("--"))) {
            error = platform::unknownOptionMessage(arg);
            return false;
        } else {
            options.positional << arg;
        }
    }
    return true;
}

// Silence and a request that never left are different troubles: say which.
int reportNoAnswer(const snmp::Exchange &reply, QTextStream &err)
{
    // NoAnswer and Busy both print "no answer"; a request refused before sending is a usage error
    // with its reason; any other cause prints its reason with the no-answer status.
    if (reply.cause == snmp::Exchange::Cause::NoAnswer || reply.cause == snmp::Exchange::Cause::Busy) {
        err << "no answer\n";
        return ExitNoAnswer;
    }
    if (reply.badRequest()) {
        err << "tramelon-snmp: refused before sending: " << reply.reason << "\n";
        return ExitUsage;
    }
    err << "tramelon-snmp: " << reply.reason << "\n";
    return ExitNoAnswer;
}

// A set by hand is audited like the station's: beside the database named, or the default one,
// with the element whose stored address is HOST (none when no record has it). The record itself
// is not written: that is the station's and bulk's, which know the field.
int runSet(snmp::SnmpEngine &engine, const Options &options, quint8 parameter, quint8 type, QTextStream &out,
           QTextStream &err)
{
    const QStringList &p = options.positional;
    // Without --database this takes defaultDatabasePath directly, where probe calls
    // prepareDefaultDatabase.
    const store::ElementDatabase database(options.database.isEmpty() ? station::defaultDatabasePath() : options.database);
    const provisioning::AuditLog audit(database);
    // An audit log that cannot be written stops the set before anything is sent to the device.
    if (const QString refusal = audit.refusal(); !refusal.isEmpty()) {
        err << "tramelon-snmp: " << refusal << "\n";
        return ExitNoAnswer;
    }
    store::Element element;
    // HOST matches a record only when it is a dotted quad, compared through plainDottedQuad; with
    // several records at that address the last one wins, with none element keeps its default and
    // an empty mac.
    for (const store::Element &e : database.elements()) {
        if (e.snmpAddress && platform::isDottedQuad(p[1]) && e.snmpAddressText() == platform::plainDottedQuad(p[1]))
            element = e;
    }
    // Positionals of set: p[1] HOST, p[2] COMMUNITY, p[3] N, p[4] TYPE, p[5] VALUE.
    provisioning::AuditEntry entry = audit.entryFor(element, parameter, p[5]);
    entry.address = p[1];
    if (element.mac.isEmpty())
        entry.oldValue.clear(); // no record: no stored value, not the default
    const snmp::Exchange reply = engine.set(p[1], p[2], parameter, type, p[5]);
    // The device's reply value is checked against the value sent; only a verified set gets the
    // by-hand detail, any other outcome takes the failure cause from the reply.
    const bool verified = snmp::catalogue::echoVerifies(type, p[5], reply.value);
    entry.outcome = provisioning::auditOutcomeOfSet(reply, verified, true);
    entry.detail = verified ? QStringLiteral("set by hand: the record is not written") : provisioning::setFailureCause(reply);
    // The entry is recorded whatever the reply and before the answer is checked, so a set that got
    // no answer is audited too.
    const QString lost = audit.record(entry);
    if (!lost.isEmpty())
        err << "tramelon-snmp: " << lost << "\n";
    if (!reply.answered())
        return reportNoAnswer(reply, err);
    out << reply.value << "\n";
    // When the device answered but the audit entry was lost, the answer is still printed, yet the
    // exit status is no-answer.
    return lost.isEmpty() ? ExitAnswer : ExitNoAnswer;
}

int runProbe(const Options &options, QTextStream &out, QTextStream &err)
{
    // Without --database, the station's own default: beside the program, else the user's data folder.
    QString path = options.database;
    if (path.isEmpty()) {
        const station::DefaultDatabase chosen = station::prepareDefaultDatabase();
        path = chosen.path;
        if (!chosen.notice.isEmpty())
            err << "tramelon-snmp: " << chosen.notice << "\n";
        err.flush();
    }
    const store::ElementDatabase database(path);
    snmp::SnmpEngine engine;
    engine.setDevicePort(options.port);
    engine.setLocalAddress(options.local);
    provisioning::ElementProbe probe(engine, database);
    provisioning::ElementProbe::Observer observer;
    observer.status = [&out](const QString &status) {
        out << status << "\n";
        out.flush(); // scripts follow the probe as it goes
    };
    // A failed probe's last status line names the cause (no answer, the local port in use).
    const provisioning::ProbeResult result = probe.run(options.positional[1], options.positional[2], observer);
    if (!result.storeError.isEmpty())
        err << "tramelon-snmp: " << result.storeError << "\n";
    // The probe's own status lines already went to out; a store error is added on err whether or
    // not the probe succeeded.
    return result.succeeded() ? ExitAnswer : ExitNoAnswer;
}

// status and serve: a scheduler reads a usage error of status as UNKNOWN (3), not as DOWN (2).
int runFleet(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QString error;
    const std::optional<FleetOptions> options = parseFleetOptions(arguments, &error);
    if (!options) {
        // Parsing failed, so the verb is read again from the raw arguments to choose between the
        // two usage statuses.
        const bool status = fleetVerb(arguments) == FleetOptions::Verb::Status;
        err << "tramelon-snmp: " << error << "\n" << fleetUsage();
        return status ? int(StatusUnknown) : int(ExitUsage);
    }
    if (options->help) {
        out << fleetUsage();
        return 0;
    }
    if (options->verb == FleetOptions::Verb::Serve)
        return runServe(*options, out, err);
    // status is told whether standard error is a terminal.
    return runStatus(*options, out, err, ::isatty(STDERR_FILENO) == 1);
}

} // namespace

int run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    // --version anywhere wins over every command, even a malformed one: "get --version" prints the
    // version.
    if (arguments.contains(QLatin1String("--version"))) {
        out << "tramelon-snmp " << platform::kVersionText << "\n";
        return ExitAnswer;
    }
    // These commands parse their own options, so they must be dispatched before parseOptions,
    // which would refuse their options as unknown.
    if (fleetVerb(arguments))
        return runFleet(arguments, out, err);
    if (operatorVerb(arguments))
        return runOperator(arguments, out, err, QDateTime::currentDateTimeUtc());
    if (isGroupCommand(arguments))
        return runGroup(arguments, out, err);
    if (isBulkCommand(arguments))
        return runBulk(arguments, out, err);
    Options options;
    QString error;
    if (!parseOptions(arguments, options, error)) {
        err << "tramelon-snmp: " << error << "\n" << kUsage;
        return ExitUsage;
    }
    if (options.help) {
        out << kUsage;
        return ExitAnswer;
    }
    const QStringList &p = options.positional;
    const QString verb = p.value(0);
    // Options of one command are refused on the others rather than ignored.
    const bool discover = verb == QLatin1String("discover");
    const bool list = verb == QLatin1String("list");
    // For example "get --json ..." or "discover --format csv ..." is refused here as bad
    // arguments.
    if (((options.enrol || options.force || options.json) && !discover) || (!options.format.isEmpty() && !list)) {
        err << "tramelon-snmp: bad arguments\n" << kUsage;
        return ExitUsage;
    }
    if (discover) {
        // discover RANGE COMMUNITY: exactly three positionals including the verb.
        if (p.size() != 3) {
            err << "tramelon-snmp: bad arguments\n" << kUsage;
            return ExitUsage;
        }
        DiscoverOptions discoverOptions{options.port, options.local, options.database, p[1], p[2],
                                        options.enrol, options.force, options.json};
        return runDiscover(discoverOptions, out, err);
    }
    if (list) {
        const bool csv = options.format == QLatin1String("csv");
        // list takes no positional beyond its verb, needs --database, and a format of exactly csv
        // or json; any other format, or none, is a usage error.
        if (p.size() != 1 || options.database.isEmpty() || (!csv && options.format != QLatin1String("json"))) {
            err << "tramelon-snmp: list needs --database PATH and --format csv or json\n" << kUsage;
            return ExitUsage;
        }
        return runList(options.database, csv ? ListFormat::Csv : ListFormat::Json, out, err);
    }
    if (verb == QLatin1String("probe")) {
        if (p.size() != 3) {
            err << "tramelon-snmp: bad arguments\n" << kUsage;
            return ExitUsage;
        }
        // A HOST that is not a dotted quad is refused before the database is opened or anything is
        // sent.
        if (!platform::isDottedQuad(p[1])) {
            err << "tramelon-snmp: refused before sending: \"" << p[1]
                << "\" is not an IPv4 address (four numbers 0..255)\n";
            return ExitUsage;
        }
        return runProbe(options, out, err);
    }
    // A known verb with the wrong count, such as get with five positionals, gets the same
    // bad-arguments message as an unknown verb.
    const bool isGet = verb == QLatin1String("get") && p.size() == 4;
    const bool isSet = verb == QLatin1String("set") && p.size() == 6;
    if (!isGet && !isSet) {
        err << "tramelon-snmp: bad arguments\n" << kUsage;
        return ExitUsage;
    }
    const std::optional<int> parameter =
        platform::parseNumber(QStringLiteral("parameter"), p[3], 0, snmp::kMaxParameterNumber, &error);
    // type starts at 0 so that a get, which has no TYPE, passes the check below; only a set with a
    // valid parameter parses p[4].
    std::optional<int> type = 0;
    if (parameter && isSet) {
        type = platform::parseNumber(QStringLiteral("type"), p[4], 0, 255, &error);
        // parseNumber accepts 0..255 first, so "5" is a valid number yet still refused as not 4,
        // 64 or 66.
        if (type && *type != 4 && *type != 64 && *type != 66) {
            error = QStringLiteral("type: \"%1\" is not 4, 64 or 66").arg(p[4]);
            type.reset();
        }
    }
    // When the parameter fails the type is never parsed, so error still holds the parameter's
    // reason.
    if (!parameter || !type) {
        err << "tramelon-snmp: " << error << "\n" << kUsage;
        return ExitUsage;
    }

    snmp::SnmpEngine engine;
    engine.setDevicePort(options.port);
    engine.setLocalAddress(options.local);
    // By now type is one of 4, 64 or 66, so its quint8 cast keeps the value.
    if (isSet)
        return runSet(engine, options, quint8(*parameter), quint8(*type), out, err);
    // get sends no audit entry and writes nothing; it only prints the decoded answer.
    const snmp::Exchange reply = engine.get(p[1], p[2], quint8(*parameter));
    if (!reply.answered())
        return reportNoAnswer(reply, err);
    out << reply.value << "\n";
    return ExitAnswer;
}

} // namespace snmptool
