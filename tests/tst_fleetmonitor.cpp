// The fleet monitor against simulated devices: each traffic fault gives its state and its event,
// a device that stops answering is DOWN after two polls and OK when it returns, another device at
// the address is WRONG DEVICE, forged answers are not taken, and the database is read again at
// every round.
#include "getresponse.h"
#include "simulator.h"

#include "platform/timing.h"
#include "snmp/snmpcodec.h"
#include "fleet/eventlog.h"
#include "fleet/fleetmonitor.h"
#include "store/elementrecord.h"
#include "store/inistore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace fleet;

namespace {

constexpr quint16 kSnmpPort = 16170;
constexpr char kStationAddress[] = "127.0.70.1";
// Rounds are this far apart, so that even 8 PTP syncs a second grow between two of them.
constexpr int kGapMs = 400;

struct Element
{
    QString mac;
    QString address;
    QString role = QStringLiteral("2");
    QString sfn = QStringLiteral("0");
    QString name;
};

// A device's answer about its MAC (hex digits) to the station's GetRequest with this id.
QByteArray macReply(quint8 id, const char *macHex)
{
    GetResponse answer;
    answer.requestId = integerContent(id);
    answer.value = octetString(QByteArray::fromHex(macHex));
    return encode(answer);
}

} // namespace

class TestFleetMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void faultGivesStateAndEvent_data();
    void faultGivesStateAndEvent();
    void stoppedDeviceIsDownAfterTwoPollsAndBackAfterReturn();
    void anotherDeviceAtTheAddress();
    void answersFromAnotherPortAreNotTaken();
    void databaseChangesArePickedUpAtTheNextRound();
    void unreadableDatabaseKeepsTheFleet_data();
    void unreadableDatabaseKeepsTheFleet();
    void elementsSharingAnAddressAreAllPolled();
    void socketNeverTakesTheStationPort();
    void pauseAndSchedule();
    void roundsStartAnIntervalApart();
    void incompleteRecordIsNotPolled();

private:
    bool writeElement(const Element &e);
    devsim::Device *addDevice(const QString &spec);
    QStringList stateEvents() const;

    QTemporaryDir *m_dir = nullptr;
    QString m_ini;
    devsim::Simulator *m_sim = nullptr;
    EventLog *m_log = nullptr;
    FleetMonitor *m_monitor = nullptr;
};

void TestFleetMonitor::initTestCase()
{
    // Replies wait 500 ms instead of 1 s: rounds with a silent device stay short, and a loaded
    // machine still gets its answers in.
    platform::setIntervalDivisor(2);
}

void TestFleetMonitor::cleanupTestCase()
{
    platform::setIntervalDivisor(1);
}

void TestFleetMonitor::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_ini = m_dir->filePath(QStringLiteral("nms.ini"));
    m_sim = new devsim::Simulator;
    m_sim->setSnmpPort(kSnmpPort);
    m_sim->setDelayPort(16171);
    m_log = new EventLog(m_dir->filePath(QStringLiteral("state/events.jsonl")));
    m_monitor = new FleetMonitor;
    m_monitor->setDatabasePath(m_ini);
    m_monitor->setLocalAddress(QString::fromLatin1(kStationAddress));
    m_monitor->setDevicePort(kSnmpPort);
    m_monitor->setEventLog(m_log);
}

void TestFleetMonitor::cleanup()
{
    delete m_monitor;
    delete m_log;
    delete m_sim;
    delete m_dir;
    m_monitor = nullptr;
    m_log = nullptr;
    m_sim = nullptr;
    m_dir = nullptr;
}

bool TestFleetMonitor::writeElement(const Element &e)
{
    const QString section = store::Encode_MAC(e.mac);
    const QList<QPair<QString, QString>> keys = {{"name", e.name.isEmpty() ? QStringLiteral("EL-") + section.right(4) : e.name},
                                                  {"snmpip", e.address},
                                                  {"snmpro", "mossgate"},
                                                  {"role", e.role},
                                                  {"sfn", e.sfn}};
    for (const auto &[key, value] : keys) {
        if (!store::WriteToINI(section, key, value, m_ini))
            return false;
    }
    return true;
}

devsim::Device *TestFleetMonitor::addDevice(const QString &spec)
{
    const auto added = m_sim->addDevice(spec);
    if (!added.device)
        qWarning("cannot add %s: %s", qPrintable(spec), qPrintable(added.error));
    return added.device;
}

// "NAME FROM -> TO" of every state event, oldest first.
QStringList TestFleetMonitor::stateEvents() const
{
    QStringList out;
    for (const Event &e : m_log->recent()) {
        if (e.kind == QLatin1String(Event::kKindState))
            out.append(QStringLiteral("%1 %2 -> %3").arg(e.element, e.from, e.to));
    }
    return out;
}

void TestFleetMonitor::faultGivesStateAndEvent_data()
{
    QTest::addColumn<QString>("device"); // the simulator's device, at 127.0.70.10
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("sfn");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("reason");

    QTest::newRow("healthy decoder") << "decoder@127.0.70.10" << "2" << "0" << "OK" << "growing";
    QTest::newRow("healthy SFN decoder") << "decoder@127.0.70.10,sfn=1" << "2" << "1" << "OK" << "growing";
    QTest::newRow("healthy encoder") << "encoder@127.0.70.10" << "1" << "0" << "OK" << "growing";
    QTest::newRow("decoder audio stopped") << "decoder@127.0.70.10,audiostop=1" << "2" << "0" << "AUDIO LOST"
                                           << "OK audio frames stayed at";
    QTest::newRow("encoder audio stopped") << "encoder@127.0.70.10,audiostop=1" << "1" << "0" << "AUDIO LOST"
                                           << "OK audio frames stayed at";
    QTest::newRow("bad audio frames") << "decoder@127.0.70.10,badaudio=100" << "2" << "0" << "ERRORS"
                                      << "bad audio frames at";
    QTest::newRow("bad RX frames") << "encoder@127.0.70.10,badrx=100" << "1" << "0" << "ERRORS"
                                   << "bad RX frames at";
    QTest::newRow("PTP syncs stopped") << "decoder@127.0.70.10,sfn=1,syncstop=1" << "2" << "1" << "SYNC"
                                       << "good PTP syncs stayed at";
    QTest::newRow("encoder PTP syncs stopped") << "encoder@127.0.70.10,sfn=1,syncstop=1" << "1" << "1" << "SYNC"
                                               << "good PTP syncs stayed at";
    QTest::newRow("bad PTP syncs") << "decoder@127.0.70.10,sfn=1,badsync=50" << "2" << "1" << "SYNC"
                                   << "bad PTP syncs at";
    // Every spelling of 1 is the SFN option; a role that is no role is never guessed.
    QTest::newRow("sfn 1.0, PTP syncs stopped") << "decoder@127.0.70.10,sfn=1,syncstop=1" << "2" << "1.0" << "SYNC"
                                                << "good PTP syncs stayed at";
    QTest::newRow("sfn 1e0, PTP syncs stopped") << "decoder@127.0.70.10,sfn=1,syncstop=1" << "2" << "1e0" << "SYNC"
                                                << "good PTP syncs stayed at";
    QTest::newRow("role 2.0: incomplete, not polled") << "decoder@127.0.70.10" << "2.0" << "0" << "INCOMPLETE"
                                                      << "damaged ROLE \"2.0\"";
    QTest::newRow("role empty: incomplete") << "decoder@127.0.70.10" << "" << "0" << "INCOMPLETE"
                                            << "damaged ROLE \"\"";
    QTest::newRow("a counter never answered") << "decoder@127.0.70.10,silent=16" << "2" << "0" << "UNKNOWN"
                                              << "no answer about bad RX frames";
    QTest::newRow("the MAC never answered") << "decoder@127.0.70.10,silent=15" << "2" << "0" << "DOWN"
                                            << "no answer from 127.0.70.10 on";
}

void TestFleetMonitor::faultGivesStateAndEvent()
{
    QFETCH(QString, device);
    QFETCH(QString, role);
    QFETCH(QString, sfn);
    QFETCH(QString, state);
    QFETCH(QString, reason);

    QVERIFY(addDevice(device));
    const QString mac = QStringLiteral("2E:8B:F2:00:46:0A");
    QVERIFY(writeElement({mac, "127.0.70.10", role, sfn, "LINK-A"}));
    QSignalSpy changes(m_monitor, &FleetMonitor::stateChanged);

    m_monitor->runRounds(3, kGapMs);
    QCOMPARE(m_monitor->roundsCompleted(), 3);
    const ElementHealth *e = m_monitor->element(mac);
    QVERIFY(e);
    QCOMPARE(healthName(e->state()), state);
    QVERIFY2(e->verdict.reason.contains(reason), qPrintable(e->verdict.reason));
    QVERIFY(e->since.isValid());

    // One event per change, with the reason; in the file too. UNKNOWN is where an element starts.
    if (state == QLatin1String("UNKNOWN")) {
        QVERIFY(changes.isEmpty());
        QVERIFY(stateEvents().isEmpty());
        return;
    }
    // The first judgement is counted in the round's one summary line; a problem is also told on
    // its own with its reason, an OK only counted. In the file too.
    QCOMPARE(changes.size(), 1);
    const bool ok = state == QLatin1String("OK");
    QCOMPARE(stateEvents(), ok ? QStringList() : QStringList{QStringLiteral("LINK-A UNKNOWN -> ") + state});
    QCOMPARE(m_log->recent().back().kind, QString::fromLatin1(Event::kKindSummary));
    QCOMPARE(m_log->recent().back().text,
             ok ? QStringLiteral("1 element judged: 1 OK") : QStringLiteral("1 element judged: 1 with problems"));
    QFile file(m_log->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY(lines.size() >= 2);
    const auto summary = Event::fromJson(QJsonDocument::fromJson(lines[lines.size() - 2]).object());
    QVERIFY(summary);
    QCOMPARE(summary->text, m_log->recent().back().text);
    if (ok)
        return;
    const Event &told = m_log->recent()[m_log->recent().size() - 2];
    QCOMPARE(told.mac, mac);
    QVERIFY(told.text.contains(reason));
    QVERIFY(lines.size() >= 3);
    const auto last = Event::fromJson(QJsonDocument::fromJson(lines[lines.size() - 3]).object());
    QVERIFY(last);
    QCOMPARE(last->to, state);
    QCOMPARE(last->element, QStringLiteral("LINK-A"));
}

void TestFleetMonitor::stoppedDeviceIsDownAfterTwoPollsAndBackAfterReturn()
{
    QVERIFY(addDevice(QStringLiteral("decoder@127.0.70.11,sfn=1")));
    const QString mac = QStringLiteral("2E:8B:F2:00:46:0B");
    QVERIFY(writeElement({mac, "127.0.70.11", "2", "1", "LINK-B"}));
    // Long enough that the restarted device's counters are well below the ones seen before.
    m_monitor->runRounds(2, 1500);
    QCOMPARE(m_monitor->element(mac)->state(), Health::Ok);
    QVERIFY(m_monitor->element(mac)->up);

    m_sim->removeDevice(m_sim->device(QStringLiteral("127.0.70.11")));
    m_monitor->runRounds(1, kGapMs);
    QCOMPARE(m_monitor->element(mac)->state(), Health::Ok); // one lost poll does not flap
    QVERIFY(!m_monitor->element(mac)->up);
    m_monitor->runRounds(1, kGapMs);
    QCOMPARE(m_monitor->element(mac)->state(), Health::Down);
    QVERIFY(m_monitor->element(mac)->verdict.reason.contains(QLatin1String("2 polls")));

    // Back, restarted: its counters start again from zero, which is not an error.
    QVERIFY(addDevice(QStringLiteral("decoder@127.0.70.11,sfn=1")));
    QTest::qWait(kGapMs);
    m_monitor->runRounds(1, kGapMs);
    QCOMPARE(m_monitor->element(mac)->state(), Health::Ok);
    // The first judgement (UNKNOWN -> OK) is in the summary line only.
    QCOMPARE(stateEvents(), (QStringList{"LINK-B OK -> DOWN", "LINK-B DOWN -> OK"}));
}

void TestFleetMonitor::anotherDeviceAtTheAddress()
{
    QVERIFY(addDevice(QStringLiteral("encoder@127.0.70.12,mac=2E:8B:F2:AA:BB:CC")));
    const QString mac = QStringLiteral("2E:8B:F2:00:46:0C");
    QVERIFY(writeElement({mac, "127.0.70.12", "1", "0", "LINK-C"}));
    // Once it has said who it is, the wrong device is asked nothing more: one request a round.
    int requests = 0;
    m_sim->setTraceSink([&requests](const QString &line) { requests += line.contains(QLatin1String(" <- ")); });
    m_monitor->runRounds(2, kGapMs);
    m_sim->setTraceSink({});
    QCOMPARE(requests, 2);
    const ElementHealth *e = m_monitor->element(mac);
    QCOMPARE(e->state(), Health::WrongDevice);
    QCOMPARE(e->verdict.reason, QStringLiteral("answers as 2E:8B:F2:AA:BB:CC"));
    QVERIFY(e->up);
    QCOMPARE(stateEvents(), QStringList{"LINK-C UNKNOWN -> WRONG DEVICE"});
}

void TestFleetMonitor::answersFromAnotherPortAreNotTaken()
{
    // The device never answers about its MAC; a program on the same address answers for it from
    // another port, with every request id there is.
    QVERIFY(addDevice(QStringLiteral("decoder@127.0.70.13,silent=15")));
    const QString mac = QStringLiteral("2E:8B:F2:00:46:0D");
    QVERIFY(writeElement({mac, "127.0.70.13", "2", "0", "LINK-D"}));
    QUdpSocket forger;
    QVERIFY(forger.bind(QHostAddress(QStringLiteral("127.0.70.13")), 0));
    QTimer flood;
    connect(&flood, &QTimer::timeout, this, [&] {
        if (!m_monitor->localPort())
            return;
        for (int id = 1; id <= 250; ++id)
            forger.writeDatagram(macReply(quint8(id), "2E8BF200460D"), QHostAddress(QString::fromLatin1(kStationAddress)),
                                 m_monitor->localPort());
    });
    flood.start(20);
    m_monitor->runRounds(2, kGapMs);
    flood.stop();
    QCOMPARE(m_monitor->element(mac)->state(), Health::Down);
    QVERIFY(!m_monitor->element(mac)->up);
}

void TestFleetMonitor::unreadableDatabaseKeepsTheFleet_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("moved away") << "moved" << "no such file";
    QTest::newRow("a folder in its place") << "folder" << "a folder, not a regular file";
    QTest::newRow("a FIFO in its place") << "fifo" << "a FIFO, not a regular file";
    QTest::newRow("no permission") << "chmod" << "Permission denied";
}

void TestFleetMonitor::unreadableDatabaseKeepsTheFleet()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    if (fault == QLatin1String("chmod") && ::geteuid() == 0)
        QSKIP("root reads any file; tst_status tries it as another user");
    const QString a = QStringLiteral("2E:8B:F2:00:46:21");
    const QString b = QStringLiteral("2E:8B:F2:00:46:22");
    QVERIFY(writeElement({a, "127.0.70.21", "2", "0", "LINK-A"}));
    QVERIFY(writeElement({b, "127.0.70.22", "2", "0", "LINK-B"}));
    m_monitor->reloadElements();
    QCOMPARE(m_monitor->elements().size(), 2);
    QVERIFY(!m_monitor->isStale());
    const QDateTime firstRead = m_monitor->lastDatabaseRead();
    QVERIFY(firstRead.isValid());

    QSignalSpy told(m_monitor, &FleetMonitor::databaseReadChanged);
    const QString aside = m_ini + QStringLiteral(".aside");
    QVERIFY(QFile::rename(m_ini, aside));
    if (fault == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(m_ini));
    else if (fault == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(m_ini).constData(), 0600), 0);
    else if (fault == QLatin1String("chmod"))
        QVERIFY(QFile::copy(aside, m_ini) && QFile::setPermissions(m_ini, {}));
    // Read at every round: the fleet stays, the cause is said once (a FIFO is never opened, so
    // nothing hangs here).
    for (int round = 0; round < 3; ++round)
        m_monitor->reloadElements();
    QCOMPARE(m_monitor->elements().size(), 2);
    QVERIFY(m_monitor->isStale());
    QCOMPARE(m_monitor->lastDatabaseRead(), firstRead);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0][0].toBool(), false);
    const QString message = told[0][1].toString();
    QVERIFY2(message.contains(m_ini) && message.contains(reason) && message.contains(QLatin1String("2 elements")),
             qPrintable(message));
    QCOMPARE(m_log->recent().back().text, message);

    // Readable again, one element fewer: believed, and both said.
    QFile::remove(m_ini);
    QDir().rmdir(m_ini);
    QVERIFY(QFile::rename(aside, m_ini));
    QVERIFY(store::DeleteIniSection(store::Encode_MAC(b), m_ini));
    m_monitor->reloadElements();
    QVERIFY(!m_monitor->isStale());
    QCOMPARE(told.size(), 2);
    QCOMPARE(told[1][0].toBool(), true);
    QCOMPARE(m_monitor->elements().size(), 1);
    QVERIFY(m_monitor->lastDatabaseRead() >= firstRead);
    const auto &recent = m_log->recent();
    QCOMPARE(recent[recent.size() - 2].text, QStringLiteral("the database %1 is read again").arg(m_ini));
    QCOMPARE(recent.back().text, QStringLiteral("LINK-B removed from the database"));
    QCOMPARE(recent.back().mac, b);
}

void TestFleetMonitor::databaseChangesArePickedUpAtTheNextRound()
{
    QVERIFY(addDevice(QStringLiteral("decoder@127.0.70.14")));
    QVERIFY(addDevice(QStringLiteral("encoder@127.0.70.15")));
    const QString a = QStringLiteral("2E:8B:F2:00:46:0E");
    const QString b = QStringLiteral("2E:8B:F2:00:46:0F");
    QVERIFY(writeElement({a, "127.0.70.14", "2", "0", "LINK-E"}));
    m_monitor->runRounds(1, kGapMs);
    QCOMPARE(m_monitor->elements().size(), 1);

    // Added: polled at the next round.
    QSignalSpy listChanged(m_monitor, &FleetMonitor::elementsChanged);
    QVERIFY(writeElement({b, "127.0.70.15", "1", "0", "LINK-F"}));
    m_monitor->runRounds(1, kGapMs);
    QCOMPARE(listChanged.size(), 1);
    QCOMPARE(m_monitor->elements().size(), 2);
    QCOMPARE(m_monitor->elements()[1].name, QStringLiteral("LINK-F"));
    QVERIFY(m_monitor->element(b)->lastPolled.isValid());

    // Edited: the address of a now points at another device.
    QVERIFY(store::WriteToINI(store::Encode_MAC(a), QStringLiteral("snmpip"), QStringLiteral("127.0.70.15"), m_ini));
    m_monitor->runRounds(1, kGapMs);
    QCOMPARE(m_monitor->element(a)->target.address, QStringLiteral("127.0.70.15"));
    QCOMPARE(m_monitor->element(a)->state(), Health::WrongDevice);

    // Deleted: gone from the list, said by name once.
    const auto eventsOf = [&](const QString &mac) {
        return int(std::count_if(m_log->recent().begin(), m_log->recent().end(),
                                 [&](const fleet::Event &e) { return e.mac == mac; }));
    };
    const int events = eventsOf(a);
    QVERIFY(events > 0);
    QVERIFY(store::DeleteIniSection(store::Encode_MAC(a), m_ini));
    m_monitor->runRounds(1, kGapMs);
    QCOMPARE(m_monitor->elements().size(), 1);
    QVERIFY(!m_monitor->element(a));
    QCOMPARE(eventsOf(a), events + 1);
    // The last of a's events (b's state may change in the same round, after it).
    const auto lastOfA = std::find_if(m_log->recent().rbegin(), m_log->recent().rend(),
                                      [&](const fleet::Event &e) { return e.mac == a; });
    QCOMPARE(lastOfA->text, QStringLiteral("LINK-E removed from the database"));
    m_monitor->runRounds(1, kGapMs);
    QCOMPARE(eventsOf(a), events + 1);

    // No address: not polled, UNKNOWN.
    QVERIFY(store::WriteToINI(store::Encode_MAC(b), QStringLiteral("snmpip"), QString(), m_ini));
    m_monitor->runRounds(1, kGapMs);
    QCOMPARE(m_monitor->element(b)->state(), Health::Unknown);
    QCOMPARE(m_monitor->element(b)->verdict.reason, QStringLiteral("no address in the record"));
}

void TestFleetMonitor::elementsSharingAnAddressAreAllPolled()
{
    // Two records for one device (one of them stale): one request at a time to the address, both judged.
    QVERIFY(addDevice(QStringLiteral("decoder@127.0.70.16")));
    QVERIFY(writeElement({"2E:8B:F2:00:46:10", "127.0.70.16", "2", "0", "REAL"}));
    QVERIFY(writeElement({"2E:8B:F2:00:46:99", "127.0.70.16", "2", "0", "STALE"}));
    m_monitor->runRounds(2, kGapMs);
    QCOMPARE(m_monitor->element(QStringLiteral("2E:8B:F2:00:46:10"))->state(), Health::Ok);
    QCOMPARE(m_monitor->element(QStringLiteral("2E:8B:F2:00:46:99"))->state(), Health::WrongDevice);
}

void TestFleetMonitor::socketNeverTakesTheStationPort()
{
    QVERIFY(addDevice(QStringLiteral("decoder@127.0.70.17")));
    QVERIFY(writeElement({"2E:8B:F2:00:46:11", "127.0.70.17", "2", "0", "LINK-G"}));
    m_monitor->runRounds(1, kGapMs);
    QVERIFY(m_monitor->localPort() != 0);
    QVERIFY(m_monitor->localPort() != 2979);
    // The station's own exchange port on the same address is still free.
    QUdpSocket station;
    QVERIFY(station.bind(QHostAddress(QString::fromLatin1(kStationAddress)), 2979));

    // Another interface chosen while a round runs: the next round sends from it.
    QStringList trace;
    m_sim->setTraceSink([&trace](const QString &line) { trace.append(line); });
    QVERIFY(m_monitor->pollNow());
    m_monitor->setLocalAddress(QStringLiteral("127.0.70.2"));
    QTRY_VERIFY(!m_monitor->isRoundActive());
    trace.clear();
    m_monitor->runRounds(1, kGapMs);
    QVERIFY(!trace.isEmpty());
    for (const QString &line : trace)
        QVERIFY2(line.contains(QLatin1String(" 127.0.70.2:")) && !line.contains(QLatin1String(" 127.0.70.1:")),
                 qPrintable(line));
    m_sim->setTraceSink({});

    // An address the computer does not have: reported, and the round ends without changing anything.
    QSignalSpy errors(m_monitor, &FleetMonitor::socketError);
    const Verdict before = m_monitor->element(QStringLiteral("2E:8B:F2:00:46:11"))->verdict;
    m_monitor->stop();
    m_monitor->setLocalAddress(QStringLiteral("192.0.2.1"));
    m_monitor->runRounds(1, kGapMs);
    QCOMPARE(errors.size(), 1);
    QVERIFY(m_monitor->errorString().contains(QLatin1String("192.0.2.1")));
    QCOMPARE(m_monitor->element(QStringLiteral("2E:8B:F2:00:46:11"))->verdict, before);
}

void TestFleetMonitor::pauseAndSchedule()
{
    QVERIFY(addDevice(QStringLiteral("decoder@127.0.70.18")));
    QVERIFY(writeElement({"2E:8B:F2:00:46:12", "127.0.70.18", "2", "0", "LINK-H"}));
    QCOMPARE(FleetMonitor::clampInterval(1), 2);
    QCOMPARE(FleetMonitor::clampInterval(4000), 3600);
    m_monitor->setIntervalSeconds(2);
    QCOMPARE(m_monitor->intervalSeconds(), 2);
    QSignalSpy rounds(m_monitor, &FleetMonitor::roundFinished);
    m_monitor->start();
    QVERIFY(rounds.wait(2000)); // the first round at once
    QVERIFY(rounds.wait(4000)); // the next one an interval later
    m_monitor->setPaused(true);
    QVERIFY(m_monitor->isPaused());
    const int done = int(rounds.size());
    QTest::qWait(2500);
    QCOMPARE(int(rounds.size()), done); // nothing while paused
    QCOMPARE(m_monitor->element(QStringLiteral("2E:8B:F2:00:46:12"))->state(), Health::Ok);
    m_monitor->setPaused(false);
    QVERIFY(rounds.wait(2000)); // resumed: a round at once
    m_monitor->stop();
    QVERIFY(!m_monitor->isRunning());
}

void TestFleetMonitor::roundsStartAnIntervalApart()
{
    // Three elements at one address that never answers: asked one after the other, each waiting
    // for its reply, a round takes about 1.5 s, a good part of the 2 s interval.
    QVERIFY(addDevice(QStringLiteral("decoder@127.0.70.19,silent=15")));
    for (const char *mac : {"2E:8B:F2:00:46:13", "2E:8B:F2:00:46:14", "2E:8B:F2:00:46:15"})
        QVERIFY(writeElement({QString::fromLatin1(mac), "127.0.70.19", "2", "0", {}}));
    m_monitor->setIntervalSeconds(2);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> starts, durations;
    connect(m_monitor, &FleetMonitor::roundFinished, this, [&](int, qint64 ms) {
        starts << clock.elapsed() - ms;
        durations << ms;
    });
    m_monitor->start();
    QVERIFY(QTest::qWaitFor([&] { return starts.size() >= 3; }, 15000));
    m_monitor->stop();
    QVERIFY2(durations[0] >= 1000, qPrintable(QString::number(durations[0])));
    // Due an interval after the previous round began, not an interval after it ended (3.5 s).
    for (int i = 1; i < 3; ++i) {
        const qint64 gap = starts[i] - starts[i - 1];
        QVERIFY2(gap >= 1950 && gap < 2700, qPrintable(QStringLiteral("rounds began %1 ms apart").arg(gap)));
    }
}

void TestFleetMonitor::incompleteRecordIsNotPolled()
{
    // Enrolment stopped before the role: the device answers, but is not asked as a guessed role.
    devsim::Device *device = addDevice(QStringLiteral("decoder@127.0.70.12"));
    QVERIFY(device);
    const QString mac = QStringLiteral("2E:8B:F2:00:46:0C");
    const QString section = store::Encode_MAC(mac);
    QVERIFY(store::WriteToINI(section, QStringLiteral("name"), QStringLiteral("CUT"), m_ini));
    QVERIFY(store::WriteToINI(section, QStringLiteral("snmpip"), QStringLiteral("127.0.70.012"), m_ini));
    QSignalSpy changes(m_monitor, &FleetMonitor::stateChanged);
    m_monitor->runRounds(2, kGapMs);
    const ElementHealth *e = m_monitor->element(mac);
    QVERIFY(e);
    QCOMPARE(e->state(), Health::Incomplete);
    QCOMPARE(e->verdict.reason, QStringLiteral("missing ROLE, SNMPRO"));
    QVERIFY(!e->lastPolled.isValid());
    QVERIFY(!e->last);
    QCOMPARE(stateEvents(), QStringList{QStringLiteral("CUT UNKNOWN -> INCOMPLETE")});

    // Completed (the leading zero is decimal: the device at .12): polled from the next round on.
    QVERIFY(store::WriteToINI(section, QStringLiteral("snmpro"), QStringLiteral("mossgate"), m_ini));
    QVERIFY(store::WriteToINI(section, QStringLiteral("role"), QStringLiteral("2"), m_ini));
    m_monitor->runRounds(3, kGapMs);
    e = m_monitor->element(mac);
    QVERIFY(e->lastPolled.isValid());
    QVERIFY(e->up);
    QCOMPARE(e->state(), Health::Ok);
    QCOMPARE(e->problems, QString());
}

QTEST_GUILESS_MAIN(TestFleetMonitor)
#include "tst_fleetmonitor.moc"
