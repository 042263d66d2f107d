/*
 * Checks that the three programs' command-line readers agree on what port, address and interval
 * texts they take and on the refusal wording. Each ports row is given to the station's startup
 * parser, the simulator's parser, the fleet parser for status and for serve, and the get path
 * through the tool's run. The port each reader takes, or its error, is then compared with the row.
 * The address and interval rows go only through the fleet parser and the get path. The programs
 * rows start the built binaries and check the exit code and the first line of standard error.
 */
#include "commandline.h" // the simulator's
#include "fleetoptions.h"
#include "snmpcommand.h"
#include "station/startupoptions.h"

#include <QProcess>
#include <QTest>

// The three programs read ports, addresses and intervals by one rule: a text is taken by all of
// them or refused by all of them, in the same words. Each row goes to every program's reader.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void ports_data();
    void ports();
    void addresses_data();
    void addresses();
    void intervals_data();
    void intervals();
    void programs_data();
    void programs();
};

namespace {

// The reason a reader gave, or the port it took as text.
struct Reading
{
    // Empty when the reader took the text.
    QString error;
    // -1 when refused, the same marker as the port column.
    int port = -1;
};

// Builds the refusal every reader must print word for word; for example ("--port", " 161") gives
// --port: " 161" is not a port number (1 to 65535).
QString portRefusal(const QString &option, const QString &text)
{
    return QStringLiteral("%1: \"%2\" is not a port number (1 to 65535)").arg(option, text);
}

// status, or serve with the --listen it must have, with `more` after the verb.
std::optional<snmptool::FleetOptions> fleetOptions(const QString &verb, const QStringList &more, QString *error)
{
    // The verb comes first, then any option it needs, then the row's options.
    QStringList arguments{verb};
    // Port 0 on loopback fills the required --listen, so only the row's option can cause a
    // refusal.
    if (verb == QLatin1String("serve"))
        arguments << QStringLiteral("--listen") << QStringLiteral("127.0.0.1:0");
    return snmptool::parseFleetOptions(arguments + more, error);
}

// get and set: the options are read before --help is answered, so a refused value shows here.
QString snmpToolRefusal(const QStringList &arguments)
{
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    // --help goes last, so an accepted value reaches the help answer and returns 0, while a
    // refused value stops the run with a nonzero code first.
    const int code = snmptool::run(arguments + QStringList{QStringLiteral("--help")}, outStream, errStream);
    // The stream buffers, so it is flushed before err is read.
    errStream.flush();
    // Exit 0 means nothing was refused, which is reported as an empty reason.
    if (code == 0)
        return {};
    // Keeps only the first line and strips the program prefix, so it matches portRefusal's
    // unprefixed text.
    return err.section(QLatin1Char('\n'), 0, 0).remove(QStringLiteral("tramelon-snmp: "));
}

} // namespace

void TestCommandLine::ports_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port"); // -1: refused
    QTest::newRow("plain") << "161" << 161;
    QTest::newRow("lowest") << "1" << 1;
    QTest::newRow("highest") << "65535" << 65535;
    // Read as decimal 161, not as an octal number.
    QTest::newRow("leading zero is decimal") << "0161" << 161;
    QTest::newRow("blank before") << " 161" << -1;
    QTest::newRow("blank after") << "161 " << -1;
    QTest::newRow("plus sign") << "+161" << -1;
    QTest::newRow("minus sign") << "-161" << -1;
    QTest::newRow("zero") << "0" << -1;
    QTest::newRow("above the range") << "65536" << -1;
    // 4294967457 is 2^32 + 161, so a reader that wraps to 32 bits would wrongly take it as port
    // 161.
    QTest::newRow("far above, past int") << "4294967457" << -1;
    QTest::newRow("hexadecimal") << "0xa1" << -1;
    QTest::newRow("exponent") << "1e2" << -1;
    QTest::newRow("fraction") << "161.0" << -1;
    QTest::newRow("empty") << "" << -1;
    // Decimal digits of another script are refused even though they spell 161.
    QTest::newRow("other script's digits") << QStringLiteral("\u0661\u0666\u0661") << -1;
    QTest::newRow("name") << "snmp" << -1;
}

void TestCommandLine::ports()
{
    QFETCH(QString, text);
    QFETCH(int, port);

    QList<QPair<QString, Reading>> readings; // program and option, what it made of the text
    {
        const station::StartupOptions nms = station::parseCommandLine({QStringLiteral("--snmp-port"), text});
        // The station's port is optional, and an absent port counts as refused.
        readings.append({"tramelon-nms --snmp-port", {nms.error, nms.snmpPort ? int(*nms.snmpPort) : -1}});
    }
    {
        const devsim::CommandLine devsim =
            devsim::parseCommandLine({QStringLiteral("--snmp-port"), text, QStringLiteral("decoder@127.0.90.2")});
        // The simulator's port is a plain value, so only an empty error shows it was taken.
        readings.append({"tramelon-devsim --snmp-port", {devsim.error, devsim.error.isEmpty() ? int(devsim.snmpPort) : -1}});
    }
    for (const QString &verb : {QStringLiteral("status"), QStringLiteral("serve")}) {
        QString error;
        const auto options = fleetOptions(verb, {QStringLiteral("--port"), text}, &error);
        readings.append({QStringLiteral("tramelon-snmp %1 --port").arg(verb), {error, options ? int(options->devicePort) : -1}});
    }
    {
        const QString error = snmpToolRefusal({QStringLiteral("--port"), text, QStringLiteral("get"),
                                               QStringLiteral("127.0.90.2"), QStringLiteral("mossgate"), QStringLiteral("1")});
        // The get path exposes no parsed port, so an accepted text borrows the expected port and
        // this entry checks only the wording.
        readings.append({"tramelon-snmp get --port", {error, error.isEmpty() ? port : -1}});
    }

    for (const auto &[program, reading] : readings) {
        // The option is the label's last word; for example "... get --port" gives "--port".
        const QString option = program.section(QLatin1Char(' '), -1);
        QCOMPARE(reading.port, port);
        // Each reader must refuse in exactly the same words, or stay silent when it takes the
        // text.
        QCOMPARE(reading.error, port < 0 ? portRefusal(option, text) : QString());
    }
}

void TestCommandLine::addresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // the plain form taken; empty: refused
    QTest::newRow("plain") << "127.0.90.1" << "127.0.90.1";
    QTest::newRow("leading zero is decimal") << "127.0.90.021" << "127.0.90.21";
    // Unlike ports, where " 161" is refused, a blank before an address is taken.
    QTest::newRow("blanks around numbers, as everywhere") << " 127.0.90.1" << "127.0.90.1";
    QTest::newRow("every address") << "0.0.0.0" << "0.0.0.0";
    QTest::newRow("shorthand") << "127.1" << "";
    QTest::newRow("hexadecimal") << "0x7f.0.0.1" << "";
    QTest::newRow("number above 255") << "127.0.90.256" << "";
    QTest::newRow("name") << "localhost" << "";
    QTest::newRow("empty") << "" << "";
}

void TestCommandLine::addresses()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    // An empty address column means the text is refused with this --local message.
    const QString refusal = address.isEmpty()
                                ? QStringLiteral("--local: \"%1\" is not an IPv4 address (four numbers 0..255)").arg(text)
                                : QString();
    QString error;
    const auto status = fleetOptions(QStringLiteral("status"), {QStringLiteral("--local"), text}, &error);
    QCOMPARE(error, refusal);
    QCOMPARE(status ? status->localAddress : QString(), address);
    // The get path must refuse with the same line as the fleet parser.
    QCOMPARE(snmpToolRefusal({QStringLiteral("--local"), text, QStringLiteral("get"), QStringLiteral("127.0.90.2"),
                              QStringLiteral("mossgate"), QStringLiteral("1")}),
             refusal);
}

void TestCommandLine::intervals_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds"); // -1: refused
    // The range text the refusal must quote, which differs by verb.
    QTest::addColumn<QString>("range");
    QTest::newRow("status shortest") << "status" << "1" << 1 << "1 to 3600";
    QTest::newRow("serve shortest") << "serve" << "2" << 2 << "2 to 3600";
    QTest::newRow("serve below its shortest") << "serve" << "1" << -1 << "2 to 3600";
    QTest::newRow("longest") << "status" << "3600" << 3600 << "1 to 3600";
    QTest::newRow("above") << "status" << "3601" << -1 << "1 to 3600";
    QTest::newRow("blank before") << "status" << " 5" << -1 << "1 to 3600";
    QTest::newRow("plus sign") << "serve" << "+5" << -1 << "2 to 3600";
    QTest::newRow("fraction") << "status" << "1.5" << -1 << "1 to 3600";
    QTest::newRow("zero") << "status" << "0" << -1 << "1 to 3600";
}

void TestCommandLine::intervals()
{
    QFETCH(QString, verb);
    QFETCH(QString, text);
    QFETCH(int, seconds);
    QFETCH(QString, range);
    QString error;
    const auto options = fleetOptions(verb, {QStringLiteral("--interval"), text}, &error);
    // -1 stands for refused, matching the seconds column.
    QCOMPARE(options ? options->intervalSeconds : -1, seconds);
    // The refusal quotes the verb's own range; for example serve with "1" gives --interval: "1" is
    // not a whole number of seconds from 2 to 3600.
    QCOMPARE(error, seconds < 0 ? QStringLiteral("--interval: \"%1\" is not a whole number of seconds from %2").arg(text, range)
                                : QString());
}

// The real programs, for a few rows: the one line on standard error and the exit status.
void TestCommandLine::programs_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("firstLine"); // of standard error
    const QString blank = QStringLiteral(" 161");
    // A refused port ends the station with exit code 2, and its first error line is the shared
    // refusal prefixed with the program name.
    QTest::newRow("nms, blank port") << "src/tramelon-nms" << QStringList{"--snmp-port", blank} << 2
                                     << "tramelon-nms: " + portRefusal("--snmp-port", blank);
    QTest::newRow("get, blank port") << "tools/snmp/tramelon-snmp"
                                     << QStringList{"--port", blank, "get", "127.0.90.2", "mossgate", "1"} << 2
                                     << "tramelon-snmp: " + portRefusal("--port", blank);
    // status's usage errors are UNKNOWN (3) to a scheduler.
    QTest::newRow("status, blank port") << "tools/snmp/tramelon-snmp" << QStringList{"status", "--port", blank} << 3
                                        << "tramelon-snmp: " + portRefusal("--port", blank);
    QTest::newRow("devsim, blank port") << "tools/devsim/tramelon-devsim"
                                        << QStringList{"--snmp-port", blank, "decoder@127.0.90.2"} << 2
                                        << "tramelon-devsim: " + portRefusal("--snmp-port", blank);
    // With a leading zero the port is taken, so --help ends the run with code 0 and nothing on
    // standard error.
    QTest::newRow("nms, leading zero") << "src/tramelon-nms" << QStringList{"--snmp-port", "0161", "--help"} << 0
                                       << "";
    QTest::newRow("devsim, leading zero") << "tools/devsim/tramelon-devsim"
                                          << QStringList{"--snmp-port", "0161", "--help"} << 0 << "";
    QTest::newRow("get, local in shorthand")
        << "tools/snmp/tramelon-snmp" << QStringList{"--local", "127.1", "get", "127.0.90.2", "mossgate", "1"} << 2
        << "tramelon-snmp: --local: \"127.1\" is not an IPv4 address (four numbers 0..255)";
}

void TestCommandLine::programs()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, firstLine);
    QProcess process;
    // TRAMELON_BINARY_DIR is fixed at compile time, and each row's program path is relative to it.
    process.start(QStringLiteral(TRAMELON_BINARY_DIR "/") + program, arguments);
    // A program that hangs fails the row after 20 seconds instead of stalling the test run.
    QVERIFY(process.waitForFinished(20000));
    // A crash is ruled out first, so the exit code is one the program chose.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // Only the first line is compared, so any usage text printed after it does not matter.
    QCOMPARE(err.section(QLatin1Char('\n'), 0, 0), firstLine);
}

// Builds a main that runs these slots without a GUI application.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
