/*
 * Parses the command lines of the status and serve verbs into FleetOptions and supplies their
 * usage text. fleetVerb finds the verb first, because parseFleetOptions must know it before
 * reading any option: several options belong to only one verb, and the minimum interval differs
 * between them. parseFleetOptions then walks every argument once, validating each value through
 * the platform, fleet and store helpers. Finally it fills in the default interval and insists that
 * serve has a listen address.
 */
#include "fleetoptions.h"

#include "platform/commandline.h"
#include "store/element.h"

namespace snmptool {

namespace {

// These options take the next argument as their value. Both fleetVerb and parseFleetOptions skip
// that argument, so a value is never taken for the verb.
const QStringList &optionsWithValue()
{
    static const QStringList names = {QStringLiteral("--port"),     QStringLiteral("--local"),
                                      QStringLiteral("--database"), QStringLiteral("--interval"),
                                      QStringLiteral("--format"),   QStringLiteral("--listen"),
                                      QStringLiteral("--trap-listen"), QStringLiteral("--shard"),
                                      QStringLiteral("--group"),
                                      QStringLiteral("--errors-per-minute"), QStringLiteral("--bad-syncs-per-minute")};
    return names;
}

} // namespace

// The first word that is neither an option nor an option's value decides the verb. status and
// serve give a verb; any other word gives none, even if status appears later. Flags such as
// --allow-remote are passed over by the '-' test.
std::optional<FleetOptions::Verb> fleetVerb(const QStringList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (optionsWithValue().contains(arg)) {
            ++i;
            continue;
        }
        if (arg.startsWith(QLatin1Char('-')))
            continue;
        if (arg == QLatin1String("status"))
            return FleetOptions::Verb::Status;
        if (arg == QLatin1String("serve"))
            return FleetOptions::Verb::Serve;
        return std::nullopt;
    }
    return std::nullopt;
}

// Returns nullopt with *error set on the first problem. A repeated option simply overwrites the
// earlier value.
std::optional<FleetOptions> parseFleetOptions(const QStringList &arguments, QString *error)
{
    FleetOptions options;
    // Because the verb is found over the whole line first, an option may come before it, as in
    // "--allow-remote serve --listen ...".
    const std::optional<FleetOptions::Verb> verb = fleetVerb(arguments);
    if (!verb) {
        *error = QStringLiteral("no status or serve command");
        return std::nullopt;
    }
    options.verb = *verb;
    const bool serve = options.verb == FleetOptions::Verb::Serve;
    bool verbSeen = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        // Help is only noted. The walk continues, so a later bad option still fails, and the final
        // checks are skipped afterwards.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
            continue;
        }
        // Flags tied to one verb are refused on the other rather than silently ignored.
        if (arg == QLatin1String("--ignore-acknowledged")) {
            if (serve) {
                *error = QStringLiteral("--ignore-acknowledged belongs to status");
                return std::nullopt;
            }
            options.ignoreAcknowledged = true;
            continue;
        }
        if (arg == QLatin1String("--allow-remote")) {
            if (!serve) {
                *error = QStringLiteral("--allow-remote belongs to serve");
                return std::nullopt;
            }
            options.allowRemote = true;
            continue;
        }
        if (optionsWithValue().contains(arg)) {
            // An option with nothing after it is refused rather than reading past the end.
            if (i + 1 >= arguments.size()) {
                *error = platform::needsValueMessage(arg);
                return std::nullopt;
            }
            const QString value = arguments[++i];
            if (arg == QLatin1String("--database")) {
                // An explicitly empty path is refused, because fleetDatabasePath treats an empty
                // path as the station's default.
                if (value.isEmpty()) {
                    *error = QStringLiteral("--database needs a path");
                    return std::nullopt;
                }
                options.database = value;
            } else if (arg == QLatin1String("--local")) {
                const std::optional<QString> local = platform::parseAddress(arg, value, error);
                if (!local)
                    return std::nullopt;
                options.localAddress = *local;
            } else if (arg == QLatin1String("--port")) {
                const std::optional<quint16> port = platform::parsePort(arg, value, error);
                if (!port)
                    return std::nullopt;
                options.devicePort = *port;
            } else if (arg == QLatin1String("--interval")) {
                // serve and status have different lower bounds, and both are capped by
                // kMaxInterval.
                const int minimum = serve ? kMinServeInterval : kMinStatusInterval;
                const std::optional<int> interval = platform::parseInterval(arg, value, minimum, kMaxInterval, error);
                if (!interval)
                    return std::nullopt;
                options.intervalSeconds = *interval;
            } else if (arg == QLatin1String("--format")) {
                if (serve) {
                    *error = QStringLiteral("--format belongs to status; serve always answers in the Prometheus format");
                    return std::nullopt;
                }
                const std::optional<OutputFormat> format = parseOutputFormat(value);
                if (!format) {
                    *error = QStringLiteral("bad format: %1 (text, json or prometheus)").arg(value);
                    return std::nullopt;
                }
                options.format = *format;
            } else if (arg == QLatin1String("--errors-per-minute") || arg == QLatin1String("--bad-syncs-per-minute")) {
                // Both rate options share one parser. The conditional expression below picks which
                // rule field receives the value.
                const std::optional<double> rate = fleet::parseRatePerMinute(value);
                if (!rate) {
                    *error = QStringLiteral("%1: \"%2\" is not a rate per minute (0 to 1000000, e.g. 2 or 0.5)").arg(arg, value);
                    return std::nullopt;
                }
                (arg == QLatin1String("--errors-per-minute") ? options.rules.badFramesPerMinute
                                                             : options.rules.badSyncsPerMinute) = *rate;
            } else if (arg == QLatin1String("--group")) {
                if (serve) {
                    *error = QStringLiteral("--group belongs to status; serve labels each element with its group");
                    return std::nullopt;
                }
                // The group is normalized as the store keeps it, and a name that normalizes to
                // nothing is refused with its own message.
                QString problem;
                const std::optional<QString> group = store::groupFromInput(value, &problem);
                if (!group || group->isEmpty()) {
                    *error = QStringLiteral("--group: %1").arg(group ? QStringLiteral("the group name is empty") : problem);
                    return std::nullopt;
                }
                options.group = *group;
            } else if (arg == QLatin1String("--shard")) {
                if (!serve) {
                    *error = QStringLiteral("--shard belongs to serve");
                    return std::nullopt;
                }
                // parseShard writes its own error text.
                const std::optional<Shard> shard = parseShard(value, error);
                if (!shard)
                    return std::nullopt;
                options.shard = *shard;
            } else if (arg == QLatin1String("--listen") || arg == QLatin1String("--trap-listen")) {
                if (!serve) {
                    *error = arg + QLatin1String(" belongs to serve");
                    return std::nullopt;
                }
                QString why;
                // target refers to whichever optional this option fills, so one parse and one
                // check serve both options. A failed parse leaves it empty, and the reason in why
                // is passed on.
                auto &target = arg == QLatin1String("--listen") ? options.listen : options.trapListen;
                target = parseListenAddress(value, &why);
                if (!target) {
                    *error = why;
                    return std::nullopt;
                }
            }
            continue;
        }
        // Any remaining word starting with '-' is unknown, including options that belong only to
        // other commands.
        if (arg.startsWith(QLatin1Char('-'))) {
            *error = platform::unknownOptionMessage(arg);
            return std::nullopt;
        }
        // The first plain word is the verb that fleetVerb already found; any second plain word is
        // an error.
        if (verbSeen) {
            *error = QLatin1String("unexpected argument: ") + arg;
            return std::nullopt;
        }
        verbSeen = true;
    }
    // Help returns before the defaults and the listen check, so "serve --help" needs no --listen.
    if (options.help)
        return options;
    // An interval left at 0 takes the verb's default here.
    if (options.intervalSeconds == 0)
        options.intervalSeconds = serve ? kServeDefaultInterval : kStatusDefaultInterval;
    // serve cannot run without an address to answer on, while --trap-listen stays optional.
    if (serve && !options.listen) {
        *error = QStringLiteral("serve needs --listen ADDRESS:PORT (e.g. 127.0.0.1:9100)");
        return std::nullopt;
    }
    return options;
}

QString fleetUsage()
{
    return QStringLiteral(
        "Usage: tramelon-snmp status [--database PATH] [--interval S] [--format text|json|prometheus]\n"
        "                            [--ignore-acknowledged] [--group NAME]\n"
        "       tramelon-snmp serve [--database PATH] [--interval S] --listen ADDRESS:PORT [--allow-remote]\n"
        "                           [--trap-listen ADDRESS:PORT] [--shard I/N]\n"
        "       both also take [--port P] [--local ADDR] [--errors-per-minute N] [--bad-syncs-per-minute N]\n"
        "\n"
        "status polls every element of the database twice, S seconds apart (default 2), and prints\n"
        "one row per element: name, MAC, address, state and reason. States, worst first: WRONG DEVICE,\n"
        "DOWN, AUDIO LOST, SYNC, ERRORS, OK, UNKNOWN; INCOMPLETE for a record that lacks a key\n"
        "enrolment writes or holds a damaged one (never polled). Exit status, as monitoring plugins\n"
        "use it: 0 all OK, 1 any AUDIO LOST, SYNC, ERRORS or INCOMPLETE, 2 any DOWN or WRONG DEVICE,\n"
        "3 the database cannot be read, an element cannot be judged (UNKNOWN), or the command line\n"
        "is wrong. Bad frames and bad PTP syncs make ERRORS and SYNC only above a rate (default\n"
        "2 a minute, over the last minute or the time between polls when longer), so the odd lost\n"
        "frame of a healthy link does not.\n"
        "\n"
        "Both read the operator state file beside the database (see tramelon-snmp ack --help): an\n"
        "acknowledged problem is shown as such and still counts in the exit status unless\n"
        "--ignore-acknowledged; an element in maintenance is shown with MAINTENANCE beside its\n"
        "state and never counts. serve exports tramelon_acknowledged and tramelon_maintenance.\n"
        "\n"
        "serve keeps polling every S seconds (default 10) and answers GET /metrics on ADDRESS:PORT\n"
        "in the Prometheus text format until SIGINT or SIGTERM. ADDRESS must be a loopback address\n"
        "(127.x.x.x, [::1], localhost) unless --allow-remote is given; port 0 takes a free port.\n"
        "It prints \"listening on http://ADDRESS:PORT/metrics\" once it answers.\n"
        "\n"
        "  --database PATH  the element database (default: the station's own nms.ini)\n"
        "  --interval S     seconds between polls: status 1 to 3600, serve 2 to 3600\n"
        "  --format F       status output: text (aligned columns), json (one array) or prometheus\n"
        "  --listen A:P     where serve answers\n"
        "  --allow-remote   let serve listen on an address other hosts can reach\n"
        "  --trap-listen A:P  serve also receives traps there (UDP; 162 is the usual port) and counts\n"
        "                   them per element (tramelon_traps_total); loopback unless --allow-remote\n"
        "  --shard I/N      serve watches only share I of N (counted from 0) of the elements, chosen\n"
        "                   by a hash of the MAC that is the same on every host; run N serves, 0/N\n"
        "                   to N-1/N, to cover the fleet\n"
        "  --ignore-acknowledged  status: acknowledged problems leave the exit status alone\n"
        "  --group NAME     status: only the elements of that group (tramelon-snmp group); none\n"
        "                   there is UNKNOWN (3). The text shows a GROUP column and the JSON a\n"
        "                   \"group\" field whenever an element has one; serve labels the info\n"
        "                   series with it\n"
        "  --errors-per-minute N  bad audio or bad RX frames a minute above which an element is\n"
        "                   ERRORS (default 2; 0: any bad frame)\n"
        "  --bad-syncs-per-minute N  bad PTP syncs a minute above which an SFN DECODER is SYNC\n"
        "                   (default 2)\n"
        "  --port P         devices' SNMP port (default 161)\n"
        "  --local ADDR     station address to poll from (default 0.0.0.0)\n");
}

} // namespace snmptool
