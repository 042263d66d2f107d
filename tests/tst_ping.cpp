/*
 * Tests ping at three levels: the tables that turn an echo status into text and into a button
 * look, the address check and echo-answer matching in the platform ICMP layer, and the cmdPing
 * button that attachPing wires to a station fixture. The button tests swap the process-wide ICMP
 * operations for FakeIcmp, which records each address and timeout and can hold an echo open until
 * released, so no packet leaves the host. Only realEchoOnLoopback and answeredPingTurnsGreen use a
 * real socket, and both skip when Sockets_Startup fails. init builds a fresh fixture, element
 * record and button for every test, and cleanup destroys the button before the fixture.
 */
#include "diagnostics/diagnostics.h"
#include "diagnostics/pingcontroller.h"
#include "platform/icmp.h"
#include "platform/timing.h"
#include "diagnostics/pinglook.h"
#include "station/station.h"
#include "store/elementrecord.h"

#include "stationfixture.h"

#include <QApplication>
#include <QMutex>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace diagnostics;
using namespace station;

namespace {

// Both station and target are loopback addresses, so even the real echo tests stay on this host.
// init writes kTarget as the element's snmpip, which makes it the address the button pings.
const QString kStation = QStringLiteral("127.0.43.1");
const QString kTarget = QStringLiteral("127.0.43.7");
const QString kMac = QStringLiteral("2E:8B:F2:43:00:01");
constexpr quint16 kDeviceSnmpPort = 16143; // no agent answers here: the ping needs none

// Stands in for the network: records each address handed to it and answers as told, so a test
// can play a silent or far-away target without sending a single packet.
class FakeIcmp
{
public:
    // Construction installs these lambdas as the ICMP operations and keeps the previous set.
    // Destruction puts that set back, so a FakeIcmp must outlive every ping a test starts.
    explicit FakeIcmp(int status = platform::icmpstatus::RequestTimedOut, quint32 roundTrip = 0,
                      bool startup = true)
    {
        platform::IcmpOperations fake;
        // Each call is counted and returns the constructor's flag. A false flag lets
        // noSocketsTellsOperator play a host without usable sockets.
        fake.startup = [this, startup] {
            ++m_startups;
            return startup;
        };
        // The lambdas capture this, so they are valid only while the object lives. Recording takes
        // the mutex because the echo runs off the GUI thread while the test reads addresses() and
        // timeouts().
        fake.pingHost = [this, status, roundTrip](const QString &address, platform::IcmpEchoReply &reply,
                                                  int timeoutMs) {
            {
                QMutexLocker lock(&m_mutex);
                m_addresses.append(address);
                m_timeouts.append(timeoutMs);
            }
            // After hold(), each echo blocks here once its address is already recorded. A test can
            // therefore wait for the address to appear and then inspect the button in the middle
            // of the echo.
            if (m_hold)
                m_release.acquire();
            // The reply is cleared first, so fields not set here come back default instead of
            // keeping what the caller passed in.
            reply = {};
            reply.status = status;
            reply.roundTripTime = roundTrip;
            // The return value and reply.status always agree, so callers may read either one.
            return status;
        };
        fake.cleanup = [this] { ++m_cleanups; };
        m_previous = platform::setIcmpOperations(fake);
    }
    ~FakeIcmp()
    {
        // The permits outnumber the echoes any test here starts. A held echo still blocked when
        // the test ends wakes up before the previous operations are restored.
        m_release.release(100);
        platform::setIcmpOperations(m_previous);
    }
    QStringList addresses()
    {
        QMutexLocker lock(&m_mutex);
        return m_addresses;
    }
    QList<int> timeouts()
    {
        QMutexLocker lock(&m_mutex);
        return m_timeouts;
    }
    // The echo then waits until release(), as a silent target keeps the real one waiting.
    void hold() { m_hold = true; }
    // Each call frees exactly one held echo.
    void release() { m_release.release(); }
    // silentTargetFails compares these two counters to check that every startup was paired with a
    // cleanup.
    int startups() const { return m_startups; }
    int cleanups() const { return m_cleanups; }

private:
    platform::IcmpOperations m_previous;
    QMutex m_mutex;
    QStringList m_addresses;
    QList<int> m_timeouts;
    // The flag is atomic because it is set on the test thread and read inside pingHost on the
    // echo's thread.
    std::atomic<bool> m_hold{false};
    QSemaphore m_release;
    std::atomic<int> m_startups{0};
    std::atomic<int> m_cleanups{0};
};

// The ping look is applied through the Button role of the palette, so that role is where each test
// checks the colour.
QColor background(const QPushButton &button)
{
    return button.palette().color(QPalette::Button);
}

} // namespace

class TestPing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statusText_data();
    void statusText();
    void echoLook_data();
    void echoLook();
    void unusableAddressSendsNothing_data();
    void unusableAddressSendsNothing();
    void echoAnswerMatching_data();
    void echoAnswerMatching();
    void realEchoOnLoopback();

    void buttonStartsReadyToTest();
    void answeredPingTurnsGreen();
    void silentTargetFails();
    void missingAddressTargetsDefault();
    void noElementChangesNothing();
    void invalidStoredAddressFails();
    void noSocketsTellsOperator();
    void windowStaysAliveDuringEcho();
    void answerAboutPreviousElementNotShown();

private:
    bool pinging() const;
    bool clickAndWait();

    std::unique_ptr<StationFixture> m_fx;
    std::unique_ptr<QPushButton> m_cmdPing;
};

void TestPing::initTestCase()
{
    platform::setIntervalDivisor(1);
}

void TestPing::init()
{
    // Each test starts from this fixture. selectElement followed by writeRecord gives the current
    // element a record whose snmpip is kTarget, and tests that need another address overwrite this
    // record before clicking.
    m_fx = std::make_unique<StationFixture>(kStation, kDeviceSnmpPort);
    QVERIFY(m_fx->isValid());
    m_fx->selectElement(kMac, store::Role::Decoder);
    QVERIFY(m_fx->writeRecord({{"name", "TX-HILLTOP"}, {"snmpip", kTarget}}));
    m_cmdPing = std::make_unique<QPushButton>();
    m_cmdPing->setObjectName(QStringLiteral("cmdPing"));
    // attachPing creates the PingController that pinging() later finds as a child of this button.
    diagnostics::attachPing(m_fx->station(), m_cmdPing.get());
    m_cmdPing->show();
}

void TestPing::cleanup()
{
    // The button goes first, taking its PingController child with it, so the controller never
    // outlives the station it was attached to.
    m_cmdPing.reset();
    m_fx.reset();
}

bool TestPing::pinging() const
{
    // The result of findChild is dereferenced directly, so every test relies on attachPing having
    // created a controller.
    return m_cmdPing->findChild<diagnostics::PingController *>()->isPinging();
}

// Clicks cmdPing and waits until the echo is over.
bool TestPing::clickAndWait()
{
    m_cmdPing->click();
    // Returns false if isPinging is still true after 5 s, and callers wrap the call in QVERIFY. If
    // the click starts no echo at all, it returns true at once.
    return QTest::qWaitFor([&] { return !pinging(); }, 5000);
}

void TestPing::statusText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    // Status 0 is the only success. The rows below are named by their status number through
    // addRow.
    QTest::newRow("answered") << 0 << "Success!";
    const QList<QPair<int, QString>> table{{11001, "Buffer Too Small"},
                                           {11002, "Destination Net Unreachable"},
                                           {11003, "Destination Host Unreachable"},
                                           {11004, "Destination Protocol Unreachable"},
                                           {11005, "Destination Port Unreachable"},
                                           {11006, "No Resources"},
                                           {11007, "Bad Option"},
                                           {11008, "Hardware Error"},
                                           {11009, "Packet Too Big"},
                                           {11010, "Request Timed Out"},
                                           {11011, "Bad Request"},
                                           {11012, "Bad Route"},
                                           {11013, "TimeToLive Expired Transit"},
                                           {11014, "TimeToLive Expired Reassembly"},
                                           {11015, "Parameter Problem"},
                                           {11016, "Source Quench"},
                                           {11017, "Option Too Big"},
                                           {11018, "Bad Destination"},
                                           {11032, "Negotiating IPSEC"},
                                           {11050, "General Failure"}};
    for (const auto &[status, text] : table)
        QTest::addRow("%d", status) << status << text;
    // These four rows probe values outside the table. 11019 lies in the gap after the run 11001 to
    // 11018, 11000 lies just before it, -1 is what Ping_Host returns for an unusable address, and
    // 42 is an arbitrary number. All of them must fall back to "Unknown Response".
    QTest::newRow("gap after the run") << 11019 << "Unknown Response";
    QTest::newRow("before the run") << 11000 << "Unknown Response";
    QTest::newRow("unusable") << -1 << "Unknown Response";
    QTest::newRow("other") << 42 << "Unknown Response";
}

void TestPing::statusText()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QCOMPARE(platform::Ping_Status_Text(status), text);
}

void TestPing::echoLook_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<quint32>("roundTrip");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("colour");
    // A status of 0 shows the round trip in milliseconds at any size, including 0. Any other
    // status shows "Failed!" in pink, even when a round trip is set, as in the unreachable row.
    QTest::newRow("fast link") << 0 << 0u << "0 ms" << QColor(0, 255, 0);
    QTest::newRow("slow link") << 0 << 1234u << "1234 ms" << QColor(0, 255, 0);
    QTest::newRow("timed out") << 11010 << 0u << "Failed!" << QColor(255, 128, 128);
    QTest::newRow("unreachable") << 11003 << 7u << "Failed!" << QColor(255, 128, 128);
    QTest::newRow("unusable") << -1 << 0u << "Failed!" << QColor(255, 128, 128);
}

void TestPing::echoLook()
{
    QFETCH(int, status);
    QFETCH(quint32, roundTrip);
    QFETCH(QString, caption);
    QFETCH(QColor, colour);
    const PingLook look = pingEchoLook(status, roundTrip);
    QCOMPARE(look.caption, caption);
    QCOMPARE(look.background, colour);
}

void TestPing::unusableAddressSendsNothing_data()
{
    // Every row is refused before a socket is opened; were one not, it would still stay on loopback.
    QTest::addColumn<QString>("address");
    QTest::newRow("any") << "0.0.0.0";
    QTest::newRow("broadcast, the parser's error value") << "255.255.255.255";
    QTest::newRow("three pieces") << "127.0.43";
    QTest::newRow("five pieces") << "127.0.43.7.1";
    QTest::newRow("piece above 255") << "127.0.43.256";
    QTest::newRow("letters") << "localhost";
    QTest::newRow("empty") << "";
    QTest::newRow("sign") << "127.0.43.-7";
}

void TestPing::unusableAddressSendsNothing()
{
    QFETCH(QString, address);
    platform::IcmpEchoReply reply;
    // The preset 99 shows whether Ping_Host really overwrote the status with -1 rather than
    // leaving it untouched.
    reply.status = 99;
    // For every row, Ping_Host must both return -1 and store -1 in reply.status. The 100 ms
    // timeout would matter only if an address got past the check.
    QCOMPARE(platform::Ping_Host(address, reply, 100), -1);
    QCOMPARE(reply.status, -1);
}

namespace {
// IPv4 header without options: version 4, IHL 5, protocol 1 (ICMP), 127.0.43.7 -> 127.0.43.1.
const QByteArray kIpHeader = QByteArray::fromHex("4500002100004000400100007f002b077f002b01");
}

void TestPing::echoAnswerMatching_data()
{
    // Each message is matched against identifier 0x1234 and sequence 1, as passed in
    // echoAnswerMatching. The ours column says whether the message must count as the answer to
    // that request; status and dataSize are checked only when it does.
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<bool>("ours");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("dataSize");
    const QByteArray request = QByteArray::fromHex("0800000012340001") + "hello";
    const QByteArray echo = QByteArray::fromHex("0000000012340001") + "hello";
    // An error: type, code, checksum, 4 unused bytes, then the IP header and first 8 bytes of the request.
    const auto error = [&](const char *typeCode, const QByteArray &quotedRequest) {
        // In raw mode an error arrives behind its own kIpHeader and quotes a second kIpHeader plus
        // the first 8 bytes of the request. The matcher must therefore get past two IP headers to
        // reach the quoted request.
        return kIpHeader + QByteArray::fromHex(typeCode) + QByteArray::fromHex("000000000000") + kIpHeader
               + quotedRequest.left(8);
    };
    // In raw mode every message starts with the 20-byte kIpHeader. A dataSize of 5 is the length
    // of "hello", which follows the 8-byte ICMP header.
    QTest::newRow("raw: our echo") << kIpHeader + echo << true << true << 0 << 5;
    QTest::newRow("raw: echo of another identifier")
        << kIpHeader + QByteArray::fromHex("0000000043210001") + "hello" << true << false << 0 << 0;
    QTest::newRow("raw: echo of another sequence")
        << kIpHeader + QByteArray::fromHex("0000000012340002") + "hello" << true << false << 0 << 0;
    // A raw socket on loopback also sees its own outgoing request, and that request must never
    // count as the answer.
    QTest::newRow("raw: our own request, seen on loopback") << kIpHeader + request << true << false << 0 << 0;
    QTest::newRow("raw: host unreachable about ours") << error("0301", request) << true << true << 11003 << 0;
    QTest::newRow("raw: net unreachable about ours") << error("0300", request) << true << true << 11002 << 0;
    QTest::newRow("raw: port unreachable about ours") << error("0303", request) << true << true << 11005 << 0;
    QTest::newRow("raw: time exceeded in transit") << error("0b00", request) << true << true << 11013 << 0;
    QTest::newRow("raw: time exceeded in reassembly") << error("0b01", request) << true << true << 11014 << 0;
    QTest::newRow("raw: parameter problem") << error("0c00", request) << true << true << 11015 << 0;
    QTest::newRow("raw: unreachable about another request")
        << error("0301", QByteArray::fromHex("0800000043210001")) << true << false << 0 << 0;
    // The full error is 20 + 8 + 20 + 8 = 56 bytes. Cut to 50, it keeps only 2 of the 8 quoted
    // request bytes, too few to match, so it is not taken as ours.
    QTest::newRow("raw: error quoting too little") << error("0301", request).left(50) << true << false << 0 << 0;
    // One byte short of the 20-byte kIpHeader.
    QTest::newRow("raw: shorter than an IP header") << kIpHeader.left(19) << true << false << 0 << 0;
    QTest::newRow("raw: header length beyond the message")
        << QByteArray::fromHex("4f") + kIpHeader.mid(1) + echo << true << false << 0 << 0;
    // In datagram mode the message has no IP header in front. As the row names say, the identifier
    // is left to the kernel, while the sequence must still match.
    QTest::newRow("datagram: echo, identifier set by the kernel")
        << QByteArray::fromHex("0000000077770001") + "hello" << false << true << 0 << 5;
    QTest::newRow("datagram: echo of another sequence")
        << QByteArray::fromHex("0000000077770003") + "hello" << false << false << 0 << 0;
    // Seven bytes, one short of the 8-byte ICMP header.
    QTest::newRow("datagram: shorter than the ICMP header") << QByteArray::fromHex("00000000777700") << false
                                                            << false << 0 << 0;
}

void TestPing::echoAnswerMatching()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, raw);
    QFETCH(bool, ours);
    QFETCH(int, status);
    QFETCH(int, dataSize);
    // raw tells the matcher whether an IP header comes before the ICMP message.
    const auto answer = platform::matchEchoAnswer(
        {reinterpret_cast<const std::uint8_t *>(message.constData()), std::size_t(message.size())}, raw, 0x1234, 1);
    QCOMPARE(answer.ours, ours);
    if (ours) {
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.dataSize, dataSize);
    }
}

void TestPing::realEchoOnLoopback()
{
    // Startup is tried first, so a system without either kind of socket skips this test instead of
    // failing it. The echo then really goes to kTarget on loopback.
    if (!platform::Sockets_Startup())
        QSKIP("this system allows neither unprivileged ICMP (net.ipv4.ping_group_range) nor a raw socket");
    platform::IcmpEchoReply reply;
    const int status = platform::Ping_Host(kTarget, reply);
    QCOMPARE(status, 0);
    QCOMPARE(reply.status, 0);
    QCOMPARE(reply.address, kTarget);
    QCOMPARE(reply.dataSize, 5);
    QVERIFY(reply.roundTripTime < 3000);
}

void TestPing::buttonStartsReadyToTest()
{
    // This text, tooltip and pale yellow make up the idle look. noElementChangesNothing expects
    // the same look after its click.
    QCOMPARE(m_cmdPing->text(), QStringLiteral("<Click to test>"));
    QCOMPARE(m_cmdPing->toolTip(), QStringLiteral("Test ping from NMS"));
    QCOMPARE(background(*m_cmdPing), QColor(255, 255, 192));
}

void TestPing::answeredPingTurnsGreen()
{
    if (!platform::Sockets_Startup())
        QSKIP("this system allows neither unprivileged ICMP (net.ipv4.ping_group_range) nor a raw socket");
    // A real loopback echo is used, so only the "<n> ms" shape of the text can be checked, not the
    // number.
    QVERIFY(clickAndWait());
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ ms$")).match(m_cmdPing->text()).hasMatch(),
             qPrintable(m_cmdPing->text()));
    QCOMPARE(background(*m_cmdPing), QColor(0, 255, 0));
    // The tooltip names the address that was actually pinged, here the snmpip written in init.
    QCOMPARE(m_cmdPing->toolTip(), QStringLiteral("Ping to ") + kTarget);
}

void TestPing::silentTargetFails()
{
    FakeIcmp icmp(platform::icmpstatus::RequestTimedOut);
    QVERIFY(clickAndWait());
    // Exactly one echo is sent, with the snmpip address and a 3000 ms timeout. The fake answers
    // RequestTimedOut at once, so the wait never lasts that long.
    QCOMPARE(icmp.addresses(), QStringList{kTarget});
    QCOMPARE(icmp.timeouts(), QList<int>{3000});
    QCOMPARE(m_cmdPing->text(), QStringLiteral("Failed!"));
    QCOMPARE(background(*m_cmdPing), QColor(255, 128, 128));
    // Every socket startup the controller made must be matched by one cleanup once the echo is
    // over.
    QCOMPARE(icmp.cleanups(), icmp.startups());
}

void TestPing::missingAddressTargetsDefault()
{
    // The record now has an "ip" field but no "snmpip". The ping does not use "ip"; it goes to the
    // fixed address checked below.
    QVERIFY(m_fx->writeRecord({{"name", "TX-HILLTOP"}, {"ip", kTarget}}));
    FakeIcmp icmp(platform::icmpstatus::RequestTimedOut);
    QVERIFY(clickAndWait());
    QCOMPARE(icmp.addresses(), QStringList{"192.168.1.15"});
    QCOMPARE(m_cmdPing->toolTip(), QStringLiteral("Ping to 192.168.1.15"));
    QCOMPARE(m_cmdPing->text(), QStringLiteral("Failed!"));
}

void TestPing::noElementChangesNothing()
{
    m_fx->station().setCurrentElement(std::nullopt); // the panel cleared after the load in init()
    // The fake would answer success in 1 ms, so any echo at all would change the button. qWait is
    // used instead of clickAndWait because no echo should start.
    FakeIcmp icmp(0, 1);
    MessageBoxRecorder &boxes = m_fx->boxes();
    m_cmdPing->click();
    QTest::qWait(100);
    QVERIFY(icmp.addresses().isEmpty());
    // Without a current element not even socket startup happens, and no message box is shown.
    QCOMPARE(icmp.startups(), 0);
    QCOMPARE(m_cmdPing->text(), QStringLiteral("<Click to test>"));
    QCOMPARE(m_cmdPing->toolTip(), QStringLiteral("Test ping from NMS"));
    QCOMPARE(background(*m_cmdPing), QColor(255, 255, 192));
    QVERIFY(boxes.isEmpty());
}

void TestPing::invalidStoredAddressFails()
{
    // 300 is out of range for a piece, so the address is refused before the fake's pingHost is
    // reached. The button must still end on "Failed!", and the tooltip shows the stored text
    // unchanged.
    QVERIFY(m_fx->writeRecord({{"snmpip", "10.0.0.300"}}));
    FakeIcmp icmp(0, 1);
    QVERIFY(clickAndWait());
    QVERIFY(icmp.addresses().isEmpty());
    QCOMPARE(m_cmdPing->text(), QStringLiteral("Failed!")); // not left at "Trying..."
    QCOMPARE(background(*m_cmdPing), QColor(255, 128, 128));
    QCOMPARE(m_cmdPing->toolTip(), QStringLiteral("Ping to 10.0.0.300"));
}

void TestPing::noSocketsTellsOperator()
{
    // When startup reports failure, no echo is sent. The operator gets one critical box with this
    // text and title, and the button reads "No sockets!".
    FakeIcmp icmp(0, 1, /*startup=*/false);
    MessageBoxRecorder &boxes = m_fx->boxes();
    QVERIFY(clickAndWait());
    QVERIFY(icmp.addresses().isEmpty());
    QCOMPARE(boxes.texts(), QStringList{"Windows Sockets not responding correctly."});
    QCOMPARE(boxes.last().title, QStringLiteral("Ping failed"));
    QCOMPARE(boxes.last().icon, platform::MessageIcon::Critical);
    QCOMPARE(m_cmdPing->text(), QStringLiteral("No sockets!"));
    QCOMPARE(background(*m_cmdPing), QColor(255, 128, 128));
}

void TestPing::windowStaysAliveDuringEcho()
{
    // The fake answers success in 3 ms but is held until release(), so the test can look at the
    // button while the echo is out.
    FakeIcmp icmp(0, 3);
    icmp.hold();
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    // The button is given focus in the active window so the test can prove that the click does not
    // move focus elsewhere.
    QApplication::setActiveWindow(m_cmdPing.get());
    m_cmdPing->setFocus();
    QTRY_VERIFY(m_cmdPing->hasFocus());

    m_cmdPing->click();
    // The address appears once the echo has started on the other thread. By then the click itself
    // has already returned.
    QVERIFY(QTest::qWaitFor([&] { return !icmp.addresses().isEmpty(); }, 2000));
    // The click returned at once; while the echo is out, events flow and a second click is refused.
    QCOMPARE(m_cmdPing->text(), QStringLiteral("Trying..."));
    // While the echo is out, the background stays the idle yellow; only the text and tooltip
    // change.
    QCOMPARE(background(*m_cmdPing), QColor(255, 255, 192));
    QCOMPARE(m_cmdPing->toolTip(), QStringLiteral("Ping to ") + kTarget);
    // The button keeps the keyboard focus: a disabled one would push it on to the next control.
    QVERIFY(m_cmdPing->isEnabled());
    QVERIFY(m_cmdPing->hasFocus());
    QVERIFY(pinging());
    // The 10 ms timer keeps ticking during the echo, which shows the event loop is not blocked.
    const int before = ticks;
    QTest::qWait(100);
    QVERIFY(ticks > before);
    // This second click comes while pinging is true, so it must not start another echo, and the
    // count stays at one.
    m_cmdPing->click();
    QTest::qWait(50);
    QCOMPARE(icmp.addresses().size(), 1);

    // Freeing the held echo lets it finish with status 0 and 3 ms, which the button must then
    // show.
    icmp.release();
    QVERIFY(QTest::qWaitFor([&] { return !pinging(); }, 2000));
    QVERIFY(m_cmdPing->hasFocus());
    QCOMPARE(m_cmdPing->text(), QStringLiteral("3 ms"));
    QCOMPARE(background(*m_cmdPing), QColor(0, 255, 0));
    QCOMPARE(icmp.addresses().size(), 1);
}

void TestPing::answerAboutPreviousElementNotShown()
{
    FakeIcmp icmp(0, 3);
    icmp.hold();
    m_cmdPing->click();
    QVERIFY(QTest::qWaitFor([&] { return !icmp.addresses().isEmpty(); }, 2000));
    // Another element is loaded meanwhile; the main window gives the button its fresh look.
    m_fx->selectElement(QStringLiteral("2E:8B:F2:43:00:02"), store::Role::Encoder);
    m_cmdPing->setText(QStringLiteral("<Click to test>"));
    icmp.release();
    QVERIFY(QTest::qWaitFor([&] { return !pinging(); }, 2000));
    // The answer arrives after the switch and belongs to the old element, so the controller must
    // leave the fresh caption as it is.
    QCOMPARE(m_cmdPing->text(), QStringLiteral("<Click to test>"));
}

QTEST_MAIN(TestPing)
#include "tst_ping.moc"
