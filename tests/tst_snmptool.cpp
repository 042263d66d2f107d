#include "getresponse.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>

// tramelon-snmp run as a separate program against a device on loopback.
namespace {

// Built from the TRAMELON_BINARY_DIR macro, so the tool is taken from the build tree; initTestCase
// fails at once if the file is missing.
const QString kTool = QStringLiteral(TRAMELON_BINARY_DIR "/tools/snmp/tramelon-snmp");
// The tool is told to send from kStation with --local and to reach the device at kDevice; both are
// loopback addresses, so no datagram leaves the machine.
const QString kStation = QStringLiteral("127.0.3.1");
const QString kDevice = QStringLiteral("127.0.3.2");
constexpr quint16 kPort = 16162;

// exitCode stays -1 in the empty Outcome that runTool returns on failure; no test expects -1, so a
// tool that never started or never finished fails the comparison.
struct Outcome
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the tool while this process's event loop serves the device.
Outcome runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(kTool, arguments);
    if (!tool.waitForStarted())
        return {};
    // A blocking waitForFinished would stop this thread's event loop, the device's readyRead
    // handler could not run, and every get would go unanswered. Instead qWait(10) processes events
    // between state checks, for at most ten seconds.
    QDeadlineTimer deadline(10000);
    while (tool.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    // A tool still running at the deadline yields the empty Outcome rather than partial output.
    if (tool.state() != QProcess::NotRunning)
        return {};
    return {tool.exitCode(), QString::fromLocal8Bit(tool.readAllStandardOutput()),
            QString::fromLocal8Bit(tool.readAllStandardError())};
}

} // namespace

// m_device and m_requests live for the whole run. m_requests only grows, so a test either reads
// its last entry or compares its size with one taken before the run.
class TestSnmpTool : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void getPrintsTheDecodedAnswer();
    void setSendsTypeAndValue();
    void noAnswer();
    void usageErrors_data();
    void usageErrors();
    void saysWhyNothingWasSent_data();
    void saysWhyNothingWasSent();

private:
    QUdpSocket m_device;
    QList<QByteArray> m_requests;
};

void TestSnmpTool::initTestCase()
{
    QVERIFY(QFile::exists(kTool));
    QVERIFY(m_device.bind(QHostAddress(kDevice), kPort));
    connect(&m_device, &QUdpSocket::readyRead, this, [this] {
        while (m_device.hasPendingDatagrams()) {
            const QNetworkDatagram d = m_device.receiveDatagram();
            // Recorded before any filtering, so a request with a wrong community still counts as
            // sent.
            m_requests << d.data();
            // The community is taken as the eight bytes from offset 7. Datagrams shorter than 45
            // bytes are dropped unanswered as well, so fieldsOf only sees requests of at least
            // that length.
            if (d.data().size() < 45 || d.data().mid(7, 8) != "mossgate")
                continue; // wrong community: no answer, as a v1 agent does
            // A Get of parameter 15 is answered with a MAC; a Set is echoed.
            const GetResponse asked = fieldsOf(d.data());
            // A request whose value is the two bytes 05 00 gets the fixed MAC back as an octet
            // string through answerTo. Any other value is re-encoded from the request's own
            // fields, which is how setSendsTypeAndValue sees its address printed.
            const QByteArray reply = asked.value == QByteArray::fromHex("0500")
                                         ? answerTo(d.data(), octetString(QByteArray::fromHex("2e8bf2001a0c")))
                                         : encode(asked);
            // The reply goes to the sender's address and port, that is the --local address and the
            // port the tool sent from.
            m_device.writeDatagram(reply, d.senderAddress(), quint16(d.senderPort()));
        }
    });
}

void TestSnmpTool::getPrintsTheDecodedAnswer()
{
    // Options come before the verb here, while setSendsTypeAndValue puts them after it, so the
    // tool must accept both orders.
    const Outcome o = runTool({QStringLiteral("--local"), kStation, QStringLiteral("--port"), QString::number(kPort),
                               QStringLiteral("get"), kDevice, QStringLiteral("mossgate"), QStringLiteral("15")});
    QCOMPARE(o.exitCode, 0);
    // The six MAC bytes are printed as upper-case hex pairs joined by colons, followed by one
    // newline.
    QCOMPARE(o.out, QStringLiteral("2E:8B:F2:00:1A:0C\n"));
    // Byte 19 of the recorded request is read as the request id.
    QCOMPARE(quint8(m_requests.last().at(19)), quint8(1)); // a fresh program starts at id 1
}

void TestSnmpTool::setSendsTypeAndValue()
{
    const Outcome o = runTool({QStringLiteral("set"), kDevice, QStringLiteral("mossgate"), QStringLiteral("14"),
                               QStringLiteral("64"), QStringLiteral("10.20.30.40"), QStringLiteral("--local"),
                               kStation, QStringLiteral("--port"), QString::number(kPort)});
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.out, QStringLiteral("10.20.30.40\n"));
    // The last six bytes are 0x40 (the type 64), then 0x04, then 0x0a 0x14 0x1e 0x28, which are
    // 10, 20, 30 and 40 in order.
    QCOMPARE(m_requests.last().right(6), QByteArray::fromHex("40040a141e28"));
}

void TestSnmpTool::noAnswer()
{
    const Outcome o = runTool({QStringLiteral("--local"), kStation, QStringLiteral("--port"), QString::number(kPort),
                               QStringLiteral("get"), kDevice, QStringLiteral("wrongcom"), QStringLiteral("15")});
    // The device ignores the wrongcom request, so the tool waits in vain: exit 1, nothing on
    // standard output, a single line on standard error.
    QCOMPARE(o.exitCode, 1);
    QCOMPARE(o.out, QString());
    QCOMPARE(o.err, QStringLiteral("no answer\n"));
}

void TestSnmpTool::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("nothing") << QStringList();
    QTest::newRow("unknown verb") << QStringList{"walk", "127.0.3.2", "mossgate", "1"};
    QTest::newRow("get missing parameter") << QStringList{"get", "127.0.3.2", "mossgate"};
    // 128 is refused as a usage error, just like a missing parameter, so the accepted range ends
    // at 127.
    QTest::newRow("parameter above 127") << QStringList{"get", "127.0.3.2", "mossgate", "128"};
    QTest::newRow("set with bad type") << QStringList{"set", "127.0.3.2", "wrenfold", "1", "2", "5"};
    QTest::newRow("port not a number") << QStringList{"--port", "x", "get", "127.0.3.2", "mossgate", "1"};
    QTest::newRow("unknown option") << QStringList{"--verbose", "get", "127.0.3.2", "mossgate", "1"};
    // A hexadecimal last octet makes the --local value invalid; the tool must reject it rather
    // than read it loosely.
    QTest::newRow("local not an address") << QStringList{"--local", "127.0.50.0x1f", "get", "127.0.3.2", "mossgate", "1"};
    // A leading blank is not trimmed away; it makes the parameter invalid.
    QTest::newRow("parameter with a blank") << QStringList{"get", "127.0.3.2", "mossgate", " 1"};
}

void TestSnmpTool::usageErrors()
{
    QFETCH(QStringList, arguments);
    // No row may put a datagram on the wire, so the count taken here must still hold after the
    // run.
    const qsizetype before = m_requests.size();
    const Outcome o = runTool(arguments);
    QCOMPARE(o.exitCode, 2);
    QVERIFY(o.err.contains(QStringLiteral("Usage:")));
    QCOMPARE(m_requests.size(), before);
}

// A request that never left is not silence: the tool names the reason. A value it refuses is the
// caller's mistake (2); a local address or port it cannot use is this machine's trouble (1).
void TestSnmpTool::saysWhyNothingWasSent_data()
{
    const QString port = QString::number(kPort);
    // A loopback address the tool can bind, so only the row that occupies its port fails on the
    // local side.
    const QString local = QStringLiteral("127.0.50.31");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("squatLocalPort");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason"); // part of the one line on standard error

    QTest::newRow("host in shorthand") << QStringList{"--local", local, "--port", port, "get", "127.3.2",
                                                      "mossgate", "15"}
                                       << false << 2 << QStringLiteral("\"127.3.2\" is not an IPv4 address");
    QTest::newRow("host in hexadecimal") << QStringList{"--local", local, "--port", port, "get", "0x7f.0.3.2",
                                                        "mossgate", "15"}
                                         << false << 2 << QStringLiteral("\"0x7f.0.3.2\" is not an IPv4 address");
    QTest::newRow("probe of a host in shorthand")
        << QStringList{"--local", local, "--port", port, "--database", "/nonexistent/nms.ini", "probe", "127.3.2",
                       "mossgate"}
        << false << 2 << QStringLiteral("\"127.3.2\" is not an IPv4 address");
    QTest::newRow("address value") << QStringList{"--local", local, "--port", port, "set", kDevice, "wrenfold",
                                                  "14", "64", "10.20.30"}
                                   << false << 2 << QStringLiteral("\"10.20.30\" is not an IPv4 address");
    QTest::newRow("number value") << QStringList{"--local", local, "--port", port, "set", kDevice, "wrenfold", "2",
                                                 "66", "twelve"}
                                  << false << 2 << QStringLiteral("\"twelve\" is not a whole number");
    QTest::newRow("value too long") << QStringList{"--local", local, "--port", port, "set", kDevice, "wrenfold",
                                                   "38", "4", QString(90, u'v')}
                                    << false << 2 << QStringLiteral("longer than one request can carry");
    // No interface here carries this address, so binding it fails; the row expects exit 1 and a
    // reason that names the address.
    QTest::newRow("local not of this machine") << QStringList{"--local", "203.0.113.9", "--port", port, "get",
                                                              kDevice, "mossgate", "15"}
                                               << false << 1 << QStringLiteral("203.0.113.9");
    QTest::newRow("local port in use") << QStringList{"--local", local, "--port", port, "get", kDevice, "mossgate",
                                                      "15"}
                                       << true << 1 << QStringLiteral("local port 2979 on 127.0.50.31 is in use");
}

void TestSnmpTool::saysWhyNothingWasSent()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, squatLocalPort);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    // Left unbound unless the row asks for it; it is destroyed when the function returns, which
    // frees the port for the next row.
    QUdpSocket squatter;
    if (squatLocalPort)
        QVERIFY(squatter.bind(QHostAddress(QStringLiteral("127.0.50.31")), 2979));
    const qsizetype before = m_requests.size();
    const Outcome o = runTool(arguments);
    QCOMPARE(o.exitCode, exitCode);
    QCOMPARE(o.out, QString());
    QVERIFY2(o.err.contains(reason), qPrintable(o.err));
    QVERIFY2(!o.err.contains(QStringLiteral("no answer")), qPrintable(o.err));
    // Exactly one newline: the reason is a single line, with no usage text or second message after
    // it.
    QCOMPARE(o.err.count(u'\n'), 1);
    // Waits 50 ms so that a datagram still in flight would reach the handler and change the count.
    QTest::qWait(50);
    QCOMPARE(m_requests.size(), before);
}

QTEST_GUILESS_MAIN(TestSnmpTool)
#include "tst_snmptool.moc"
