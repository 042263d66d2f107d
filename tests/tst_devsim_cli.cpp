// The tramelon-devsim program as a separate process: ready lines, answers, trace, signals and
// bad input. Addresses 127.0.13.x.
#include "snmp/snmpengine.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <csignal>

namespace {

// Absolute path assembled from TRAMELON_BINARY_DIR at compile time, so QProcess runs the binary
// from this build tree.
const QString kProgram = QStringLiteral(TRAMELON_BINARY_DIR "/tools/devsim/tramelon-devsim");
// Unprivileged ports replace the defaults of 161 and 2978 that the config test checks, so these
// tests need no root; every start below passes them through ports().
constexpr quint16 kSnmpPort = 16130;
constexpr quint16 kDelayPort = 16131;

QStringList ports()
{
    return {"--snmp-port", QString::number(kSnmpPort), "--delay-port", QString::number(kDelayPort)};
}

// Lines of stdout until `count` lines begin with `prefix`, or the deadline.
QStringList readUntil(QProcess &process, const QString &prefix, int count, int timeoutMs = 5000)
{
    QStringList lines;
    QDeadlineTimer deadline(timeoutMs);
    int seen = 0;
    // Also stops when the process exits, so a crashed simulator ends the wait instead of running
    // to the deadline. The result holds every line read, matching or not, so callers can compare
    // the whole output.
    while (seen < count && !deadline.hasExpired() && process.state() == QProcess::Running) {
        if (!process.canReadLine()) {
            // Short waits keep the loop checking the deadline and the process state between reads.
            process.waitForReadyRead(50);
            continue;
        }
        // trimmed drops the line end, so comparisons need no newline.
        const QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
        lines.append(line);
        if (line.startsWith(prefix))
            ++seen;
    }
    return lines;
}

bool waitFinished(QProcess &process, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    // Polls with qWait rather than blocking, so the event loop keeps running and QProcess can
    // update its state. Returns false if the process is still alive at the deadline.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    return process.state() == QProcess::NotRunning;
}

} // namespace

class TestDevsimCli : public QObject
{
    Q_OBJECT

private slots:
    void readyLinesAnswersAndCleanExit_data();
    void readyLinesAnswersAndCleanExit();
    void traceShowsDatagramsInAndOut();
    void configFile();
    void help();
    void badInput_data();
    void badInput();
};

void TestDevsimCli::readyLinesAnswersAndCleanExit_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestDevsimCli::readyLinesAnswersAndCleanExit()
{
    QFETCH(int, signal);
    QProcess process;
    // The decoder gets a name and the SFN option and the encoder tx=1, so the SNMP reads below
    // have known answers.
    process.start(kProgram, ports() + QStringList{"decoder@127.0.13.1,name=TX-HILLTOP,sfn=1", "encoder@127.0.13.2,tx=1"});
    QVERIFY(process.waitForStarted());
    const QStringList lines = readUntil(process, "ready ", 2);
    QCOMPARE(lines, (QStringList{"ready decoder 127.0.13.1 2E:8B:F2:00:0D:01", "ready encoder 127.0.13.2 2E:8B:F2:00:0D:02"}));

    snmp::SnmpEngine engine;
    // The engine sends from a loopback address of its own, apart from the simulated devices.
    engine.setLocalAddress(QStringLiteral("127.0.13.250"));
    engine.setDevicePort(kSnmpPort);
    QCOMPARE(engine.GetSNMP("127.0.13.1", "mossgate", 35), QStringLiteral("TX-HILLTOP"));
    QCOMPARE(engine.GetSNMP("127.0.13.2", "mossgate", 12), QStringLiteral("1"));
    // An encoder has no parameter 1, so the read comes back empty.
    QCOMPARE(engine.GetSNMP("127.0.13.2", "mossgate", 1), QString());

    ::kill(pid_t(process.processId()), signal);
    // The row's signal was sent just above; a normal exit with code 0 shows that the simulator
    // handles both SIGTERM and SIGINT.
    QVERIFY(waitFinished(process));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestDevsimCli::traceShowsDatagramsInAndOut()
{
    QProcess process;
    process.start(kProgram, ports() + QStringList{"--trace", "decoder@127.0.13.3"});
    QVERIFY(process.waitForStarted());
    QCOMPARE(readUntil(process, "ready ", 1).size(), 1);
    QUdpSocket client;
    // Port 0 lets the system pick any free source port.
    QVERIFY(client.bind(QHostAddress(QStringLiteral("127.0.13.250")), 0));
    // Sent straight to the delay port of the device's address, so only the delay side shows in the
    // trace.
    client.writeDatagram("GetDel", QHostAddress(QStringLiteral("127.0.13.3")), kDelayPort);
    const QStringList lines = readUntil(process, "trace ", 2);
    // terminate sends SIGTERM, the same clean shutdown that the first test checks.
    process.terminate();
    QVERIFY(waitFinished(process));
    QCOMPARE(lines.size(), 2);
    // First line: the incoming datagram as hex bytes and as text. Second line: the outgoing reply,
    // summarised with its additional delay, which is 0 on a fresh device.
    QVERIFY2(lines[0].contains("<-") && lines[0].contains("47 65 74 44 65 6c") && lines[0].contains("GetDel"),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].contains("->") && lines[1].contains("delay reply") && lines[1].contains("additional=0"),
             qPrintable(lines[1]));
}

void TestDevsimCli::configFile()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("devices.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A full-line comment, a blank line and a trailing comment surround the two devices; only the
    // device lines may yield ready lines, in file order.
    file.write("# two units\nencoder@127.0.13.4,name=STUDIO\n\nany@127.0.13.5 # misconfigured\n");
    file.close();
    QProcess process;
    process.start(kProgram, ports() + QStringList{"--config", file.fileName()});
    QVERIFY(process.waitForStarted());
    const QStringList lines = readUntil(process, "ready ", 2);
    process.terminate();
    QVERIFY(waitFinished(process));
    // MACs follow the addresses as on the command line: .4 and .5 give 0D:04 and 0D:05.
    QCOMPARE(lines, (QStringList{"ready encoder 127.0.13.4 2E:8B:F2:00:0D:04", "ready any 127.0.13.5 2E:8B:F2:00:0D:05"}));
}

void TestDevsimCli::help()
{
    QProcess process;
    // --help is given without devices or ports and must still exit with 0.
    process.start(kProgram, {"--help"});
    QVERIFY(waitFinished(process));
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    // Spot checks that the usage text names each option, the roles, the fault keys, the ready-line
    // format and the signal handling.
    for (const char *word : {"Usage:", "--snmp-port", "--delay-port", "--trap-port", "coldStart", "--config", "--trace", "encoder | decoder | any",
                             "silent=", "error=", "wrong=", "stall=", "delay=", "drop=", "audio=", "ready ROLE ADDRESS MAC",
                             "SIGTERM", "--version"})
        QVERIFY2(out.contains(QLatin1String(word)), word);
}

void TestDevsimCli::badInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // must appear in the one line on stderr

    // Each message names the device text it came from, so a user can find the bad argument.
    QTest::newRow("unknown role") << QStringList{"router@127.0.13.6"} << "router@127.0.13.6: unknown role";
    QTest::newRow("unknown key") << QStringList{"decoder@127.0.13.6,colour=red"}
                                 << "decoder@127.0.13.6,colour=red: unknown key 'colour'";
    QTest::newRow("bad value") << QStringList{"decoder@127.0.13.6,buf=99"} << "decoder@127.0.13.6: buf:";
    QTest::newRow("port in use") << QStringList{"decoder@127.0.13.7"} << "decoder@127.0.13.7: cannot bind the SNMP agent";
    QTest::newRow("address not on this machine") << QStringList{"decoder@192.0.2.1"}
                                                 << "decoder@192.0.2.1: cannot bind the SNMP agent on 192.0.2.1";
    QTest::newRow("same address twice") << QStringList{"decoder@127.0.13.8", "encoder@127.0.13.8"}
                                        << "encoder@127.0.13.8: another simulated device";
    QTest::newRow("same audio address") << QStringList{"decoder@127.0.13.8,audio=127.0.13.9", "decoder@127.0.13.9"}
                                        << "decoder@127.0.13.9: cannot bind the delay responder";
    // Only the port options are passed, so there is no device at all.
    QTest::newRow("no devices") << QStringList{} << "no devices";
    QTest::newRow("trap port 0") << QStringList{"--trap-port", "0", "decoder@127.0.13.6"}
                                 << "--trap-port: \"0\" is not a port number (1 to 65535)";
}

void TestDevsimCli::badInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QUdpSocket occupier; // holds the SNMP port of 127.0.13.7
    // The socket is bound for every row, but only the port-in-use row touches 127.0.13.7. It is
    // released when the row ends.
    QVERIFY(occupier.bind(QHostAddress(QStringLiteral("127.0.13.7")), kSnmpPort));
    QProcess process;
    process.start(kProgram, ports() + arguments);
    // Every bad input must make the program exit by itself before the deadline.
    QVERIFY(waitFinished(process));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Exit code 2 sets a setup failure apart from the 0 of --help and of a signal.
    QCOMPARE(process.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // Exactly one newline: the whole error is a single line, prefixed with the program name.
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.startsWith("tramelon-devsim: ") && err.contains(error), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestDevsimCli)
#include "tst_devsim_cli.moc"
