/*
 * Turns the simulator's argument list into a CommandLine. Flags set booleans, the three port
 * options fill their fields, --config pulls device specs from a file, and every other argument is
 * parsed as one device through parseDevice. Devices are appended in the order they are met, and
 * those from a file land at the position of its --config. The first problem stops parsing and
 * leaves its message in the error field. usageText supplies the fixed help text.
 */
#include "commandline.h"

#include "platform/commandline.h"

#include <QFile>
#include <QTextStream>

namespace devsim {

namespace {

// where is prepended to the error: it is empty for a command-line argument and "path:line: " for a
// config line, so a message reads PATH:LINE: SPEC: REASON.
bool addDevice(CommandLine &cl, const QString &spec, const QString &where)
{
    const ParsedDevice parsed = parseDevice(spec);
    if (!parsed.config) {
        cl.error = QStringLiteral("%1%2: %3").arg(where, spec.trimmed(), parsed.error);
        return false;
    }
    cl.devices.append(*parsed.config);
    return true;
}

bool readConfig(CommandLine &cl, const QString &path)
{
    QFile file(path);
    // An unreadable file puts its path and the system's reason into the error.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        cl.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QTextStream in(&file);
    int lineNumber = 0;
    while (!in.atEnd()) {
        QString line = in.readLine();
        ++lineNumber;
        // Everything from the first '#' is dropped and blank lines are then skipped. They still
        // advance lineNumber, so errors point at the file's real line.
        if (const qsizetype hash = line.indexOf(QLatin1Char('#')); hash >= 0)
            line.truncate(hash);
        if (line.trimmed().isEmpty())
            continue;
        // The first bad line ends reading, and devices from earlier lines stay in cl.devices.
        if (!addDevice(cl, line, QStringLiteral("%1:%2: ").arg(path).arg(lineNumber)))
            return false;
    }
    return true;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine cl;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        // Takes the argument after the option and moves i past it, so the loop never reads that
        // value as a device. At the end of the list it sets the needs-value error instead.
        const auto value = [&](QString *out) {
            if (i + 1 >= arguments.size()) {
                cl.error = platform::needsValueMessage(arg);
                return false;
            }
            *out = arguments[++i];
            return true;
        };
        QString text;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            cl.help = true;
        } else if (arg == QLatin1String("--version")) {
            cl.version = true;
        } else if (arg == QLatin1String("--trace")) {
            cl.trace = true;
        } else if (arg == QLatin1String("--snmp-port") || arg == QLatin1String("--delay-port")
                   || arg == QLatin1String("--trap-port")) {
            if (!value(&text))
                return cl;
            // One branch serves all three port options, and the pointer picks the field the value
            // goes into.
            quint16 *port = arg == QLatin1String("--snmp-port")    ? &cl.snmpPort
                            : arg == QLatin1String("--delay-port") ? &cl.delayPort
                                                                   : &cl.trapPort;
            // A delay port of 0: no delay responders, one socket a device.
            const std::optional<quint16> parsed =
                platform::parsePort(arg, text, &cl.error, arg == QLatin1String("--delay-port"));
            // parsePort writes its own message into cl.error on failure, so the caller only has to
            // return.
            if (!parsed)
                return cl;
            *port = *parsed;
        } else if (arg == QLatin1String("--config")) {
            // The file is read on the spot, so its devices sit among the command-line ones where
            // --config stands. Several --config options each add their own.
            if (!value(&text) || !readConfig(cl, text))
                return cl;
        } else if (arg.startsWith(QLatin1String("--"))) {
            cl.error = platform::unknownOptionMessage(arg);
            return cl;
        } else if (!addDevice(cl, arg, QString())) {
            return cl;
        }
    }
    // Only --help is valid without devices; --version and --trace alone still need at least one.
    if (!cl.help && cl.devices.isEmpty())
        cl.error = QStringLiteral("no devices given (try --help)");
    return cl;
}

// Fixed help text describing the options parsed above and the device keys handled by parseDevice,
// so a change to either needs matching text here.
QString usageText()
{
    return QStringLiteral(
        "Usage: tramelon-devsim [--snmp-port P] [--delay-port P] [--trap-port P] [--config FILE] [--trace]\n"
        "                       DEVICE...\n"
        "\n"
        "Simulates Tramelon ENCODERs and DECODERs: an SNMPv1 agent on ADDRESS:snmp-port (default 161)\n"
        "and the delay responder on the audio address, delay port (default 2978; 0: none, so that\n"
        "each device takes one open file instead of two).\n"
        "\n"
        "  DEVICE = ROLE@ADDRESS[,key=value...]     ROLE = encoder | decoder | any\n"
        "  (any answers every parameter of both roles.)\n"
        "\n"
        "Keys:\n"
        "  mac=2E:8B:F2:00:00:01  MAC (default 2E:8B:F2 and the last three bytes of ADDRESS)\n"
        "  name=TEXT              device name, at most 16 characters\n"
        "  ro=TEXT, rw=TEXT       read-only / read-write community (default mossgate / wrenfold)\n"
        "  audio=ADDRESS          Ethernet address (parameter 14), where the delay responder listens\n"
        "                         (default ADDRESS)\n"
        "  KEY=VALUE              any parameter by its record key: att buf input type llo multi remote\n"
        "                         tx gw mask sfn sdm sdl sdt sn snmptr snmpnm snmpgw snmpdn, ver=4.12\n"
        "  pdelay=NS, jitter=NS   mean propagation delay and its spread (delay responder)\n"
        "  dly=STEPS, srv=0|1     additional delay in force (steps of 100 ns) and auto servo\n"
        "  background=RATE        errors a healthy link still has: each error counter (bad audio,\n"
        "                         bad RX, bad PTP syncs with SFN) grows RATE a minute (default 0.1;\n"
        "                         0 for a link that never errs)\n"
        "Faults:\n"
        "  silent=N:N...          these parameters get no answer\n"
        "  error=N:STATUS         requests for N get that error-status (1 to 5); repeatable\n"
        "  wrong=N:N...           sets of N are echoed with another value and change nothing\n"
        "  stall=N:MS             a set of N stops the agent MS ms (as if paused): requests wait,\n"
        "                         then are handled in order, applied and answered late; repeatable\n"
        "  delay=MS               every reply is sent MS milliseconds late\n"
        "  answerfrom=ADDRESS     SNMP replies leave from ADDRESS instead of the agent's own\n"
        "  drop=PERCENT           that share of requests gets no reply (100: a silent device)\n"
        "  audiostop=1            OK audio frames stop growing (audio lost)\n"
        "  syncstop=1             good PTP syncs stop growing\n"
        "  badaudio=N, badrx=N    bad audio frames / bad RX frames grow by N a second\n"
        "  badsync=N              bad PTP syncs grow by N a second\n"
        "\n"
        "Traps (SNMPv1, to the trap destination snmptr on --trap-port, default 162; loopback only):\n"
        "  coldStart when the agent starts and after each restart (apply of 50); enterprise-specific\n"
        "  (the simulator's own codes) when a traffic fault goes on/off: 1/2 audiostop, 3/4 syncstop,\n"
        "  5/6 badaudio, 7/8 badrx, 9/10 badsync\n"
        "\n"
        "  --config FILE  one DEVICE per line; '#' starts a comment\n"
        "  --trace        print every datagram in and out, in hex, with its decoded fields\n"
        "  --help         this text\n"
        "  --version      the program's version\n"
        "\n"
        "Prints 'ready ROLE ADDRESS MAC' for each device once it listens (again after an agent\n"
        "restart) and runs until SIGINT or SIGTERM. Bad input: one line on stderr naming the device\n"
        "and the reason, exit status 2.\n");
}

} // namespace devsim
