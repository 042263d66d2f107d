/*
 * Drives measurement::DelaySession against a StationFixture station, either with a simulated
 * decoder answering on its audio address or with a scripted DelayPortPeer whose received datagrams
 * are read back. Each test binds the session's delay port, and refresh sends a "GetDel" query to
 * the element's stored ip. A whole reply from the asked address and port emits measured, while
 * silence or only wrong datagrams past the no-reply deadline emit noReply. set reaches the device
 * at once, but dly and srv reach the record only through storeChoices. Waits come from the
 * session's own intervals through platform::scaledInterval.
 */
#include "delayportpeer.h"
#include "platform/timing.h"
#include "measurement/delaysession.h"
#include "station/station.h"

#include "stationfixture.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace station;
using namespace measurement;

namespace {

// Each address is its own loopback host, so the agent, the audio side, the scripted peer and the
// silent address can be told apart by source.
const QString kStation = QStringLiteral("127.0.47.1");
const QString kDeviceAgent = QStringLiteral("127.0.47.2");
const QString kDeviceAudio = QStringLiteral("127.0.47.3");
const QString kPeer = QStringLiteral("127.0.47.4"); // a scripted device on the delay port
// Nothing listens here, so a query sent to it can only end in noReply.
const QString kNobody = QStringLiteral("127.0.47.50");
constexpr quint16 kDeviceSnmpPort = 16147;
const QString kMac = QStringLiteral("2E:8B:F2:47:00:01");

// The simulated DECODER's delay responder, without jitter: every reply reads the same.
constexpr int kPropagationNs = 1250000;
// 1500 ns of additional delay is 15 steps of 100 ns, the scroll position the replies must report.
constexpr int kDeviceDelayNs = 1500;


// The no-reply deadline as the session uses it after scaling; the tests wait past it to see
// noReply.
int noReplyWaitMs()
{
    return platform::scaledInterval(DelaySession::kNoReplyMs);
}

} // namespace

class TestDelaySession : public QObject
{
    Q_OBJECT

private slots:
    // Set once for the whole run, before any session exists, so every scaled interval uses the
    // same divisor.
    void initTestCase() { platform::setIntervalDivisor(5); }
    void init();
    // Destroying the fixture frees its station, simulator and sockets, so the next test can bind
    // the same ports again.
    void cleanup() { m_fx.reset(); }

    void exchange_data();
    void exchange();
    void onlyWholeRepliesAnswer_data();
    void onlyWholeRepliesAnswer();
    void onlyTheDeviceAskedAnswers_data();
    void onlyTheDeviceAskedAnswers();
    void setReachesDeviceAndIsStoredAtFinish();
    void closeSendsPendingClearAndFreesThePort();
    void stoppedSessionNeitherReadsNorReports();
    void portTakenRefusesBind();

private:
    bool addDecoder();

    std::unique_ptr<StationFixture> m_fx;
};

void TestDelaySession::init()
{
    m_fx = std::make_unique<StationFixture>(kStation, kDeviceSnmpPort);
    QVERIFY(m_fx->isValid());
    // The element with kMac is loaded as a decoder before every test, and writeRecord later edits
    // that element's fields.
    m_fx->selectElement(kMac, store::Role::Decoder);
}

bool TestDelaySession::addDecoder()
{
    devsim::DeviceConfig config;
    config.role = devsim::Role::Decoder;
    config.address = kDeviceAgent;
    config.audioAddress = kDeviceAudio;
    config.values = {{"name", "TX-HILLTOP"}, {"sfn", "1"}};
    config.propagationDelayNs = kPropagationNs;
    // Zero jitter makes average, minimum and maximum equal, so exchange checks all three rows
    // against one value.
    config.jitterNs = 0;
    config.additionalDelayNs = kDeviceDelayNs;
    const auto added = m_fx->simulator().addDevice(config);
    if (!added.device)
        qWarning("%s", qPrintable(added.error));
    return added.device != nullptr;
}

void TestDelaySession::exchange_data()
{
    QTest::addColumn<QString>("audio"); // the element's stored "ip"
    QTest::addColumn<store::Role>("role"); // the loaded element's role
    QTest::addColumn<QString>("sfn");
    QTest::addColumn<bool>("autoRefresh");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("latency"); // the reply's latencies count, and reach the history
    QTest::addColumn<QString>("noReply");

    // Only a decoder stored with sfn 1 gets latencies that count; an encoder, sfn 0 or an
    // unreadable sfn still gets a reply but adds no history point.
    QTest::newRow("SFN decoder answers") << kDeviceAudio << store::Role::Decoder << "1" << false << true << true << "";
    QTest::newRow("answers under auto refresh") << kDeviceAudio << store::Role::Decoder << "1" << true << true << true << "";
    QTest::newRow("ENCODER: fixed latencies only") << kDeviceAudio << store::Role::Encoder << "1" << false << true << false << "";
    QTest::newRow("DECODER without SFN") << kDeviceAudio << store::Role::Decoder << "0" << false << true << false << "";
    QTest::newRow("stored sfn not a number") << kDeviceAudio << store::Role::Decoder << "yes" << false << true << false << "";
    QTest::newRow("nothing at the address")
        << kNobody << store::Role::Decoder << "1" << false << false << false << "no reply from 127.0.47.50";
    // Queries every second must not keep pushing the deadline away.
    QTest::newRow("nothing at the address, auto refresh on")
        << kNobody << store::Role::Decoder << "1" << true << false << false << "no reply from 127.0.47.50";
    // With no ip stored nothing is sent, and the session says why instead of naming an address.
    QTest::newRow("no address stored") << "" << store::Role::Decoder << "1" << false << false << false
                                       << "no reply: no audio address (ip) is stored for this element";
    QTest::newRow("stored address unusable")
        << "not-an-address" << store::Role::Decoder << "1" << false << false << false << "no reply from not-an-address";
}

void TestDelaySession::exchange()
{
    QFETCH(QString, audio);
    QFETCH(store::Role, role);
    QFETCH(QString, sfn);
    QFETCH(bool, autoRefresh);
    QFETCH(bool, answered);
    QFETCH(bool, latency);
    QFETCH(QString, noReply);
    QVERIFY(addDecoder());
    m_fx->selectElement(kMac, role);
    // ip decides where the query goes, and sfn whether the reply's latencies count.
    QVERIFY(m_fx->writeRecord({{"ip", audio}, {"sfn", sfn}}));

    DelaySession session(m_fx->station());
    QSignalSpy measured(&session, &DelaySession::measured);
    QSignalSpy noReplies(&session, &DelaySession::noReply);
    QSignalSpy historyChanges(&session, &DelaySession::historyChanged);
    QVERIFY(session.bind());
    session.refresh();
    session.setAutoRefresh(autoRefresh);
    QCOMPARE(session.isAutoRefreshing(), autoRefresh);

    // Past the deadline: one outcome or the other has shown by then.
    QTest::qWait(noReplyWaitMs() * 2);
    // Turned off before the checks, so no further query runs while the spies are read.
    session.setAutoRefresh(false);

    QCOMPARE(!measured.isEmpty(), answered);
    QCOMPARE(noReplies.isEmpty() ? QString() : noReplies.last().at(0).toString(), noReply);
    QCOMPARE(!historyChanges.isEmpty(), latency);
    QCOMPARE(!session.history().points(LatencyHistory::Average).isEmpty(), latency);
    if (!answered)
        return;
    const auto m = measured.first().at(0).value<DelayMeasurement>();
    QCOMPARE(m.sfnUnreadable, sfn == QLatin1String("yes"));
    QCOMPARE(m.complete(), latency);
    if (!latency)
        return;
    // Every row: the measured delay plus the device's additional delay; the summary adds the fixed latencies.
    for (const auto &row : {m.average, m.minimum, m.maximum}) {
        QVERIFY(row);
        // Here network is 1250000 + 1500 = 1251500 ns, and summary adds kFixedLatencyNs on top.
        QCOMPARE(row->network, kPropagationNs + kDeviceDelayNs);
        QCOMPARE(row->summary, kPropagationNs + kDeviceDelayNs + kFixedLatencyNs);
    }
    QCOMPARE(m.scrollPosition, kDeviceDelayNs / kAdditionalDelayStepNs);
    QCOMPARE(session.responseAdditionalDelay(), double(kDeviceDelayNs / kAdditionalDelayStepNs));
    // History points are in microseconds, so 1251500 ns plots as 1251.5.
    QCOMPARE(session.history().points(LatencyHistory::Average).first().y(), (kPropagationNs + kDeviceDelayNs) / 1000.0);
}

void TestDelaySession::onlyWholeRepliesAnswer_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("answers");
    QTest::newRow("61 bytes") << 61 << true;
    QTest::newRow("60 bytes") << 60 << false;
    QTest::newRow("62 bytes") << 62 << false;
    QTest::newRow("the query echoed") << 6 << false;
    QTest::newRow("empty") << 0 << false;
}

void TestDelaySession::onlyWholeRepliesAnswer()
{
    QFETCH(int, length);
    QFETCH(bool, answers);
    DelayPortPeer peer(kPeer, kDelayPort);
    QVERIFY(peer.bind());
    QVERIFY(m_fx->writeRecord({{"ip", kPeer}, {"sfn", "1"}}));
    DelaySession session(m_fx->station());
    QSignalSpy measured(&session, &DelaySession::measured);
    QSignalSpy noReplies(&session, &DelaySession::noReply);
    QVERIFY(session.bind());
    session.refresh();
    QVERIFY(peer.waitFor(1));
    // The query is the six bytes "GetDel", sent from the station's address and port 2978.
    QCOMPARE(peer.received(), QList<QByteArray>{"GetDel"});
    QCOMPARE(peer.senders(), QStringList{kStation + ":2978"});

    peer.sendTo(kStation, kDelayPort, QByteArray(length, '\0'));
    // One scaled deadline plus a margin, so a short or long datagram has had every chance to end
    // the wait wrongly.
    QTest::qWait(noReplyWaitMs() + 200);

    QCOMPARE(measured.size(), answers ? 1 : 0);
    // A datagram that is no reply leaves the query unanswered.
    QCOMPARE(noReplies.size(), answers ? 0 : 1);
}

// A well-formed reply from anywhere but the asked address and port is not the device's: it must
// neither show nor end the wait, and the device's own reply after it is still taken.
void TestDelaySession::onlyTheDeviceAskedAnswers_data()
{
    QTest::addColumn<QString>("fromAddress");
    QTest::addColumn<int>("fromPort"); // 0: any free port
    QTest::newRow("another address, the delay port") << QStringLiteral("127.0.47.5") << int(kDelayPort);
    QTest::newRow("the device's address, another port") << kPeer << 0;
}

void TestDelaySession::onlyTheDeviceAskedAnswers()
{
    QFETCH(QString, fromAddress);
    QFETCH(int, fromPort);
    DelayPortPeer peer(kPeer, kDelayPort);
    QVERIFY(peer.bind());
    QUdpSocket forger;
    // DontShareAddress makes the bind fail rather than share a taken port; port 0 gives the
    // device's address with some free port.
    QVERIFY(forger.bind(QHostAddress(fromAddress), quint16(fromPort), QAbstractSocket::DontShareAddress));
    QVERIFY(m_fx->writeRecord({{"ip", kPeer}, {"sfn", "1"}}));
    DelaySession session(m_fx->station());
    QSignalSpy measured(&session, &DelaySession::measured);
    QVERIFY(session.bind());
    session.refresh();
    QVERIFY(peer.waitFor(1));

    QCOMPARE(forger.writeDatagram(QByteArray(kDelayReplyLength, '\0'), QHostAddress(kStation), kDelayPort),
             qint64(kDelayReplyLength));
    // Time for the forged reply to arrive and be dropped before the device's own reply is sent.
    QTest::qWait(300);
    QCOMPARE(measured.size(), 0);

    peer.sendTo(kStation, kDelayPort, QByteArray(kDelayReplyLength, '\0'));
    // The device's reply still counts, which shows the forged one did not end the wait.
    QTRY_COMPARE(measured.size(), 1);
}

void TestDelaySession::setReachesDeviceAndIsStoredAtFinish()
{
    QVERIFY(addDecoder());
    QVERIFY(m_fx->writeRecord({{"ip", kDeviceAudio}, {"sfn", "1"}, {"dly", "7"}, {"srv", "0"}}));
    // The simulator's first device, the one addDecoder made, whose model shows what the set
    // request reached.
    devsim::Device *device = m_fx->simulator().devices().value(0);
    QVERIFY(device);
    DelaySession session(m_fx->station());
    QCOMPARE(session.storedDelayPosition(), 7);
    QVERIFY(!session.storedAutoServo());
    QVERIFY(session.bind());

    session.set(1200, true, false);
    // 1200 ns with auto servo on must be held by the device within 3 s.
    QVERIFY(QTest::qWaitFor([&] { return device->model().additionalDelayNs() == 1200; }, 3000));
    QVERIFY(device->model().autoServo());
    QVERIFY(session.hasUnsavedParameters());
    QCOMPARE(m_fx->stored("dly"), QStringLiteral("7")); // the record waits for the window to close

    // What the device now reports comes back.
    QSignalSpy measured(&session, &DelaySession::measured);
    session.refresh();
    QVERIFY(measured.wait(3000));
    // The 1200 ns read back from the device is 12 scroll steps.
    QCOMPARE(session.responseAdditionalDelay(), 12.0);
    QVERIFY(measured.first().at(0).value<DelayMeasurement>().servo.on);

    session.stop();
    // storeChoices writes the position and servo choice as the record's dly and srv, here 30 and
    // "1", and clears the unsaved flag.
    QVERIFY(session.storeChoices(30, true));
    QVERIFY(!session.hasUnsavedParameters());
    QCOMPARE(m_fx->stored("dly"), QStringLiteral("30"));
    QCOMPARE(m_fx->stored("srv"), QStringLiteral("1"));
    QCOMPARE(session.storedDelayPosition(), 30);
    QVERIFY(session.storedAutoServo());
}

void TestDelaySession::closeSendsPendingClearAndFreesThePort()
{
    DelayPortPeer peer(kPeer, kDelayPort);
    QVERIFY(peer.bind());
    QVERIFY(m_fx->writeRecord({{"ip", kPeer}, {"sfn", "1"}}));
    {
        DelaySession session(m_fx->station());
        QVERIFY(session.bind());
        // 2500000 ns with servo off is the request 53 00 26 25 A0 00, and the clear "RstStats"
        // would follow only after kClearAfterSetMs.
        session.set(2500000, false, true);
        session.stop();
        // close sends the pending clear at once instead of letting its pause run out.
        session.close(); // before the clear's pause is over
        QVERIFY(peer.waitFor(2));
        QCOMPARE(peer.received(), (QList<QByteArray>{QByteArray::fromHex("53002625A000"), "RstStats"}));

        // The port is free for the next window at once.
        QUdpSocket next;
        // Binding with DontShareAddress succeeds only if the session has already let the port go.
        QVERIFY(next.bind(QHostAddress(kStation), kDelayPort, QAbstractSocket::DontShareAddress));
    }
    // Twice the clear's pause after the session is gone, so a late clear would show as a third
    // datagram.
    QTest::qWait(platform::scaledInterval(DelaySession::kClearAfterSetMs) * 2);
    QCOMPARE(peer.received().size(), 2); // and nothing more later
}

void TestDelaySession::stoppedSessionNeitherReadsNorReports()
{
    DelayPortPeer peer(kPeer, kDelayPort);
    QVERIFY(peer.bind());
    QVERIFY(m_fx->writeRecord({{"ip", kPeer}, {"sfn", "1"}}));
    DelaySession session(m_fx->station());
    QSignalSpy measured(&session, &DelaySession::measured);
    QSignalSpy noReplies(&session, &DelaySession::noReply);
    QVERIFY(session.bind());
    session.setAutoRefresh(true);
    session.refresh();
    QVERIFY(peer.waitFor(1));

    // stop also ends auto refresh, so no further query follows.
    session.stop(); // as at close, while the reminder is up
    QVERIFY(!session.isAutoRefreshing());
    peer.sendTo(kStation, kDelayPort, QByteArray(kDelayReplyLength, '\0'));
    // Past the deadline, neither the late reply nor the missing answer reaches a signal.
    QTest::qWait(noReplyWaitMs() + 200);
    QVERIFY(measured.isEmpty());
    QVERIFY(noReplies.isEmpty());
}

void TestDelaySession::portTakenRefusesBind()
{
    QUdpSocket occupier;
    // Holds the station's delay port, so the session's own bind to it must fail.
    QVERIFY(occupier.bind(QHostAddress(kStation), kDelayPort));
    DelaySession session(m_fx->station());
    QVERIFY(!session.bind());
    // Another local port, as a test may choose, is unaffected.
    session.setLocalPort(kDelayPort + 1);
    QVERIFY(session.bind());
}

QTEST_MAIN(TestDelaySession)
#include "tst_delaysession.moc"
