/*
 * Integration tests for snmp::SnmpEngine over UDP on loopback addresses. A Responder plays the
 * device: it binds a socket, records every request and answers through a handler each test sets,
 * or a devsim::Simulator stands in for real devices. The engine sends from local port 2979 and
 * waits about a second while events keep running. The tests check when the socket is bound and
 * closed, which arriving datagrams count as the answer (reported through datagramArrived), how
 * request ids are spent, and the Exchange cause and reason for each kind of failure. Hosts and
 * values are checked before anything is sent.
 */
#include "getresponse.h"
#include "snmp/snmpengine.h"

#include "simulator.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <functional>

namespace {

// Station, device and an unrelated sender each get their own loopback address, so the engine can
// tell senders apart by address alone.
const QString kStation = QStringLiteral("127.0.2.1");
const QString kDevice = QStringLiteral("127.0.2.2");
const QString kStranger = QStringLiteral("127.0.2.3");
// The engine is pointed at this port instead of the standard agent port, so no privileges are
// needed.
constexpr quint16 kDevicePort = 16161;

// A device's answer: community "mossgate", the request id (its INTEGER content), error-status,
// the one binding.
QByteArray responseWithId(const QByteArray &requestId, quint8 parameter, const QByteArray &value,
                          quint8 tag = 0x42, quint8 errorStatus = 0, quint8 pduTag = 0xA2)
{
    // requestId holds the raw INTEGER content bytes, so a test can send a multi-byte id such as
    // 0x0101 that ends in the same byte as id 1.
    GetResponse answer;
    answer.requestId = requestId;
    answer.parameter = parameter;
    answer.value = tlv(tag, value);
    answer.errorStatus = errorStatus;
    answer.pduTag = pduTag;
    return encode(answer);
}

// Wraps a one-byte request id; the defaults give a GetResponse (0xA2) with error-status 0 and a
// Gauge value.
QByteArray response(quint8 requestId, quint8 parameter, const QByteArray &value, quint8 tag = 0x42,
                    quint8 errorStatus = 0, quint8 pduTag = 0xA2)
{
    return responseWithId(QByteArray(1, char(requestId)), parameter, value, tag, errorStatus, pduTag);
}

// The answer to `request` (a station request: id at 19, parameter at 41).
QByteArray replyTo(const QByteArray &request, const QByteArray &value, quint8 tag = 0x42, quint8 errorStatus = 0)
{
    // These offsets hold only for the 8-byte communities used here ("mossgate", "wrenfold"); with
    // them the reply echoes the request's own id and parameter.
    return response(quint8(request.at(19)), quint8(request.at(41)), value, tag, errorStatus);
}

// A device on loopback whose answers the test decides per request.
class Responder : public QObject
{
public:
    using Handler = std::function<void(const QByteArray &request, Responder &self)>;

    // A failed bind fails the current test through QVERIFY. Every datagram is recorded before the
    // handler sees it, so m_requests also counts requests left unanswered.
    explicit Responder(const QString &address = kDevice, quint16 port = kDevicePort)
    {
        QVERIFY(m_socket.bind(QHostAddress(address), port));
        // Drains every queued datagram on each readyRead, since several can arrive before the
        // signal is handled.
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_socket.receiveDatagram();
                m_requests << d.data();
                m_lastSender = d.senderAddress();
                m_lastSenderPort = quint16(d.senderPort());
                if (m_handler)
                    m_handler(d.data(), *this);
            }
        });
    }
    void setHandler(Handler h) { m_handler = std::move(h); }
    // Replies go to the sender of the latest request, which for the engine is the station's
    // address and port 2979.
    void send(const QByteArray &datagram)
    {
        m_socket.writeDatagram(datagram, m_lastSender, m_lastSenderPort);
    }
    // Answers each request with its own parameter and a one-byte value.
    void answerEverything(quint8 value = 7)
    {
        // The value is captured by copy, so the handler does not depend on the caller's stack.
        setHandler([value](const QByteArray &request, Responder &self) {
            self.send(replyTo(request, QByteArray(1, char(value))));
        });
    }
    // Left public so tests can check the count and bytes of the requests and where the latest one
    // came from.
    QList<QByteArray> m_requests;
    QHostAddress m_lastSender;
    quint16 m_lastSenderPort = 0;

private:
    QUdpSocket m_socket;
    Handler m_handler;
};

// Every engine in the first group of tests sends from kStation to the device port, which is where
// Responder listens by default.
void configure(snmp::SnmpEngine &engine)
{
    engine.setLocalAddress(kStation);
    engine.setDevicePort(kDevicePort);
}

// A station and its devices on 127.0.50.x, for the checks of who may answer.
const QString kOwnStation = QStringLiteral("127.0.50.1");
// A second loopback range and port pair, so these checks cannot receive datagrams left over from
// the tests on 127.0.2.x.
const QString kOwnDevice = QStringLiteral("127.0.50.2");
const QString kOwnStranger = QStringLiteral("127.0.50.3");
constexpr quint16 kOwnPort = 16550;
constexpr quint16 kOtherPort = 16551;
// The parameter asked for in the checks of who may answer; kAsked + 1 serves as the wrong
// parameter.
constexpr quint8 kAsked = 20;

void configureOwn(snmp::SnmpEngine &engine)
{
    engine.setLocalAddress(kOwnStation);
    engine.setDevicePort(kOwnPort);
}

using Cause = snmp::Exchange::Cause;

} // namespace

// Each slot makes its own Responder and engine, so no socket or request id carries over from one
// test to the next.
class TestSnmpEngine : public QObject
{
    Q_OBJECT
private slots:
    void firstExchangeBindsAndUsesIdOne();
    void replyClosesSocketEveryTime();
    void timeoutLeavesSocketOpen();
    void strayDatagramsAreIgnored_data();
    void strayDatagramsAreIgnored();
    void errorStatusIsNoAnswer();
    void lateReplyWhileIdleIsDiscarded();
    void eventsRunDuringTheWait();
    void setSendsTheValueAndReturnsTheEcho();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void portInUseFailsAtOnce();
    void failureCauses_data();
    void failureCauses();
    void onlyTheAskedDeviceAnswers_data();
    void onlyTheAskedDeviceAnswers();
    void lateAnswerOfAnotherDeviceIsNotTaken();
    void theWaitIsAFullSecond_data();
    void theWaitIsAFullSecond();
    void hostTextsAreDecimal_data();
    void hostTextsAreDecimal();
};

// A fresh engine has no socket until the first exchange. That exchange binds once, sends a 45-byte
// GetRequest with id 1 from kStation port 2979, and closes the socket once the reply is taken.
void TestSnmpEngine::firstExchangeBindsAndUsesIdOne()
{
    Responder device;
    device.answerEverything(42);
    snmp::SnmpEngine engine;
    configure(engine);
    QVERIFY(!engine.isSocketOpen());

    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 1), QStringLiteral("42"));
    QCOMPARE(engine.bindCount(), 1);
    QCOMPARE(device.m_requests.size(), 1);
    QCOMPARE(device.m_requests[0].size(), 45);
    QCOMPARE(quint8(device.m_requests[0].at(19)), quint8(1));
    QCOMPARE(device.m_lastSender, QHostAddress(kStation));
    QCOMPARE(device.m_lastSenderPort, quint16(2979));
    QVERIFY(!engine.isSocketOpen());
}

// Each answered exchange closes the socket, so two exchanges mean two binds, and the second
// request carries id 2.
void TestSnmpEngine::replyClosesSocketEveryTime()
{
    Responder device;
    device.answerEverything();
    snmp::SnmpEngine engine;
    configure(engine);
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 4), QStringLiteral("7"));
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 5), QStringLiteral("7"));
    QCOMPARE(engine.bindCount(), 2);
    QVERIFY(!engine.isSocketOpen());
    QCOMPARE(quint8(device.m_requests[1].at(19)), quint8(2));
}

// A wait that ends without an answer keeps the socket bound. The next exchange reuses it
// (bindCount stays 1) and only closes it once that exchange is answered.
void TestSnmpEngine::timeoutLeavesSocketOpen()
{
    Responder device; // answers nothing
    snmp::SnmpEngine engine;
    configure(engine);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 1), QString());
    // 900 rather than 1000 leaves room for timer coarseness.
    QVERIFY2(clock.elapsed() >= 900, "the wait lasts about a second");
    QVERIFY(engine.isSocketOpen());
    QCOMPARE(engine.bindCount(), 1);

    device.answerEverything();
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 2), QStringLiteral("7"));
    QCOMPARE(engine.bindCount(), 1); // not bound again
    QVERIFY(!engine.isSocketOpen());
}

// Each stray must be ignored without ending the wait; the real answer then decides the result.
void TestSnmpEngine::strayDatagramsAreIgnored_data()
{
    QTest::addColumn<QByteArray>("stray");
    QTest::newRow("answer about another parameter") << response(1, 9, QByteArray(1, '\x01'));
    // 30 zero bytes end before offset 41, where the parameter would be read.
    QTest::newRow("too short to name a parameter") << QByteArray(30, '\0');
    QTest::newRow("empty datagram") << QByteArray();
}

// The stray comes from kStranger to the station's port; the device answers 100 ms later with
// 0x0102, which the engine reports as 258.
void TestSnmpEngine::strayDatagramsAreIgnored()
{
    QFETCH(QByteArray, stray);
    Responder device;
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(kStranger), 0));
    // The stray comes first, from another host; the real answer follows.
    device.setHandler([&](const QByteArray &request, Responder &self) {
        // Port 2979 is the station's fixed local port, so the stray lands on the engine's socket
        // while it waits.
        stranger.writeDatagram(stray, QHostAddress(kStation), 2979);
        QTimer::singleShot(100, &self, [&self, request] {
            self.send(replyTo(request, QByteArray::fromHex("0102")));
        });
    });
    snmp::SnmpEngine engine;
    configure(engine);
    int ignored = 0;
    // Each arrival is reported with whether it was taken as the answer; exactly one must be
    // refused, the stray.
    connect(&engine, &snmp::SnmpEngine::datagramArrived, this, [&](const QByteArray &, bool taken) {
        ignored += taken ? 0 : 1;
    });
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 20), QStringLiteral("258"));
    QCOMPARE(ignored, 1);
}

// A reply with a non-zero error-status is taken as the end of the exchange: the wait stops long
// before the timeout, the socket closes, and the value is empty.
void TestSnmpEngine::errorStatusIsNoAnswer()
{
    Responder device;
    device.setHandler([](const QByteArray &request, Responder &self) {
        self.send(replyTo(request, QByteArray(1, '\x05'), 0x42, 2));
    });
    snmp::SnmpEngine engine;
    configure(engine);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 7), QString());
    QVERIFY2(clock.elapsed() < 900, "an error reply ends the wait at once");
    QVERIFY(!engine.isSocketOpen());
}

// The reply is held for 1300 ms, past the one-second wait. It arrives while the engine is idle
// with the socket still open, and it is discarded.
void TestSnmpEngine::lateReplyWhileIdleIsDiscarded()
{
    Responder device;
    // The answer to the first request comes after the timeout.
    device.setHandler([](const QByteArray &request, Responder &self) {
        QTimer::singleShot(1300, &self, [&self, request] {
            self.send(replyTo(request, QByteArray(1, '\x63')));
        });
    });
    snmp::SnmpEngine engine;
    configure(engine);
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 13), QString());
    // Receiving the stale reply while idle closes the socket, so the next exchange must bind
    // again.
    QTRY_VERIFY_WITH_TIMEOUT(!engine.isSocketOpen(), 2000); // the late reply closes the idle socket

    device.answerEverything(5);
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 18), QStringLiteral("5"));
    // Two binds: one for the timed-out exchange and one after the late reply closed the socket.
    QCOMPARE(engine.bindCount(), 2);
}

// The wait runs the event loop, so timers fire meanwhile. A GetSNMP called from such a timer must
// return empty while isWaiting() is still true and must send nothing, which is why the device sees
// only one request.
void TestSnmpEngine::eventsRunDuringTheWait()
{
    Responder device; // silent
    snmp::SnmpEngine engine;
    configure(engine);
    int ticks = 0;
    bool nestedRefused = false;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
        ++ticks;
        // A second exchange started from an event during the wait is refused, not interleaved.
        if (ticks == 1)
            nestedRefused = engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 2).isEmpty() && engine.isWaiting();
    });
    // A 100 ms ticker across a wait of about 1000 ms should tick about ten times; at least 5 is
    // required.
    ticker.start(100);
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 1), QString());
    QVERIFY2(ticks >= 5, "timers fire while the engine waits");
    QVERIFY(nestedRefused);
    QCOMPARE(device.m_requests.size(), 1);
}

// The device answers with the request itself. The returned text is the value the device echoed
// after decoding, so it shows what was actually sent.
void TestSnmpEngine::setSendsTheValueAndReturnsTheEcho()
{
    Responder device;
    device.setHandler([](const QByteArray &request, Responder &self) {
        // Echo the value the request carried.
        QByteArray echo = request;
        // Offset 15 is the PDU tag; turning SetRequest (0xA3) into GetResponse (0xA2) makes the
        // echoed request a valid answer.
        echo[15] = char(0xA2);
        self.send(echo);
    });
    snmp::SnmpEngine engine;
    configure(engine);
    QCOMPARE(engine.SetSNMP(kDevice, QStringLiteral("wrenfold"), 35, 4, QStringLiteral(" tx-north ")),
             QStringLiteral("tx-north"));
    // With the 8-byte community the value starts at 45; parameter 35 is trimmed and padded with
    // blanks to 16 bytes.
    QCOMPARE(device.m_requests[0].mid(45), QByteArray("tx-north        "));
    QCOMPARE(engine.SetSNMP(kDevice, QStringLiteral("wrenfold"), 10, 64, QStringLiteral("239.1.2.3")),
             QStringLiteral("239.1.2.3"));
    QCOMPARE(engine.SetSNMP(kDevice, QStringLiteral("wrenfold"), 2, 66, QStringLiteral("12")),
             QStringLiteral("12"));
}

// Every row must fail before any datagram is sent; the cause says whether the host or the value
// was at fault.
void TestSnmpEngine::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<Cause>("refusal");
    QTest::newRow("bad address value") << kDevice << 64 << QStringLiteral("10.1.2") << Cause::BadValue;
    QTest::newRow("octal-looking address value")
        << kDevice << 64 << QStringLiteral("0x0a.1.2.3") << Cause::BadValue;
    QTest::newRow("bad number value") << kDevice << 66 << QStringLiteral("x") << Cause::BadValue;
    // The euro sign has no single-byte Latin-1 form, so the text cannot go out one byte per
    // character.
    QTest::newRow("text beyond one byte a character")
        << kDevice << 4 << QStringLiteral("caf\u20ac") << Cause::BadValue;
    QTest::newRow("host not an address")
        << QStringLiteral("device.example") << 66 << QStringLiteral("1") << Cause::BadHost;
    QTest::newRow("host in shorthand") << QStringLiteral("127.2") << 66 << QStringLiteral("1") << Cause::BadHost;
    QTest::newRow("empty host") << QString() << 66 << QStringLiteral("1") << Cause::BadHost;
}

// A refusal must come back at once (well under 500 ms), carry a non-empty reason and leave no
// datagram at the device.
void TestSnmpEngine::refusedBeforeSending()
{
    QFETCH(QString, host);
    QFETCH(int, type);
    QFETCH(QString, value);
    QFETCH(Cause, refusal);
    Responder device;
    device.answerEverything();
    snmp::SnmpEngine engine;
    configure(engine);
    QElapsedTimer clock;
    clock.start();
    const snmp::Exchange reply = engine.set(host, QStringLiteral("wrenfold"), 38, quint8(type), value);
    QVERIFY(clock.elapsed() < 500);
    QCOMPARE(reply.value, QString());
    QCOMPARE(reply.cause, refusal);
    QVERIFY(reply.badRequest());
    QVERIFY(!reply.reason.isEmpty());
    // Request ids are handed out only for requests that go out, so a fresh engine still reports 0.
    QCOMPARE(engine.lastRequestId(), quint8(0)); // no id spent on a request never sent
    // Gives a datagram that had been sent time to arrive before the check that none did.
    QTest::qWait(50);
    QVERIFY(device.m_requests.isEmpty());
}

// Three local faults, each found before sending: the port already bound on the local address, a
// local address that cannot be bound, and text that is not an address. None of them sends anything
// to the device.
void TestSnmpEngine::portInUseFailsAtOnce()
{
    QUdpSocket squatter;
    // Holds port 2979 on the station address, so the engine's own bind fails.
    QVERIFY(squatter.bind(QHostAddress(kStation), 2979));
    Responder device;
    device.answerEverything();
    snmp::SnmpEngine engine;
    configure(engine);
    QElapsedTimer clock;
    clock.start();
    const snmp::Exchange taken = engine.get(kDevice, QStringLiteral("mossgate"), 1);
    QVERIFY(clock.elapsed() < 500);
    QVERIFY(!engine.isSocketOpen());
    QCOMPARE(taken.cause, Cause::LocalPortInUse);
    // The holder is this very test, found by its socket.
    QCOMPARE(taken.reason, QStringLiteral("local port 2979 on 127.0.2.1 is in use by tst_snmpengine (process %1)")
                               .arg(QCoreApplication::applicationPid()));
    QVERIFY(taken.localFault());

    // The reason starts with fixed text followed by the socket error, so only the start of it is
    // compared.
    engine.setLocalAddress(QStringLiteral("203.0.113.9")); // not an address of this machine
    const snmp::Exchange foreign = engine.get(kDevice, QStringLiteral("mossgate"), 1);
    QVERIFY2(foreign.cause == Cause::LocalPortUnusable, qPrintable(foreign.reason));
    QVERIFY2(foreign.reason.startsWith(QStringLiteral("cannot use local port 2979 on 203.0.113.9: ")),
             qPrintable(foreign.reason));
    // The trailing "x" makes this text no address at all, so the engine reports BadLocalAddress
    // instead of attempting a bind.
    engine.setLocalAddress(QStringLiteral("127.0.2.01x")); // not an address at all
    QCOMPARE(engine.get(kDevice, QStringLiteral("mossgate"), 1).cause, Cause::BadLocalAddress);
    QVERIFY(device.m_requests.isEmpty());
}

// Why an exchange gave no value, as the callers' messages name it.
void TestSnmpEngine::failureCauses_data()
{
    QTest::addColumn<int>("answer"); // -1: silence; else the error-status of a reply
    QTest::addColumn<quint8>("tag"); // of the value in the reply
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<QString>("reason");
    QTest::newRow("answered") << 0 << quint8(0x42) << Cause::Answered << QString();
    QTest::newRow("silence") << -1 << quint8(0x42) << Cause::NoAnswer << "no answer from 127.0.2.2";
    // error-status 2, 3 and 4 are reported by their SNMPv1 names; values without a name, such as
    // 9, are given as a number.
    QTest::newRow("noSuchName") << 2 << quint8(0x42) << Cause::Refused << "refused by the device (noSuchName)";
    QTest::newRow("badValue") << 3 << quint8(0x42) << Cause::Refused << "refused by the device (badValue)";
    QTest::newRow("readOnly") << 4 << quint8(0x42) << Cause::Refused << "refused by the device (readOnly)";
    QTest::newRow("beyond the names") << 9 << quint8(0x42) << Cause::Refused << "refused by the device (error-status 9)";
    // A SEQUENCE tag (0x30) is not a value form the decoder reads, so the exchange is answered yet
    // gives no value.
    QTest::newRow("value of no known form")
        << 0 << quint8(0x30) << Cause::Unreadable << "127.0.2.2 answered with a value the station cannot read";
}

// The device sends one reply with the row's error-status and tag, or stays silent for -1.
// replied() must be true exactly when a reply came. GetSNMP must then give the same value as get()
// for the same exchange.
void TestSnmpEngine::failureCauses()
{
    QFETCH(int, answer);
    QFETCH(quint8, tag);
    QFETCH(Cause, cause);
    QFETCH(QString, reason);
    Responder device;
    // answer and tag are captured by value because the handler runs later, from the socket's
    // signal.
    device.setHandler([answer, tag](const QByteArray &request, Responder &self) {
        if (answer >= 0)
            self.send(replyTo(request, QByteArray(1, '\x05'), tag, quint8(answer)));
    });
    snmp::SnmpEngine engine;
    configure(engine);
    const snmp::Exchange reply = engine.get(kDevice, QStringLiteral("mossgate"), 7);
    QCOMPARE(reply.cause, cause);
    QCOMPARE(reply.reason, reason);
    QCOMPARE(reply.value, cause == Cause::Answered ? QStringLiteral("5") : QString());
    QCOMPARE(reply.replied(), answer >= 0);
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 7), reply.value); // the same exchange, value only
}

// Each stray reaches the station while it waits; the device's true answer follows 100 ms later.
// The stray must leave the wait running and the answer must be the device's.
void TestSnmpEngine::onlyTheAskedDeviceAnswers_data()
{
    QTest::addColumn<QString>("fromAddress");
    QTest::addColumn<bool>("fromDevicePort");
    QTest::addColumn<QByteArray>("stray");
    const QByteArray value = QByteArray::fromHex("63");
    // The first request of a fresh engine carries id 1.
    QTest::newRow("another address, same id and parameter") << kOwnStranger << true << response(1, kAsked, value);
    QTest::newRow("device address, another port") << kOwnDevice << false << response(1, kAsked, value);
    QTest::newRow("wrong request id") << kOwnDevice << true << response(2, kAsked, value);
    // The id's INTEGER content is 0x0101: its last byte matches id 1, but the whole value does
    // not, so the engine must compare all of it.
    QTest::newRow("request id off by 256") << kOwnDevice << true
                                          << responseWithId(QByteArray::fromHex("0101"), kAsked, value);
    // Right device, id and parameter, but the PDU tag is a request (0xA0 or 0xA3), not a
    // GetResponse.
    QTest::newRow("GetRequest, not a response") << kOwnDevice << true << response(1, kAsked, value, 0x42, 0, 0xA0);
    QTest::newRow("SetRequest, not a response") << kOwnDevice << true << response(1, kAsked, value, 0x42, 0, 0xA3);
    QTest::newRow("another parameter") << kOwnDevice << true << response(1, kAsked + 1, value);
    // 40 bytes end before offset 41, where the parameter would be read.
    QTest::newRow("cut short") << kOwnDevice << true << response(1, kAsked, value).left(40);
    QTest::newRow("empty") << kOwnDevice << true << QByteArray();
}

// The stray must arrive from exactly the address and port the row names, so a separate socket is
// used unless the row asks for the device's own address and port.
void TestSnmpEngine::onlyTheAskedDeviceAnswers()
{
    QFETCH(QString, fromAddress);
    QFETCH(bool, fromDevicePort);
    QFETCH(QByteArray, stray);
    Responder device(kOwnDevice, kOwnPort);
    QUdpSocket source;
    QUdpSocket *from = &source;
    // Only the device's own socket can send from kOwnDevice:kOwnPort while the Responder holds
    // that port.
    if (fromAddress == kOwnDevice && fromDevicePort)
        from = nullptr; // the device's own socket sends it
    else
        QVERIFY(source.bind(QHostAddress(fromAddress), fromDevicePort ? kOwnPort : kOtherPort));
    // Sends the stray at once and the true answer 100 ms later, both while the engine is still
    // waiting.
    device.setHandler([&](const QByteArray &request, Responder &self) {
        if (from)
            from->writeDatagram(stray, QHostAddress(kOwnStation), 2979);
        else
            self.send(stray);
        QTimer::singleShot(100, &self, [&self, request] { self.send(replyTo(request, QByteArray::fromHex("0102"))); });
    });
    snmp::SnmpEngine engine;
    configureOwn(engine);
    QList<bool> arrivals;
    connect(&engine, &snmp::SnmpEngine::datagramArrived, this,
            [&](const QByteArray &, bool taken) { arrivals << taken; });
    QCOMPARE(engine.GetSNMP(kOwnDevice, QStringLiteral("mossgate"), kAsked), QStringLiteral("258"));
    // In order: the stray is refused and the answer is taken.
    QCOMPARE(arrivals, (QList<bool>{false, true}));
}

// A slow device answers after the wait for it ended, while the station already waits for another
// device's answer about the same parameter: that late answer must not become the other's.
void TestSnmpEngine::lateAnswerOfAnotherDeviceIsNotTaken()
{
    // Both devices answer parameter 15, the MAC. The slow one's reply comes back after the first
    // wait has ended. It must not be taken as the quick device's answer, even though it concerns
    // the same parameter.
    devsim::Simulator sim;
    sim.setSnmpPort(kOwnPort);
    sim.setDelayPort(kOtherPort);
    const auto slow = sim.addDevice(QStringLiteral("decoder@127.0.50.11,mac=2E:8B:F2:00:00:11,delay=1300"));
    const auto quick = sim.addDevice(QStringLiteral("decoder@127.0.50.12,mac=2E:8B:F2:00:00:12,delay=500"));
    QVERIFY2(slow.device && quick.device, qPrintable(slow.error + quick.error));
    snmp::SnmpEngine engine;
    configureOwn(engine);
    // The slow device misses the wait, so the first exchange returns empty.
    QCOMPARE(engine.GetSNMP(QStringLiteral("127.0.50.11"), QStringLiteral("mossgate"), 15), QString());
    // The slow device's answer arrives about 300 ms into this wait; the quick one's at 500 ms.
    QCOMPARE(engine.GetSNMP(QStringLiteral("127.0.50.12"), QStringLiteral("mossgate"), 15),
             QStringLiteral("2E:8B:F2:00:00:12"));
}

// The wait is measured from the send and lasts the whole second.
void TestSnmpEngine::theWaitIsAFullSecond_data()
{
    // Answer times are measured from the device's receipt of the request, which follows the
    // engine's send closely.
    QTest::addColumn<int>("answerAfterMs"); // -1: silent
    QTest::addColumn<bool>("taken");
    // 975 ms falls inside the second and must be taken; 1150 ms falls after it and must not be.
    QTest::newRow("answer at 975 ms") << 975 << true;
    QTest::newRow("answer at 1150 ms") << 1150 << false;
    QTest::newRow("silent") << -1 << false;
}

void TestSnmpEngine::theWaitIsAFullSecond()
{
    QFETCH(int, answerAfterMs);
    QFETCH(bool, taken);
    Responder device(kOwnDevice, kOwnPort);
    device.setHandler([answerAfterMs](const QByteArray &request, Responder &self) {
        if (answerAfterMs < 0)
            return;
        // PreciseTimer keeps the answer from being shifted by a coarse timer across the one-second
        // line.
        QTimer::singleShot(answerAfterMs, Qt::PreciseTimer, &self,
                           [&self, request] { self.send(replyTo(request, QByteArray::fromHex("2a"))); });
    });
    snmp::SnmpEngine engine;
    configureOwn(engine);
    QElapsedTimer clock;
    clock.start();
    const QString answer = engine.GetSNMP(kOwnDevice, QStringLiteral("mossgate"), kAsked);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(answer, taken ? QStringLiteral("42") : QString());
    // A taken answer cannot come before it was sent. Anything else must have waited the full
    // kTimeoutMs.
    if (taken)
        QVERIFY2(elapsed >= answerAfterMs, qPrintable(QString::number(elapsed)));
    else
        QVERIFY2(elapsed >= snmp::SnmpEngine::kTimeoutMs, qPrintable(QString::number(elapsed)));
}

// Every address text means four decimal numbers: a leading zero is not octal, and the C library's
// other forms are refused before anything is sent.
void TestSnmpEngine::hostTextsAreDecimal_data()
{
    // The rows with an answer show which responder was reached; empty rows must be refused before
    // sending.
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("answer"); // which device answered; empty when refused
    QTest::newRow("plain") << QStringLiteral("127.0.50.21") << QStringLiteral("21");
    // Read as octal, 021 would be 17 and reach the other responder, so getting 21 back shows the
    // piece is read as decimal.
    QTest::newRow("leading zero is decimal, not octal 17") << QStringLiteral("127.0.50.021") << QStringLiteral("21");
    QTest::newRow("leading zeros everywhere") << QStringLiteral("127.000.050.017") << QStringLiteral("17");
    QTest::newRow("blanks around the numbers") << QStringLiteral(" 127. 0 .50.17 ") << QStringLiteral("17");
    // These are forms the C library accepts as addresses; here they must all be refused.
    QTest::newRow("shorthand of three numbers") << QStringLiteral("127.0.12821") << QString();
    QTest::newRow("shorthand of two numbers") << QStringLiteral("127.3281557") << QString();
    QTest::newRow("one number") << QStringLiteral("2130719253") << QString();
    QTest::newRow("hexadecimal number") << QStringLiteral("127.0.50.0x15") << QString();
    QTest::newRow("hexadecimal with letters") << QStringLiteral("127.0.50.1f") << QString();
    QTest::newRow("trailing dot") << QStringLiteral("127.0.50.21.") << QString();
    QTest::newRow("line break inside") << QStringLiteral("127.0.50.\n21") << QString();
}

// Two responders share kOwnPort on different loopback addresses. The one that answers shows which
// address the host text was read as.
void TestSnmpEngine::hostTextsAreDecimal()
{
    QFETCH(QString, host);
    QFETCH(QString, answer);
    Responder seventeen(QStringLiteral("127.0.50.17"), kOwnPort);
    Responder twentyOne(QStringLiteral("127.0.50.21"), kOwnPort);
    seventeen.answerEverything(17);
    twentyOne.answerEverything(21);
    snmp::SnmpEngine engine;
    configureOwn(engine);
    QCOMPARE(engine.GetSNMP(host, QStringLiteral("mossgate"), kAsked), answer);
    if (answer.isEmpty()) {
        // For a refused host, get() must name the cause as BadHost, and neither responder may
        // receive anything.
        QCOMPARE(engine.get(host, QStringLiteral("mossgate"), kAsked).cause, Cause::BadHost);
        QTest::qWait(50);
        QVERIFY(seventeen.m_requests.isEmpty());
        QVERIFY(twentyOne.m_requests.isEmpty());
    }
}

// Builds a main() with a QCoreApplication and no GUI; the sockets and timers in these tests need
// its event loop.
QTEST_GUILESS_MAIN(TestSnmpEngine)
#include "tst_snmpengine.moc"
