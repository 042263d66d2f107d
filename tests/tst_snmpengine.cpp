#include "snmp/snmpengine.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <functional>

namespace {

const QString kStation = QStringLiteral("127.0.2.1");
const QString kDevice = QStringLiteral("127.0.2.2");
const QString kStranger = QStringLiteral("127.0.2.3");
constexpr quint16 kDevicePort = 16161;

QByteArray replyTo(quint8 parameter, QByteArray value, quint8 tag = 0x42, quint8 errorStatus = 0)
{
    QByteArray out;
    out += QByteArray::fromHex("30000201000408") + "mossgate";
    out += QByteArray::fromHex("a2000201070201") + char(errorStatus) + QByteArray::fromHex("020100");
    out += QByteArray::fromHex("30003000060b2b06010401dc844f01") + char(parameter) + char(0);
    out += char(tag);
    out += char(value.size());
    out += value;
    return out;
}

// A device on loopback whose answers the test decides per request.
class Responder : public QObject
{
public:
    using Handler = std::function<void(const QByteArray &request, Responder &self)>;

    Responder()
    {
        QVERIFY(m_socket.bind(QHostAddress(kDevice), kDevicePort));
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
    void send(const QByteArray &datagram)
    {
        m_socket.writeDatagram(datagram, m_lastSender, m_lastSenderPort);
    }
    // Answers each request with its own parameter and a one-byte value.
    void answerEverything(quint8 value = 7)
    {
        setHandler([value](const QByteArray &request, Responder &self) {
            self.send(replyTo(quint8(request.at(41)), QByteArray(1, char(value))));
        });
    }
    QList<QByteArray> m_requests;
    QHostAddress m_lastSender;
    quint16 m_lastSenderPort = 0;

private:
    QUdpSocket m_socket;
    Handler m_handler;
};

void configure(snmp::SnmpEngine &engine)
{
    engine.setLocalAddress(kStation);
    engine.setDevicePort(kDevicePort);
}

} // namespace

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
};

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

void TestSnmpEngine::timeoutLeavesSocketOpen()
{
    Responder device; // answers nothing
    snmp::SnmpEngine engine;
    configure(engine);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 1), QString());
    QVERIFY2(clock.elapsed() >= 900, "the wait lasts about a second");
    QVERIFY(engine.isSocketOpen());
    QCOMPARE(engine.bindCount(), 1);

    device.answerEverything();
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 2), QStringLiteral("7"));
    QCOMPARE(engine.bindCount(), 1); // not bound again
    QVERIFY(!engine.isSocketOpen());
}

void TestSnmpEngine::strayDatagramsAreIgnored_data()
{
    QTest::addColumn<QByteArray>("stray");
    QTest::newRow("answer about another parameter") << replyTo(9, QByteArray(1, '\x01'));
    QTest::newRow("too short to name a parameter") << QByteArray(30, '\0');
    QTest::newRow("empty datagram") << QByteArray();
}

void TestSnmpEngine::strayDatagramsAreIgnored()
{
    QFETCH(QByteArray, stray);
    Responder device;
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(kStranger), 0));
    // The stray comes first, from another host; the real answer follows.
    device.setHandler([&](const QByteArray &request, Responder &self) {
        stranger.writeDatagram(stray, QHostAddress(kStation), 2979);
        QTimer::singleShot(100, &self, [&self, p = quint8(request.at(41))] {
            self.send(replyTo(p, QByteArray::fromHex("0102")));
        });
    });
    snmp::SnmpEngine engine;
    configure(engine);
    int ignored = 0;
    connect(&engine, &snmp::SnmpEngine::datagramArrived, this, [&](const QByteArray &, bool taken) {
        ignored += taken ? 0 : 1;
    });
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 20), QStringLiteral("258"));
    QCOMPARE(ignored, 1);
}

void TestSnmpEngine::errorStatusIsNoAnswer()
{
    Responder device;
    device.setHandler([](const QByteArray &request, Responder &self) {
        self.send(replyTo(quint8(request.at(41)), QByteArray(1, '\x05'), 0x42, 2));
    });
    snmp::SnmpEngine engine;
    configure(engine);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 7), QString());
    QVERIFY2(clock.elapsed() < 900, "an error reply ends the wait at once");
    QVERIFY(!engine.isSocketOpen());
}

void TestSnmpEngine::lateReplyWhileIdleIsDiscarded()
{
    Responder device;
    // The answer to the first request comes after the timeout.
    device.setHandler([](const QByteArray &request, Responder &self) {
        QTimer::singleShot(1300, &self, [&self, p = quint8(request.at(41))] {
            self.send(replyTo(p, QByteArray(1, '\x63')));
        });
    });
    snmp::SnmpEngine engine;
    configure(engine);
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 13), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!engine.isSocketOpen(), 2000); // the late reply closes the idle socket

    device.answerEverything(5);
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 18), QStringLiteral("5"));
    QCOMPARE(engine.bindCount(), 2);
}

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
    ticker.start(100);
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 1), QString());
    QVERIFY2(ticks >= 5, "timers fire while the engine waits");
    QVERIFY(nestedRefused);
    QCOMPARE(device.m_requests.size(), 1);
}

void TestSnmpEngine::setSendsTheValueAndReturnsTheEcho()
{
    Responder device;
    device.setHandler([](const QByteArray &request, Responder &self) {
        // Echo the value the request carried.
        QByteArray echo = request;
        echo[15] = char(0xA2);
        self.send(echo);
    });
    snmp::SnmpEngine engine;
    configure(engine);
    QCOMPARE(engine.SetSNMP(kDevice, QStringLiteral("wrenfold"), 35, 4, QStringLiteral(" tx-north ")),
             QStringLiteral("tx-north"));
    QCOMPARE(device.m_requests[0].mid(45), QByteArray("tx-north        "));
    QCOMPARE(engine.SetSNMP(kDevice, QStringLiteral("wrenfold"), 10, 64, QStringLiteral("239.1.2.3")),
             QStringLiteral("239.1.2.3"));
    QCOMPARE(engine.SetSNMP(kDevice, QStringLiteral("wrenfold"), 2, 66, QStringLiteral("12")),
             QStringLiteral("12"));
}

void TestSnmpEngine::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("value");
    QTest::newRow("bad address value") << kDevice << 64 << QStringLiteral("10.1.2");
    QTest::newRow("bad number value") << kDevice << 66 << QStringLiteral("x");
    QTest::newRow("text beyond one byte a character") << kDevice << 4 << QStringLiteral("caf\u20ac");
    QTest::newRow("host not an address") << QStringLiteral("device.example") << 66 << QStringLiteral("1");
    QTest::newRow("empty host") << QString() << 66 << QStringLiteral("1");
}

void TestSnmpEngine::refusedBeforeSending()
{
    QFETCH(QString, host);
    QFETCH(int, type);
    QFETCH(QString, value);
    Responder device;
    device.answerEverything();
    snmp::SnmpEngine engine;
    configure(engine);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(engine.SetSNMP(host, QStringLiteral("wrenfold"), 38, quint8(type), value), QString());
    QVERIFY(clock.elapsed() < 500);
    QCOMPARE(engine.lastRequestId(), quint8(0)); // no id spent on a request never sent
    QTest::qWait(50);
    QVERIFY(device.m_requests.isEmpty());
}

void TestSnmpEngine::portInUseFailsAtOnce()
{
    QUdpSocket squatter;
    QVERIFY(squatter.bind(QHostAddress(kStation), 2979));
    Responder device;
    device.answerEverything();
    snmp::SnmpEngine engine;
    configure(engine);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 1), QString());
    QVERIFY(clock.elapsed() < 500);
    QVERIFY(!engine.isSocketOpen());

    engine.setLocalAddress(QStringLiteral("203.0.113.9")); // not an address of this machine
    QCOMPARE(engine.GetSNMP(kDevice, QStringLiteral("mossgate"), 1), QString());
    QVERIFY(device.m_requests.isEmpty());
}

QTEST_GUILESS_MAIN(TestSnmpEngine)
#include "tst_snmpengine.moc"
