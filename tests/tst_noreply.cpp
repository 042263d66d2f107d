// Replies, or their absence, told in so many words: the statistics window's line under its rows,
// the name of the program that holds the station's port, and the window's own Close button.
#include "stationfixture.h"

#include "diagnostics/frmadjust.h"
#include "diagnostics/frmstatistics.h"
#include "platform/portholder.h"
#include "platform/timing.h"
#include "snmp/snmpengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

namespace {

// All three addresses are on the loopback range; the fixture's simulator gets a device only at
// kDevice, so a query to kNobody goes unanswered.
const QString kStation = QStringLiteral("127.0.92.1");
const QString kDevice = QStringLiteral("127.0.92.10");
const QString kNobody = QStringLiteral("127.0.92.50");
constexpr quint16 kDeviceSnmpPort = 16193;
const QString kMac = QStringLiteral("2E:8B:F2:92:00:01");

// Reads this process's name from /proc, with the trailing newline trimmed; it returns empty if the
// file can't be opened. It is needed because the port-taken row has this very test process bind
// the station's port, so the expected holder is ourselves.
QString ownName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}

} // namespace

class TestNoReply : public QObject
{
    Q_OBJECT
private slots:
    // Shortens the program's waits for all the tests; adjustLine computes its own waits through
    // the same scaledInterval, so the two stay in step.
    void initTestCase() { platform::setIntervalDivisor(5); }
    void init()
    {
        // A new fixture for each test, and cleanup drops it, so records written by one test never
        // reach the next.
        m_fx = std::make_unique<StationFixture>(kStation, kDeviceSnmpPort);
        QVERIFY(m_fx->isValid());
        m_fx->selectElement(kMac, store::Role::Decoder);
        // The simulated decoder that answers at kDevice; the error text is shown only when no
        // device is returned.
        const auto added = m_fx->simulator().addDevice(QStringLiteral("decoder@%1,name=HILLTOP").arg(kDevice));
        QVERIFY2(added.device, qPrintable(added.error));
    }
    void cleanup() { m_fx.reset(); }

    void statisticsLine_data();
    void statisticsLine();
    void lineGoesWhenAnswersCome();
    void closeButton();
    void portHolderFromTables_data();
    void portHolderFromTables();
    void adjustLine_data();
    void adjustLine();

private:
    std::unique_ptr<StationFixture> m_fx;
};

void TestNoReply::statisticsLine_data()
{
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("community");
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<QString>("line"); // empty: no line
    QTest::newRow("answered") << kDevice << "mossgate" << false << "";
    QTest::newRow("nothing at the address") << kNobody << "mossgate" << false << "no reply from 127.0.92.50";
    QTest::newRow("wrong community, which the device ignores")
        << kDevice << "wrongone" << false << "no reply from 127.0.92.10";
    QTest::newRow("no address stored") << "" << "mossgate" << false
                                       << "no reply: no management address is stored for this element";
    // The expected text hardcodes 2979, while the test binds SnmpEngine::kLocalPort, so this row
    // passes only while that constant is 2979.
    QTest::newRow("station's port held by another program")
        << kDevice << "mossgate" << true
        << QStringLiteral("The station cannot use UDP port 2979 on 127.0.92.1: it is held by %1 (process %2).")
               .arg(ownName())
               .arg(QCoreApplication::applicationPid());
}

void TestNoReply::statisticsLine()
{
    QFETCH(QString, agent);
    QFETCH(QString, community);
    QFETCH(bool, portTaken);
    QFETCH(QString, line);
    QVERIFY(m_fx->writeRecord({{"name", "HILLTOP"}, {"snmpip", agent}, {"snmpro", community}, {"role", "2"}}));
    // The socket lives until the function returns, so it still holds the port through Refresh.
    // DontShareAddress keeps the station from binding the same address and port beside it.
    QUdpSocket squatter; // another program on the station's own port
    if (portTaken)
        QVERIFY(squatter.bind(QHostAddress(kStation), snmp::SnmpEngine::kLocalPort, QAbstractSocket::DontShareAddress));
    diagnostics::frmStatistics w(m_fx->station());
    w.show();
    // The label is read straight after Refresh with no wait, so Refresh must have settled the
    // no-reply line by the time it returns.
    w.Refresh();
    auto *label = w.findChild<QLabel *>(QStringLiteral("lblNoReply"));
    QVERIFY(label);
    QCOMPARE(label->text(), line);
    // isVisible is true only for a shown window, which is why w.show() comes before Refresh.
    QCOMPARE(label->isVisible(), !line.isEmpty());
    // The rows keep the design's per-counter word either way.
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lblMACTxOK"))->text() == QLatin1String("ERROR"), !line.isEmpty());
}

void TestNoReply::lineGoesWhenAnswersCome()
{
    QVERIFY(m_fx->writeRecord({{"snmpip", kNobody}, {"snmpro", "mossgate"}, {"role", "2"}}));
    diagnostics::frmStatistics w(m_fx->station());
    w.show();
    w.Refresh();
    auto *label = w.findChild<QLabel *>(QStringLiteral("lblNoReply"));
    QCOMPARE(label->text(), QStringLiteral("no reply from 127.0.92.50"));
    // Same window and same label object: pointing the record at the answering device must clear
    // both the text and the visibility on the next Refresh.
    QVERIFY(m_fx->writeRecord({{"snmpip", kDevice}, {"snmpro", "mossgate"}, {"role", "2"}}));
    w.Refresh();
    QVERIFY(label->isHidden());
    QCOMPARE(label->text(), QString());
}

void TestNoReply::closeButton()
{
    QVERIFY(m_fx->writeRecord({{"snmpip", kDevice}, {"snmpro", "mossgate"}, {"role", "2"}}));
    diagnostics::frmStatistics w(m_fx->station());
    w.show();
    auto *close = w.findChild<QPushButton *>(QStringLiteral("cmdClose"));
    QVERIFY(close);
    QCOMPARE(close->text(), QStringLiteral("&Close"));
    // Close must end the dialog through reject, exactly once, and hide it.
    QSignalSpy rejected(&w, &QDialog::rejected);
    close->click();
    QCOMPARE(rejected.size(), 1);
    QVERIFY(!w.isVisible());
}

// The tables of a made-up /proc: who holds a port is found by the socket's inode.
void TestNoReply::portHolderFromTables_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("holder");
    QTest::newRow("bound to the address") << "127.0.92.1" << 2979 << "snmpd (process 812)";
    QTest::newRow("bound to every address") << "127.0.92.7" << 2978 << "chronyd (process 77)";
    QTest::newRow("same port, other address") << "127.0.92.2" << 2979 << "";
    QTest::newRow("free port") << "127.0.92.1" << 161 << "";
    QTest::newRow("IPv6 socket on the port") << "127.0.92.1" << 5353 << "avahi (process 903)";
    QTest::newRow("socket of a process we cannot see") << "127.0.92.1" << 2000 << "";
}

void TestNoReply::portHolderFromTables()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, holder);
    QTemporaryDir proc;
    QVERIFY(proc.isValid());
    // Creates the parent directories first, so paths such as "812/comm" can be written into the
    // empty temporary tree.
    const auto write = [&](const QString &path, const QByteArray &text) {
        QVERIFY(QDir().mkpath(QFileInfo(proc.filePath(path)).path()));
        QFile f(proc.filePath(path));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // The real tables begin with this header line; in each row the inode (4242, 4343, ...) is the
    // field after uid and timeout.
    const QByteArray header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                              "timeout inode ref pointer drops\n";
    // 127.0.92.1 is 015C007F as the kernel prints it; 2979 is 0BA3, 2978 0BA2, 2000 07D0.
    write("net/udp", header
                         + "  1: 015C007F:0BA3 00000000:0000 07 00000000:00000000 00:00000000 00000000 0 0 4242 2 "
                           "0 0\n"
                           "  2: 00000000:0BA2 00000000:0000 07 00000000:00000000 00:00000000 00000000 0 0 4343 2 "
                           "0 0\n"
                           "  3: 015C007F:07D0 00000000:0000 07 00000000:00000000 00:00000000 00000000 0 0 4444 2 "
                           "0 0\n");
    write("net/udp6", header
                          + "  1: 00000000000000000000000000000000:14E9 00000000000000000000000000000000:0000 07 "
                            "00000000:00000000 00:00000000 00000000 0 0 4545 2 0 0\n");
    write("812/comm", "snmpd\n");
    write("77/comm", "chronyd\n");
    write("903/comm", "avahi\n");
    write("self/comm", "ignored\n");
    QVERIFY(QDir().mkpath(proc.filePath("812/fd")) && QDir().mkpath(proc.filePath("77/fd"))
            && QDir().mkpath(proc.filePath("903/fd")));
    // Each fd entry is a symlink whose target has the kernel's socket:[inode] form. The /dev/null
    // link gives 812 an fd that is not a socket and that the lookup must pass over.
    QVERIFY(QFile::link("socket:[4242]", proc.filePath("812/fd/5")));
    QVERIFY(QFile::link("/dev/null", proc.filePath("812/fd/0")));
    QVERIFY(QFile::link("socket:[4343]", proc.filePath("77/fd/3")));
    QVERIFY(QFile::link("socket:[4545]", proc.filePath("903/fd/9")));
    // The third argument roots the lookup at the temporary tree instead of the real /proc.
    QCOMPARE(platform::udpPortHolder(address, quint16(port), proc.path()), holder);
}

void TestNoReply::adjustLine_data()
{
    // frmAdjust uses the element's "ip" field, not the "snmpip" field that frmStatistics uses, so
    // its no-address message names ip.
    QTest::addColumn<QString>("audio"); // the element's stored "ip"
    QTest::addColumn<QString>("line");  // after the deadline; empty: none
    QTest::newRow("the device answers") << kDevice << "";
    QTest::newRow("nothing at the address") << kNobody << "no reply from 127.0.92.50";
    QTest::newRow("no address stored") << "" << "no reply: no audio address (ip) is stored for this element";
}

void TestNoReply::adjustLine()
{
    QFETCH(QString, audio);
    QFETCH(QString, line);
    QVERIFY(m_fx->writeRecord({{"name", "HILLTOP"}, {"ip", audio}, {"role", "2"}, {"sfn", "1"}}));
    diagnostics::frmAdjust w(m_fx->station());
    QVERIFY(w.start()); // binds the delay port and sends the first query
    w.show();
    auto *label = w.findChild<QLabel *>(QStringLiteral("lblNoReply"));
    QVERIFY(label);
    // Past the deadline (shortened like every interval here), and a second query meanwhile.
    QTest::qWait(platform::scaledInterval(diagnostics::frmAdjust::kNoReplyMs) / 2);
    w.findChild<QPushButton *>(QStringLiteral("cmdRefresh"))->click();
    QTest::qWait(platform::scaledInterval(diagnostics::frmAdjust::kNoReplyMs) + 200);
    QCOMPARE(label->text(), line);
    QCOMPARE(label->isVisible(), !line.isEmpty());
    if (line.isEmpty()) {
        // An answered query must have filled the average-delay field, which reads "-" without one.
        QVERIFY(w.findChild<QLabel *>(QStringLiteral("lblCurrentDelayAVG"))->text() != QLatin1String("-"));
        return;
    }
    // The first reply that does come takes the line away.
    QByteArray reply(61, '\0');
    // The datagram is handed straight to handleDatagram, with no network involved; receiving it
    // must hide the line at once.
    w.handleDatagram(reply);
    QVERIFY(label->isHidden());
}

QTEST_MAIN(TestNoReply)
#include "tst_noreply.moc"
