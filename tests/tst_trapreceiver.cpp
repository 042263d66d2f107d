// The trap receiver against net-snmp's own snmptrap and snmpinform, hostile datagrams, and the
// two ways a bind fails. Addresses 127.0.100.x, trap ports 19164-19166.
#include "fleet/trapreceiver.h"

#include "snmp/snmpcodec.h"
#include "store/elementrecord.h"
#include "store/inistore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <thread>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The receiver listens on kStation in most tests. kDecoder and kEncoder are the addresses init()
// stores for TX-HILLTOP and STUDIO. kBusyPort is kept apart from kPort, so the port occupied in
// portInUse is never one the other tests listen on.
constexpr char kStation[] = "127.0.100.1";
constexpr quint16 kPort = 19164;
constexpr quint16 kBusyPort = 19165;
constexpr char kDecoder[] = "127.0.100.21";
constexpr char kEncoder[] = "127.0.100.22";

// Returns the SHA-256 of the whole file, or an empty array when it cannot be opened. netSnmpTraps
// compares it before and after a trap to show the INI file is unchanged byte for byte.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Runs one of net-snmp's tools while the receiver's event loop keeps turning; its exit code.
int runNetSnmp(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return -1;
    // Polling with qWait instead of waitForFinished lets the receiver, which lives in this same
    // thread, read the datagram and answer an inform while the tool runs; snmpinform blocks on
    // that answer. A tool that fails to start, crashes or is still running after 10 s yields -1,
    // so a comparison with 0 fails on any of them.
    QDeadlineTimer deadline(10000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(5);
    return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
               ? process.exitCode()
               : -1;
}

// CAP_NET_BIND_SERVICE out of the effective set for as long as it lives, so that even root gets
// the "permission denied" an ordinary user gets for a port below 1024.
class WithoutBindCapability
{
public:
    WithoutBindCapability()
    {
        // Version 3 of the capability interface takes two data words, for capabilities 0-31 and
        // 32-63, and a pid of 0 means the calling thread. If the read fails, m_ok stays false and
        // the destructor writes nothing back.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (syscall(SYS_capget, &header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // Dividing by 32 picks the word and the remainder picks the bit. Only the effective set is
        // cleared; the permitted set keeps the capability, so the destructor can raise it again.
        reduced[CAP_NET_BIND_SERVICE / 32].effective &= ~(1u << (CAP_NET_BIND_SERVICE % 32));
        m_ok = syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutBindCapability()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (m_ok)
            syscall(SYS_capset, &header, m_saved);
    }
    bool ok() const { return m_ok; }

private:
    __user_cap_data_struct m_saved[2] = {};
    bool m_ok = false;
};

// Returns the lowest port an unprivileged bind may use, read from the kernel's sysctl. It is 1024
// when the file cannot be read, and 0 when its text is no number, which makes permissionDenied
// skip.
int unprivilegedPortStart()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    if (!file.open(QIODevice::ReadOnly))
        return 1024;
    return file.readAll().trimmed().toInt();
}

} // namespace

// Each test function runs between init() and cleanup(), so every one starts with a freshly written
// four-section INI file, a receiver that is not yet listening and a spy that has seen no trap.
// m_dir lasts for the whole run.
class TestTrapReceiver : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void netSnmpTraps_data();
    void netSnmpTraps();
    void hostileDatagramsDropped_data();
    void hostileDatagramsDropped();
    void portInUse();
    void permissionDenied();
    void newRecordsFoundWithoutRestart();
    void trickleNeverStopsTheReading();
    void movedFromItsOwnTrap();

private:
    QTemporaryDir m_dir;
    QString m_ini;
    std::unique_ptr<fleet::TrapReceiver> m_receiver;
    std::unique_ptr<QSignalSpy> m_events;
};

void TestTrapReceiver::init()
{
    QVERIFY(m_dir.isValid());
    m_ini = m_dir.filePath(QStringLiteral("nms.ini"));
    // The directory outlives each test, so the previous test's file is removed first. Otherwise
    // records it added, such as RELAY, would remain and the count of four sections checked in
    // netSnmpTraps would fail.
    QFile::remove(m_ini);
    // Section names are MACs without separators: 2E8BF2006415 is expected back as
    // [2E:8B:F2:00:64:15] in the element text.
    const struct
    {
        const char *section, *name, *address;
    } records[] = {{"2E8BF2006415", "TX-HILLTOP", kDecoder},
                   {"2E8BF2006416", "STUDIO", kEncoder},
                   // Stored with a leading zero: still the sender 127.0.100.24, as every reader takes it.
                   {"2E8BF2006418", "RELAY-Z", "127.0.100.024"},
                   // Not an element: its address names no sender.
                   {"Station settings", "SETTINGS", "127.0.100.96"}};
    for (const auto &r : records) {
        QVERIFY(store::WriteToINI(r.section, store::key::name, r.name, m_ini).ok);
        QVERIFY(store::WriteToINI(r.section, store::key::snmpip, r.address, m_ini).ok);
    }
    m_receiver = std::make_unique<fleet::TrapReceiver>(m_ini);
    // The spy is attached before any test calls listen(), so every trapReceived emission is
    // recorded, with the TrapEvent as its first argument.
    m_events = std::make_unique<QSignalSpy>(m_receiver.get(), &fleet::TrapReceiver::trapReceived);
}

void TestTrapReceiver::cleanup()
{
    // The spy goes first because it watches the receiver. Destroying the receiver then gives the
    // next test a receiver with zeroed counters that can listen on the same port.
    m_events.reset();
    m_receiver.reset();
}

void TestTrapReceiver::netSnmpTraps_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("trap"); // after the community and the receiver's address
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("mac"); // whose count grows; empty for none
    // version and kind are the exact strings expected in the TrapEvent. bindings holds each
    // variable binding as the receiver renders it, one string each.
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("bindings");

    // An enterprise OID under the device family's private enterprise number, the value ber.h names
    // kEnterprise.
    const QString ours = QStringLiteral("1.3.6.1.4.1.1507919.1");
    const QString fromDecoder = QStringLiteral("--clientaddr=") + QString::fromLatin1(kDecoder);
    // Positional snmptrap -v1 arguments: enterprise, agent address, generic trap 6
    // (enterpriseSpecific), specific trap 1 and an empty uptime, then one binding as OID, type
    // letter and value. Type u comes back as Gauge32, and sub-identifier 32 under the enterprise
    // comes back as parameter 32.
    QTest::newRow("v1, element by agent address")
        << "snmptrap" << QStringList{"-v1"} << QStringList{ours, kDecoder, "6", "1", "", ours + ".32.0", "u", "2"}
        << "TX-HILLTOP [2E:8B:F2:00:64:15]" << "2E:8B:F2:00:64:15" << "v1 trap" << "enterpriseSpecific 1"
        << QStringList{"parameter 32 (audio routing (silence-detector mode)) = Gauge32 2"};
    // For v2c the first argument is the uptime, left empty, followed by the standard linkDown trap
    // OID. --clientaddr sets the tool's source to kEncoder, which is how this row finds STUDIO.
    QTest::newRow("v2c, element by source address")
        << "snmptrap" << QStringList{"-v2c", "--clientaddr=" + QString::fromLatin1(kEncoder)}
        << QStringList{"", "1.3.6.1.6.3.1.1.5.3", "1.3.6.1.2.1.2.2.1.1.1", "i", "1"}
        << "STUDIO [2E:8B:F2:00:64:16]" << "2E:8B:F2:00:64:16" << "v2c trap" << "linkDown"
        << QStringList{"ifIndex.1 = INTEGER 1"};
    // snmpinform exits 0 only once the receiver has acknowledged it.
    QTest::newRow("v2c inform, acknowledged")
        << "snmpinform" << QStringList{"-v2c", "-r", "0", "-t", "3", fromDecoder}
        << QStringList{"", ours + ".0.5", ours + ".35.0", "s", "TX\nHILLTOP"}
        << "TX-HILLTOP [2E:8B:F2:00:64:15]" << "2E:8B:F2:00:64:15" << "v2c inform" << "enterpriseSpecific 5"
        << QStringList{"parameter 35 (device name) = STRING \"TX\\x0AHILLTOP\""};
    // The agent address is in no record, so the row expects an empty MAC and one unknown sender.
    QTest::newRow("v1, agent address unknown")
        << "snmptrap" << QStringList{"-v1"} << QStringList{ours, "127.0.100.99", "0", "0", ""}
        << "unknown sender 127.0.100.99" << "" << "v1 trap" << "coldStart" << QStringList{};
    // The record's address is the agent's; a v1 trap that names another speaks for that one.
    QTest::newRow("v1 from a known source naming an unknown agent")
        << "snmptrap" << QStringList{"-v1", fromDecoder} << QStringList{ours, "127.0.100.98", "0", "0", ""}
        << "unknown sender 127.0.100.98" << "" << "v1 trap" << "coldStart" << QStringList{};
    // An agent address of 0.0.0.0 names no one: the source does.
    QTest::newRow("v1 with agent 0.0.0.0, known source")
        << "snmptrap" << QStringList{"-v1", fromDecoder} << QStringList{ours, "0.0.0.0", "4", "0", ""}
        << "TX-HILLTOP [2E:8B:F2:00:64:15]" << "2E:8B:F2:00:64:15" << "v1 trap" << "authenticationFailure"
        << QStringList{};
    QTest::newRow("v2c from an address stored with a leading zero")
        << "snmptrap" << QStringList{"-v2c", "--clientaddr=127.0.100.24"} << QStringList{"", "1.3.6.1.6.3.1.1.5.1"}
        << "RELAY-Z [2E:8B:F2:00:64:18]" << "2E:8B:F2:00:64:18" << "v2c trap" << "coldStart" << QStringList{};
    QTest::newRow("v2c from the address of a section that is no element")
        << "snmptrap" << QStringList{"-v2c", "--clientaddr=127.0.100.96"} << QStringList{"", "1.3.6.1.6.3.1.1.5.1"}
        << "unknown sender 127.0.100.96" << "" << "v2c trap" << "coldStart" << QStringList{};
    QTest::newRow("v2c, source unknown")
        << "snmptrap" << QStringList{"-v2c", "--clientaddr=127.0.100.97"} << QStringList{"", "1.3.6.1.6.3.1.1.5.1"}
        << "unknown sender 127.0.100.97" << "" << "v2c trap" << "coldStart" << QStringList{};
}

void TestTrapReceiver::netSnmpTraps()
{
    QFETCH(QString, program);
    QFETCH(QStringList, options);
    QFETCH(QStringList, trap);
    QFETCH(QString, element);
    QFETCH(QString, mac);
    QFETCH(QString, version);
    QFETCH(QString, kind);
    QFETCH(QStringList, bindings);

    QVERIFY2(m_receiver->listen(QString::fromLatin1(kStation), kPort), qPrintable(m_receiver->failure()));
    const QByteArray before = fileHash(m_ini);
    // The community a tool sends is shown, never checked: a wrong one is reported all the same.
    const QStringList arguments = options + QStringList{"-c", "notours!", QStringLiteral("%1:%2").arg(kStation).arg(kPort)} + trap;
    QCOMPARE(runNetSnmp(program, arguments), 0);
    QTRY_COMPARE(m_events->size(), 1);

    const auto event = m_events->at(0).at(0).value<fleet::TrapEvent>();
    QCOMPARE(event.elementText(), element);
    QCOMPARE(event.version, version);
    QCOMPARE(event.kind, kind);
    QCOMPARE(event.bindings, bindings);
    QCOMPARE(event.community, QStringLiteral("\"notours!\""));
    // The community comes back quoted. The source must be a loopback address even in rows without
    // --clientaddr.
    QVERIFY(event.source.startsWith(QStringLiteral("127.0.")));
    QVERIFY(event.summary().startsWith(kind + QStringLiteral(" from ") + element));
    // Every detail and summary must be a single line; the inform row's embedded newline puts this
    // to the test.
    for (const QString &line : event.details() + QStringList{event.summary()})
        QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')), qPrintable(line));

    const auto &counters = m_receiver->counters();
    QCOMPARE(counters.traps, quint64(1));
    QCOMPARE(counters.dropped, quint64(0));
    // Rows with an empty mac column are the unknown-sender rows, and only the inform row is
    // expected to count an acknowledgement.
    QCOMPARE(counters.unknownSenders, quint64(mac.isEmpty() ? 1 : 0));
    QCOMPARE(counters.informsAcknowledged, quint64(version == QLatin1String("v2c inform") ? 1 : 0));
    // Only the element the row names gets a trap counted against its MAC; the other of these two
    // stays at zero.
    for (const QString &s : {QStringLiteral("2E:8B:F2:00:64:15"), QStringLiteral("2E:8B:F2:00:64:16")})
        QCOMPARE(m_receiver->trapsFor(s), quint64(s == mac ? 1 : 0));
    // A trap never writes the database, known sender or not.
    QCOMPARE(fileHash(m_ini), before);
    QCOMPARE(store::LoadIniSectionsArray(m_ini).size(), 4);
}

void TestTrapReceiver::hostileDatagramsDropped_data()
{
    QTest::addColumn<QByteArray>("datagram");
    const QByteArray coldStart = QByteArray::fromHex(
        "302b02010004086d6f737367617465a41c06092b06010401dc844f0140047f006415020100020100430100" "3000");
    QTest::newRow("empty") << QByteArray();
    // Cutting the last three bytes leaves the declared lengths longer than the data.
    QTest::newRow("truncated") << coldStart.left(coldStart.size() - 3);
    QTest::newRow("indefinite length") << QByteArray::fromHex("3080020100");
    // A well-formed SNMP request rather than a trap.
    const auto request = snmp::buildGetRequest("mossgate", 15, 1).value();
    QTest::newRow("a GetRequest") << QByteArray(reinterpret_cast<const char *>(request.data()), qsizetype(request.size()));
    // A valid trap followed by 9000 zero bytes: the trailing data must make it dropped too.
    QTest::newRow("oversized") << coldStart + QByteArray(9000, '\0');
    QTest::newRow("text") << QByteArray("GetDel");
}

void TestTrapReceiver::hostileDatagramsDropped()
{
    QFETCH(QByteArray, datagram);
    QVERIFY2(m_receiver->listen(QString::fromLatin1(kStation), kPort), qPrintable(m_receiver->failure()));
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress(QString::fromLatin1(kDecoder)), 0));
    const QHostAddress station(QString::fromLatin1(kStation));
    // Fifty copies of the row's datagram go out from kDecoder, and every write must be taken
    // whole.
    for (int i = 0; i < 50; ++i)
        QCOMPARE(sender.writeDatagram(datagram, station, kPort), qint64(datagram.size()));
    // A good trap behind them still gets through, and is the only event.
    const QByteArray coldStart = QByteArray::fromHex(
        "302b02010004086d6f737367617465a41c06092b06010401dc844f0140047f006415020100020100430100" "3000");
    sender.writeDatagram(coldStart, station, kPort);
    // All 51 datagrams are read: the 50 hostile ones are dropped without an event, and the good
    // one, sent last, yields the single event.
    QTRY_COMPARE(m_receiver->counters().received, quint64(51));
    QCOMPARE(m_receiver->counters().dropped, quint64(50));
    QCOMPARE(m_events->size(), 1);
    QCOMPARE(m_events->at(0).at(0).value<fleet::TrapEvent>().elementText(),
             QStringLiteral("TX-HILLTOP [2E:8B:F2:00:64:15]"));
    QVERIFY(m_receiver->statusText().contains(QStringLiteral("50 dropped")));
}

void TestTrapReceiver::portInUse()
{
    QUdpSocket occupier;
    // DontShareAddress makes the occupier's bind exclusive, so the receiver's bind on the same
    // address and port is refused as already in use.
    QVERIFY(occupier.bind(QHostAddress(QString::fromLatin1(kStation)), kBusyPort, QAbstractSocket::DontShareAddress));
    QSignalSpy failed(m_receiver.get(), &fleet::TrapReceiver::listenFailed);
    QVERIFY(!m_receiver->listen(QString::fromLatin1(kStation), kBusyPort));
    const QString expected = QStringLiteral("Traps: cannot listen on %1: address already in use").arg(kBusyPort);
    // The same text must come from failure(), appear in statusText() and travel with the single
    // listenFailed signal.
    QCOMPARE(m_receiver->failure(), expected);
    QCOMPARE(m_receiver->statusText(), expected);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].toString(), expected);
    QVERIFY(!m_receiver->isListening());
    // Said once: nothing retries behind the operator's back.
    QTest::qWait(100);
    QCOMPARE(failed.size(), 1);
    // The occupier still gets its own datagrams: the receiver did not share the port.
    QUdpSocket sender;
    sender.writeDatagram("x", QHostAddress(QString::fromLatin1(kStation)), kBusyPort);
    QTRY_VERIFY(occupier.hasPendingDatagrams());
}

void TestTrapReceiver::permissionDenied()
{
    if (unprivilegedPortStart() <= 162)
        QSKIP("net.ipv4.ip_unprivileged_port_start lets everyone bind 162 here: no refusal to see");
    // The capability is restored when the function ends, before cleanup() runs. Without the drop,
    // a test run as root would bind 162 and see no error.
    WithoutBindCapability dropped;
    if (!dropped.ok())
        QSKIP("cannot drop CAP_NET_BIND_SERVICE in this process");
    QSignalSpy failed(m_receiver.get(), &fleet::TrapReceiver::listenFailed);
    QVERIFY(!m_receiver->listen(QString::fromLatin1(kStation), 162));
    QCOMPARE(m_receiver->failure(), QStringLiteral("Traps: cannot listen on 162: permission denied"));
    QCOMPARE(failed.size(), 1);
}

void TestTrapReceiver::newRecordsFoundWithoutRestart()
{
    QVERIFY2(m_receiver->listen(QString::fromLatin1(kStation), kPort), qPrintable(m_receiver->failure()));
    const QByteArray fromUnknown = QByteArray::fromHex(
        "302b02010004086d6f737367617465a41c06092b06010401dc844f0140047f006417020100020100430100" "3000");
    QUdpSocket sender;
    sender.writeDatagram(fromUnknown, QHostAddress(QString::fromLatin1(kStation)), kPort);
    QTRY_COMPARE(m_events->size(), 1);
    QCOMPARE(m_events->at(0).at(0).value<fleet::TrapEvent>().elementText(),
             QStringLiteral("unknown sender 127.0.100.23"));

    // Enrolled meanwhile (another window, a hand edit): the next trap finds it.
    QTest::qWait(20); // a modification time the index can tell apart
    // Written through the store while the receiver stays alive, so finding RELAY on the second
    // trap shows the receiver rereads the file after construction.
    QVERIFY(store::WriteToINI("2E8BF2006417", store::key::name, "RELAY", m_ini).ok);
    QVERIFY(store::WriteToINI("2E8BF2006417", store::key::snmpip, "127.0.100.23", m_ini).ok);
    sender.writeDatagram(fromUnknown, QHostAddress(QString::fromLatin1(kStation)), kPort);
    QTRY_COMPARE(m_events->size(), 2);
    QCOMPARE(m_events->at(1).at(0).value<fleet::TrapEvent>().elementText(),
             QStringLiteral("RELAY [2E:8B:F2:00:64:17]"));
}

// A steady trickle from many senders, the socket often found empty between traps: every trap is
// read and counted for its element, none left behind in the socket.
void TestTrapReceiver::trickleNeverStopsTheReading()
{
    QVERIFY2(m_receiver->listen(QString::fromLatin1(kStation), kPort), qPrintable(m_receiver->failure()));
    // 2000 sends 100 µs apart, spread round robin over 50 sockets. Send i leaves from
    // 127.0.100.(150 + i % 50), so i = 51 leaves from .151 and each source sends 40.
    constexpr int kCount = 2000;
    const QByteArray coldStart = QByteArray::fromHex(
        "302b02010004086d6f737367617465a41c06092b06010401dc844f0140047f006415020100020100430100" "3000");
    // From many senders, as a fleet's traps come.
    std::thread sender([coldStart] {
        std::vector<int> sockets;
        for (int i = 0; i < 50; ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, qPrintable(QStringLiteral("127.0.100.%1").arg(150 + i)), &local.sin_addr);
            ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
            sockets.push_back(fd);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        inet_pton(AF_INET, kStation, &to.sin_addr);
        for (int i = 0; i < kCount; ++i) {
            ::sendto(sockets[i % sockets.size()], coldStart.constData(), size_t(coldStart.size()), 0,
                     reinterpret_cast<sockaddr *>(&to), sizeof to);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        for (const int fd : sockets)
            ::close(fd);
    });
    // Turned by hand, as the window does while it reads a large database. The socket's buffer
    // holds every trap, so a slow machine delays them but loses none.
    QDeadlineTimer deadline(20000);
    // The loop stops at 2000 received or after 20 s, and each processEvents call handles events
    // for at most 10 ms.
    while (m_receiver->counters().received < quint64(kCount) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    // The join comes before the checks because a failing QCOMPARE returns from the function, and
    // destroying a joinable std::thread terminates the program.
    sender.join();
    QCOMPARE(m_receiver->counters().received, quint64(kCount));
    QCOMPARE(m_receiver->counters().traps, quint64(kCount));
    // None of the 50 sources is in a record, yet every trap counts for 2E:8B:F2:00:64:15, so here
    // the element is found from the trap's own content.
    QCOMPARE(m_receiver->trapsFor(QStringLiteral("2E:8B:F2:00:64:15")), quint64(kCount));
}

// The operator picks another interface while a trap is being shown: the receiver moves from
// inside its own delivery, and goes on receiving on the new address.
void TestTrapReceiver::movedFromItsOwnTrap()
{
    QVERIFY2(m_receiver->listen(QString::fromLatin1(kStation), kPort), qPrintable(m_receiver->failure()));
    const QString moved = QStringLiteral("127.0.100.2");
    // The slot calls listen() from within the trapReceived emission. The address check limits that
    // to the first trap, so traps on the new address do not trigger another listen.
    connect(m_receiver.get(), &fleet::TrapReceiver::trapReceived, this, [&] {
        if (m_receiver->address() != moved)
            QVERIFY(m_receiver->listen(moved, kPort));
    });
    const QByteArray coldStart = QByteArray::fromHex(
        "302b02010004086d6f737367617465a41c06092b06010401dc844f0140047f006415020100020100430100" "3000");
    QUdpSocket sender;
    // Both datagrams are written back to back, before the event loop runs.
    sender.writeDatagram(coldStart, QHostAddress(QString::fromLatin1(kStation)), kPort);
    sender.writeDatagram(coldStart, QHostAddress(QString::fromLatin1(kStation)), kPort);
    QTRY_COMPARE(m_events->size(), 1);
    QCOMPARE(m_receiver->address(), moved);
    // A trap sent to the new address must produce the second event.
    sender.writeDatagram(coldStart, QHostAddress(moved), kPort);
    QTRY_COMPARE(m_events->size(), 2);
    // The old address is let go at once: another program may take it.
    QUdpSocket taker;
    // An exclusive bind on the old address and port succeeds only once the receiver's former
    // socket is closed.
    QVERIFY(taker.bind(QHostAddress(QString::fromLatin1(kStation)), kPort, QAbstractSocket::DontShareAddress));
}

QTEST_GUILESS_MAIN(TestTrapReceiver)
#include "tst_trapreceiver.moc"
