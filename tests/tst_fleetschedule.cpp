// The fleet monitor's schedule against simulated devices: an element that is DOWN is asked only
// for its MAC, and less often the longer it stays down, until an answer or a trap from it; silent
// devices do not hold the requests the answering ones need; a trap polls its element at once.
// Rounds are driven one by one and counted, never timed.
#include "platform/timing.h"
#include "fleet/fleetmonitor.h"
#include "fleet/trapreceiver.h"
#include "store/elementrecord.h"
#include "store/inistore.h"

#include "simulator.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace fleet;

namespace {

constexpr quint16 kSnmpPort = 16178;
constexpr quint16 kDelayPort = 16179;
constexpr quint16 kTrapPort = 19170;
constexpr char kStationAddress[] = "127.0.74.1";

// The MAC the simulator gives a device at 127.0.74.N.
QString macOf(int n)
{
    return QStringLiteral("2E:8B:F2:00:4A:%1").arg(n, 2, 16, QLatin1Char('0')).toUpper();
}

QString addressOf(int n)
{
    return QStringLiteral("127.0.74.%1").arg(n);
}

} // namespace

class TestFleetSchedule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void downElementIsAskedLessOften_data();
    void downElementIsAskedLessOften();
    void backOffEnds_data();
    void backOffEnds();
    void silentDevicesDoNotDelayAnsweringOnes_data();
    void silentDevicesDoNotDelayAnsweringOnes();
    void trapFromAnUnknownSenderPollsNothing();
    void roundTimeText_data();
    void roundTimeText();

private:
    bool writeElement(int n);
    devsim::Device *addDevice(int n, const QString &faults = {});
    // Which of the next `rounds` rounds asked `device` anything, "1 2 3 5", and how many requests
    // each of those rounds sent it, "1 1 1 1".
    QPair<QString, QString> roundsThatAsk(devsim::Device *device, int rounds);

    QTemporaryDir *m_dir = nullptr;
    QString m_ini;
    devsim::Simulator *m_sim = nullptr;
    FleetMonitor *m_monitor = nullptr;
};

void TestFleetSchedule::initTestCase()
{
    // Each request waits 500 ms instead of 1 s; the schedule is counted in rounds, not seconds.
    platform::setIntervalDivisor(2);
}

void TestFleetSchedule::cleanupTestCase()
{
    platform::setIntervalDivisor(1);
}

void TestFleetSchedule::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_ini = m_dir->filePath(QStringLiteral("nms.ini"));
    m_sim = new devsim::Simulator;
    m_sim->setSnmpPort(kSnmpPort);
    m_sim->setDelayPort(kDelayPort);
    m_sim->setTrapPort(kTrapPort);
    m_monitor = new FleetMonitor;
    m_monitor->setDatabasePath(m_ini);
    m_monitor->setLocalAddress(QString::fromLatin1(kStationAddress));
    m_monitor->setDevicePort(kSnmpPort);
}

void TestFleetSchedule::cleanup()
{
    delete m_monitor;
    delete m_sim;
    delete m_dir;
    m_monitor = nullptr;
    m_sim = nullptr;
    m_dir = nullptr;
}

bool TestFleetSchedule::writeElement(int n)
{
    const QString section = store::Encode_MAC(macOf(n));
    const QList<QPair<QString, QString>> keys = {{"name", QStringLiteral("UNIT-%1").arg(n)},
                                                  {"snmpip", addressOf(n)},
                                                  {"snmpro", "mossgate"},
                                                  {"role", "2"},
                                                  {"sfn", "0"}};
    for (const auto &[key, value] : keys) {
        if (!store::WriteToINI(section, key, value, m_ini))
            return false;
    }
    return true;
}

devsim::Device *TestFleetSchedule::addDevice(int n, const QString &faults)
{
    const QString spec = QStringLiteral("decoder@%1,snmptr=%2%3")
                             .arg(addressOf(n), QString::fromLatin1(kStationAddress),
                                  faults.isEmpty() ? QString() : QLatin1Char(',') + faults);
    const auto added = m_sim->addDevice(spec);
    if (!added.device)
        qWarning("cannot add %s: %s", qPrintable(spec), qPrintable(added.error));
    return added.device;
}

QPair<QString, QString> TestFleetSchedule::roundsThatAsk(devsim::Device *device, int rounds)
{
    QStringList asked, requests;
    for (int round = 1; round <= rounds; ++round) {
        const int before = device->snmpRequestsReceived();
        m_monitor->runRounds(1, 0);
        if (const int sent = device->snmpRequestsReceived() - before) {
            asked << QString::number(round);
            requests << QString::number(sent);
        }
    }
    return {asked.join(QLatin1Char(' ')), requests.join(QLatin1Char(' '))};
}

void TestFleetSchedule::downElementIsAskedLessOften_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QString>("asked"); // the rounds that ask the silent device

    // Two rounds make it DOWN; then it is asked after 1, 2, 4, 8 ... rounds, never more than about
    // a minute apart.
    QTest::newRow("2 s: up to 30 rounds apart") << 2 << 70 << "1 2 3 5 9 17 33 63";
    QTest::newRow("10 s: up to 6 rounds apart") << 10 << 30 << "1 2 3 5 9 15 21 27";
    QTest::newRow("20 s: up to 3 rounds apart") << 20 << 15 << "1 2 3 5 8 11 14";
    QTest::newRow("60 s: every round") << 60 << 5 << "1 2 3 4 5";
    QTest::newRow("an hour: every round") << 3600 << 4 << "1 2 3 4";
}

void TestFleetSchedule::downElementIsAskedLessOften()
{
    QFETCH(int, interval);
    QFETCH(int, rounds);
    QFETCH(QString, asked);

    devsim::Device *silent = addDevice(10, QStringLiteral("drop=100"));
    QVERIFY(silent);
    QVERIFY(writeElement(10));
    m_monitor->setIntervalSeconds(interval);
    const auto [roundsAsked, requests] = roundsThatAsk(silent, rounds);
    QCOMPARE(roundsAsked, asked);
    // Its MAC only, once a poll: without it the counters would say nothing about this element.
    QCOMPARE(requests, QStringList(asked.split(QLatin1Char(' ')).size(), QStringLiteral("1")).join(QLatin1Char(' ')));
    QCOMPARE(m_monitor->element(macOf(10))->state(), Health::Down);
    QCOMPARE(m_monitor->roundsCompleted(), rounds);
}

void TestFleetSchedule::backOffEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("an answer at its next poll") << "answer";
    QTest::newRow("a coldStart trap") << "coldStart";
    QTest::newRow("an audio lost trap") << "audio lost";
}

void TestFleetSchedule::backOffEnds()
{
    QFETCH(QString, how);
    devsim::Device *device = addDevice(11);
    QVERIFY(device);
    QVERIFY(writeElement(11));
    TrapReceiver traps(m_ini);
    QVERIFY2(traps.listen(QString::fromLatin1(kStationAddress), kTrapPort), qPrintable(traps.failure()));
    connect(&traps, &TrapReceiver::trapReceived, m_monitor, &FleetMonitor::pollOnTrap);
    m_monitor->setIntervalSeconds(10);
    m_monitor->runRounds(2, 300);
    QCOMPARE(m_monitor->element(macOf(11))->state(), Health::Ok);

    // Silent: DOWN after two rounds, asked in round 3, then left out of round 4.
    device->faults().dropPercent = 100;
    QCOMPARE(roundsThatAsk(device, 4).first, QStringLiteral("1 2 3"));
    QCOMPARE(m_monitor->element(macOf(11))->state(), Health::Down);
    QCOMPARE(m_monitor->element(macOf(11))->roundsToSkip, 0); // round 5 asks it

    device->faults().dropPercent = 0;
    if (how == QLatin1String("answer")) {
        QCOMPARE(roundsThatAsk(device, 1).first, QStringLiteral("1"));
    } else {
        // Back between rounds: polled without waiting for one.
        QSignalSpy changed(m_monitor, &FleetMonitor::stateChanged);
        const int rounds = m_monitor->roundsCompleted();
        if (how == QLatin1String("coldStart"))
            device->sendTrap(devsim::ColdStart, 0);
        else
            device->faults().audioStopped = true; // the simulator reports it within 100 ms
        QVERIFY(changed.wait(3000));
        QCOMPARE(m_monitor->roundsCompleted(), rounds);
        QVERIFY(m_monitor->element(macOf(11))->up);
        QVERIFY(traps.trapsFor(macOf(11)) >= 1);
    }
    QVERIFY(m_monitor->element(macOf(11))->up);
    QCOMPARE(m_monitor->element(macOf(11))->downPolls, 0);
    // In every round again, asked for everything.
    const auto [asked, requests] = roundsThatAsk(device, 3);
    QCOMPARE(asked, QStringLiteral("1 2 3"));
    QCOMPARE(requests, QStringLiteral("4 4 4"));
}

void TestFleetSchedule::silentDevicesDoNotDelayAnsweringOnes_data()
{
    QTest::addColumn<int>("silent");   // devices that never answer, listed first
    QTest::addColumn<int>("answering"); // listed after them
    QTest::addColumn<int>("slotCount");
    QTest::newRow("most of the fleet silent, few slots") << 12 << 3 << 2;
    QTest::newRow("a site out, the rest answering") << 24 << 12 << 8;
}

void TestFleetSchedule::silentDevicesDoNotDelayAnsweringOnes()
{
    QFETCH(int, silent);
    QFETCH(int, answering);
    QFETCH(int, slotCount);
    for (int n = 20; n < 20 + silent + answering; ++n) {
        QVERIFY(addDevice(n, n < 20 + silent ? QStringLiteral("drop=100") : QString()));
        QVERIFY(writeElement(n));
    }
    m_monitor->setMaxInFlight(slotCount);
    // Each silent request would hold its slot for the whole wait: the answering ones would start
    // only after (silent / slot count) waits. Every answering poll ends before any silent one does.
    for (int round = 1; round <= 3; ++round) {
        m_monitor->runRounds(1, 300);
        QDateTime lastAnswered, firstSilent;
        for (const ElementHealth &e : m_monitor->elements()) {
            QVERIFY(e.lastPolled.isValid());
            QDateTime &edge = e.up ? lastAnswered : firstSilent;
            if (!edge.isValid() || (e.up ? e.lastPolled > edge : e.lastPolled < edge))
                edge = e.lastPolled;
            QCOMPARE(e.up, e.name.mid(5).toInt() >= 20 + silent);
        }
        QVERIFY2(lastAnswered < firstSilent, qPrintable(QStringLiteral("round %1: the last answering poll ended at %2, "
                                                                       "the first silent one at %3")
                                                            .arg(round)
                                                            .arg(lastAnswered.toString(u"ss.zzz"),
                                                                 firstSilent.toString(u"ss.zzz"))));
    }
    QMap<Health, int> expected{{Health::Down, silent}, {Health::Ok, answering}};
    QCOMPARE(m_monitor->stateCounts(), expected);
}

void TestFleetSchedule::trapFromAnUnknownSenderPollsNothing()
{
    devsim::Device *device = addDevice(12);
    QVERIFY(device);
    QVERIFY(writeElement(12));
    m_monitor->reloadElements();
    TrapEvent stray;
    stray.element = TrapElement{QString(), QStringLiteral("NOBODY"), QStringLiteral("2E:8B:F2:99:99:99")};
    m_monitor->pollOnTrap(stray);
    m_monitor->pollOnTrap(TrapEvent{});
    QVERIFY(!m_monitor->pollElement(QStringLiteral("2E:8B:F2:99:99:99")));
    QTest::qWait(100);
    QCOMPARE(device->snmpRequestsReceived(), 0);
    // Its own, twice at once: one poll.
    QVERIFY(m_monitor->pollElement(macOf(12)));
    QVERIFY(!m_monitor->pollElement(macOf(12)));
    QTRY_VERIFY(m_monitor->element(macOf(12))->lastPolled.isValid());
    QCOMPARE(device->snmpRequestsReceived(), 4);
}

void TestFleetSchedule::roundTimeText_data()
{
    QTest::addColumn<qint64>("roundMs");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("text");
    QTest::newRow("before a round") << qint64(-1) << 10 << "";
    QTest::newRow("well within") << qint64(1234) << 10 << "round 1.2 s";
    QTest::newRow("exactly the interval") << qint64(3000) << 3 << "round 3.0 s";
    QTest::newRow("past it") << qint64(3400) << 3 << "round 3.4 s: longer than the 3 s interval";
    QTest::newRow("far past it") << qint64(71000) << 10 << "round 71.0 s: longer than the 10 s interval";
}

void TestFleetSchedule::roundTimeText()
{
    QFETCH(qint64, roundMs);
    QFETCH(int, interval);
    QFETCH(QString, text);
    QCOMPARE(fleet::roundTimeText(roundMs, interval), text);
}

QTEST_GUILESS_MAIN(TestFleetSchedule)
#include "tst_fleetschedule.moc"
