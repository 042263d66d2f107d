// The probe that enrols a device: what it asks in which order, what it stores by role, and every
// way it can fail. Its dialog and the command line are in tst_probe_dialog.
#include "widgets/fieldvalidity.h"
#include "dialogs/frmaddnewsnmp.h"
#include "platform/timing.h"
#include "provisioning/elementprobe.h"
#include "station/station.h"
#include "store/elementrecord.h"

#include "stationfixture.h"

#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <memory>

using provisioning::ElementProbe;
using provisioning::ProbeOutcome;

namespace {

// Provisioning tests keep to 127.0.30-39.x; this one to 127.0.30.x.
constexpr char kStationAddress[] = "127.0.30.1";
constexpr quint16 kSnmpPort = 16230;
constexpr quint16 kDelayPort = 16231;

QString deviceAddress(int n)
{
    return QStringLiteral("127.0.30.%1").arg(n);
}

// Records what a probe reports: each status line and each progress value, in arrival order. The
// observer's callbacks hold this Trace by pointer, so it must outlive the run they are given to.
struct Trace
{
    QStringList statuses;
    QList<int> progress;
    ElementProbe::Observer observer()
    {
        return {[this](const QString &s) { statuses << s; }, [this](int v) { progress << v; }};
    }
};

} // namespace

// Runs ElementProbe against simulated devices on loopback. It checks the outcome, the reported
// status and progress, and the keys left in the station's INI file.
class TestProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void readsInTheDevicesOrder();
    void enrolsByRole_data();
    void enrolsByRole();
    void deviceAnsweringEverything();
    void noAnswer();
    void notOfTheFamily_data();
    void notOfTheFamily();
    void communityThatMayNotReadWriteCommunity();
    void existingSectionKeepsItsOtherKeys();
    void databaseThatCannotBeWritten();
    void answersTheFileCannotHold_data();
    void answersTheFileCannotHold();
    void macThatIsNotSixHexPairs_data();
    void macThatIsNotSixHexPairs();
    void hostStoredInPlainForm_data();
    void hostStoredInPlainForm();
    void twoProbesNeverMixRecords_data();
    void twoProbesNeverMixRecords();
private:
    devsim::Device *startDevice(const QString &deviceText);
    QString stored(const QString &section, const char *key) const;

    // QtTest calls init and cleanup around each test function and data row. Every row therefore
    // gets a fresh station, simulator and INI file, and no device or section carries over.
    std::unique_ptr<StationFixture> m_fx;
    // The fixture's INI file, read back through stored() and the store functions.
    QString m_path;
};

void TestProbe::initTestCase()
{
    // This is set once for all tests. twoProbesNeverMixRecords switches to the full second and
    // then restores it.
    platform::setIntervalDivisor(10); // a silent parameter costs 100 ms instead of a second
}

void TestProbe::init()
{
    // A failed QVERIFY here fails the current row before its test body runs.
    m_fx = std::make_unique<StationFixture>(QString::fromLatin1(kStationAddress), kSnmpPort, kDelayPort);
    QVERIFY(m_fx->isValid());
    m_path = m_fx->iniPath();
}

void TestProbe::cleanup()
{
    m_fx.reset();
}

// Adds a device from its text description to the fixture's simulator. On failure the simulator's
// error is logged and null is returned, which each caller's QVERIFY turns into a failure.
devsim::Device *TestProbe::startDevice(const QString &deviceText)
{
    const auto added = m_fx->simulator().addDevice(deviceText);
    if (!added.device)
        qWarning("device not started: %s", qPrintable(added.error));
    return added.device;
}

QString TestProbe::stored(const QString &section, const char *key) const
{
    // Asks with "<missing>" as the default, so an absent key and an empty value stay
    // distinguishable.
    return store::ReadFromINI(section, QString::fromLatin1(key), m_path, QStringLiteral("<missing>"));
}

void TestProbe::readsInTheDevicesOrder()
{
    // Written out by hand, not taken from the shared header: a change of the order shows here.
    const QList<int> expected{15, 35, 14, 13, 18, 30, 32, 9, 8, 7, 1, 12, 11, 10, 2, 33, 34, 36, 37, 38, 41, 42, 43, 45, 39};
    // Copied into a QList<int> so it can be compared element by element with the written list,
    // whatever range probeOrder returns.
    QList<int> order;
    for (const auto number : snmp::catalogue::probeOrder())
        order.append(number);
    QCOMPARE(order, expected);
}

void TestProbe::enrolsByRole_data()
{
    // Each row gives a device description, the role value that must be stored, keys that must hold
    // a value and keys that must not exist.
    QTest::addColumn<QString>("deviceText");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("encoder") << "encoder@127.0.30.10,name=studio a,tx=1,sn=A1234" << "1"
                             << QStringList{"input", "tx", "multi", "remote"}
                             << QStringList{"att", "buf", "sdm", "sdt", "sdl"};
    // A decoder stores role "2". Its key set swaps input, tx and remote for the att/buf/sd* group.
    QTest::newRow("decoder") << "decoder@127.0.30.11,name=studio a,sn=A1234" << "2"
                             << QStringList{"att", "buf", "sdm", "sdt", "sdl", "multi"}
                             << QStringList{"input", "tx", "remote"};
    // The encoder test comes first: a device answering none of the six is an ENCODER.
    QTest::newRow("none of the six role parameters answered")
        << "decoder@127.0.50.40,name=studio a,sn=A1234,silent=32:1:2:34:7:12" << "1"
        << QStringList{"multi", "remote", "sdl"} << QStringList{"att", "buf", "sdm", "sdt", "input", "tx"};
}

void TestProbe::enrolsByRole()
{
    QFETCH(QString, deviceText);
    QFETCH(QString, role);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    devsim::Device *device = startDevice(deviceText);
    QVERIFY(device);
    Trace trace;
    ElementProbe probe(m_fx->station().engine(), m_fx->station().database());
    // "mossgate" is the read community the probe asks with. It comes back below as the stored
    // read-only community.
    const auto result = probe.run(device->address(), QStringLiteral("mossgate"), trace.observer());

    QCOMPARE(result.outcome, ProbeOutcome::Success);
    const QString section = store::Encode_MAC(device->mac());
    QCOMPARE(result.section, section);
    // The statuses are checked at fixed places: the first, the second, index 18 and the last, with
    // 26 lines in all.
    QCOMPARE(trace.statuses.first(), QStringLiteral("Status: Starting..."));
    QCOMPARE(trace.statuses.at(1), QStringLiteral("Status: Getting device name"));
    QCOMPARE(trace.statuses.at(18), QStringLiteral("Status: Getting device DSP revison"));
    QCOMPARE(trace.statuses.last(), QStringLiteral("Status: Finished with SUCCESS!"));
    QCOMPARE(trace.statuses.size(), 26);
    // Progress must run 1, 2, …, 26 with no gap or repeat, as many values as status lines.
    QList<int> progress{1};
    for (int value = 2; value <= 26; ++value)
        progress << value;
    QCOMPARE(trace.progress, progress);

    QCOMPARE(stored(section, store::key::role), role);
    // The name given as "studio a" must come back upper-cased.
    QCOMPARE(stored(section, store::key::name), QStringLiteral("STUDIO A"));
    QCOMPARE(stored(section, store::key::sn), QStringLiteral("A1234"));
    QCOMPARE(stored(section, store::key::ip), device->address());
    // The version is two answers joined by a dot: parameter 36, ".", parameter 37.
    QCOMPARE(stored(section, store::key::ver), device->valueText(36) + QLatin1Char('.') + device->valueText(37));
    // The read-write community is stored as "wrenfold", though the probe itself only used
    // "mossgate".
    QCOMPARE(stored(section, store::key::snmprw), QStringLiteral("wrenfold"));
    QCOMPARE(stored(section, store::key::snmpro), QStringLiteral("mossgate"));
    QCOMPARE(stored(section, store::key::snmpip), device->address());
    QCOMPARE(stored(section, store::key::snmptr), device->valueText(39));
    QCOMPARE(stored(section, store::key::multi), device->valueText(10));
    // Keys in present may hold any value but must exist. Keys in absent must not be written at
    // all.
    for (const QString &key : present)
        QVERIFY2(stored(section, key.toLatin1().constData()) != QLatin1String("<missing>"), qPrintable(key));
    for (const QString &key : absent)
        QCOMPARE(stored(section, key.toLatin1().constData()), QStringLiteral("<missing>"));
}

// An answer the file cannot hold is an invalid answer for its row: nothing written for it, the
// probe goes on and ends as it would after silence; the file is never said to be unwritable.
void TestProbe::answersTheFileCannotHold_data()
{
    // Each row names the parameter given the bad answer and the key that must then stay unwritten.
    // Here 35 is stored as name and 38 as sn.
    QTest::addColumn<int>("parameter");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("key");
    QTest::newRow("name with a line feed") << 35 << QStringLiteral("NORTH\nSOUTH") << QStringLiteral("name");
    QTest::newRow("serial with a carriage return") << 38 << QStringLiteral("A12\r34") << QStringLiteral("sn");
    QTest::newRow("name with a tab") << 35 << QStringLiteral("NORTH\tSOUTH") << QStringLiteral("name");
    // The explicit length 11 keeps the NUL and the text after it. Built from a plain literal, the
    // string would end at the NUL.
    QTest::newRow("name with a NUL") << 35 << QString::fromLatin1("NORTH\0SOUTH", 11) << QStringLiteral("name");
    QTest::newRow("serial with an escape") << 38 << QStringLiteral("A12\x1b[2J") << QStringLiteral("sn");
}

void TestProbe::answersTheFileCannotHold()
{
    QFETCH(int, parameter);
    QFETCH(QString, answer);
    QFETCH(QString, key);
    devsim::Device *device = startDevice(QStringLiteral("decoder@127.0.50.41"));
    QVERIFY(device);
    // setValue returns an empty string when the simulator takes the value.
    QCOMPARE(device->setValue(parameter, answer), QString());
    Trace trace;
    ElementProbe probe(m_fx->station().engine(), m_fx->station().database());
    const auto result = probe.run(device->address(), QStringLiteral("mossgate"), trace.observer());
    QCOMPARE(result.outcome, ProbeOutcome::Success);
    QCOMPARE(trace.statuses.last(), QStringLiteral("Status: Finished with SUCCESS!"));
    QVERIFY(!trace.statuses.contains(QStringLiteral("Status: FAIL - Cannot write the local database.")));
    const QString section = store::Encode_MAC(device->mac());
    QCOMPARE(stored(section, key.toLatin1().constData()), QStringLiteral("<missing>"));
    // The rest of the probe still stores its results: the role and the address are written despite
    // the bad row.
    QCOMPARE(stored(section, store::key::role), QStringLiteral("2"));
    QCOMPARE(stored(section, store::key::ip), device->address());
}

// Only six hex pairs make a section name: any other MAC answer is an invalid answer.
void TestProbe::macThatIsNotSixHexPairs_data()
{
    QTest::addColumn<QByteArray>("mac");
    // The MAC column is the raw reply bytes. This column is the same text as the status line
    // should show it, with control bytes escaped.
    QTest::addColumn<QString>("shown"); // in the status line, which stays one line
    QTest::newRow("brackets and an equals sign") << QByteArray("2E:8B:F2[A=B;C]") << "2E:8B:F2[A=B;C]";
    QTest::newRow("not hexadecimal") << QByteArray("2E:8B:F2:0G:1A:0C") << "2E:8B:F2:0G:1A:0C";
    // The line feed must appear in the status as the four characters \x0a.
    QTest::newRow("a line break") << QByteArray("2E:8B:F2:00\n1A:0C") << "2E:8B:F2:00\\x0a1A:0C";
    QTest::newRow("dashes") << QByteArray("2E-8B-F2-00-1A-0C") << "2E-8B-F2-00-1A-0C";
}

void TestProbe::macThatIsNotSixHexPairs()
{
    QFETCH(QByteArray, mac);
    QFETCH(QString, shown);
    // A plain UDP socket plays the device, so the reply bytes can be built by hand.
    QUdpSocket device;
    QVERIFY(device.bind(QHostAddress(QStringLiteral("127.0.50.42")), kSnmpPort));
    connect(&device, &QUdpSocket::readyRead, this, [&] {
        while (device.hasPendingDatagrams()) {
            const QNetworkDatagram request = device.receiveDatagram();
            QByteArray reply = request.data();
            // Datagrams too short to hold the fields patched below are dropped unanswered.
            if (reply.size() < 45)
                continue;
            // The request made a GetResponse whose value is the text: lengths grow with it.
            reply[15] = char(0xA2);
            // The request's last two bytes, the empty value each asked variable carries, are
            // replaced by a string value: its tag, a one-byte length and the MAC text.
            reply.chop(2);
            reply += char(0x04);
            reply += char(mac.size());
            reply += mac;
            // Each patched byte is the length of a container the value sits in, counting the bytes
            // after that byte, so each is recomputed from the new size. All of them use the
            // single-byte length form.
            reply[1] = char(reply.size() - 2);
            reply[16] = char(reply.size() - 17);
            reply[27] = char(reply.size() - 28);
            reply[29] = char(reply.size() - 30);
            // The reply goes back to the sender's address and port, where the engine waits for it.
            device.writeDatagram(reply, request.senderAddress(), quint16(request.senderPort()));
        }
    });
    Trace trace;
    ElementProbe probe(m_fx->station().engine(), m_fx->station().database());
    const auto result = probe.run(QStringLiteral("127.0.50.42"), QStringLiteral("mossgate"), trace.observer());
    // A malformed MAC ends the same way silence does, and the status quotes the text that was
    // received.
    QCOMPARE(result.outcome, ProbeOutcome::NoResponse);
    QCOMPARE(trace.statuses.last(),
             QStringLiteral("Status: FAIL - No, or invalid response! (the MAC answer \"%1\" is not six hex pairs)").arg(shown));
    // No section is created for the rejected device.
    QCOMPARE(store::LoadIniSectionsArray(m_path), QStringList());
}

// The address typed for a probe is stored in its plain form, the one every later comparison uses.
void TestProbe::hostStoredInPlainForm_data()
{
    // Three spellings of the one address the device listens on.
    QTest::addColumn<QString>("typed");
    QTest::newRow("leading zeros") << "127.000.051.020";
    QTest::newRow("blanks around the numbers") << " 127.0.51. 20 ";
    QTest::newRow("plain") << "127.0.51.20";
}

void TestProbe::hostStoredInPlainForm()
{
    QFETCH(QString, typed);
    devsim::Device *device = startDevice(QStringLiteral("decoder@127.0.51.20"));
    QVERIFY(device);
    ElementProbe probe(m_fx->station().engine(), m_fx->station().database());
    const auto result = probe.run(typed, QStringLiteral("mossgate"));
    QCOMPARE(result.outcome, ProbeOutcome::Success);
    QCOMPARE(stored(result.section, store::key::snmpip), QStringLiteral("127.0.51.20"));
}

// Two probes close together, the first device slow: its late answers must never become the
// second's, so no record holds one device's values under the other's MAC.
void TestProbe::twoProbesNeverMixRecords_data()
{
    QTest::addColumn<bool>("secondDuringFirst"); // else the second starts as the first gives up
    QTest::addColumn<int>("firstMacDelayMs");
    QTest::addColumn<int>("secondMacDelayMs");
    QTest::addColumn<bool>("firstEnrolled");
    QTest::addColumn<bool>("secondEnrolled");
    // The first MAC answer comes at 1300 ms, after its wait, 300 ms into the second's wait for
    // its own MAC (answered at 500 ms).
    QTest::newRow("second probe right after the first timed out") << false << 1300 << 500 << false << true;
    // The engine runs one exchange at a time: the second is refused before it sends anything.
    QTest::newRow("second probe started while the first waits") << true << 300 << 0 << true << false;
}

void TestProbe::twoProbesNeverMixRecords()
{
    QFETCH(bool, secondDuringFirst);
    QFETCH(int, firstMacDelayMs);
    QFETCH(int, secondMacDelayMs);
    QFETCH(bool, firstEnrolled);
    QFETCH(bool, secondEnrolled);
    // The whole second: the delays above are measured against it.
    platform::setIntervalDivisor(1);
    // The guard restores the divisor on every exit, including the early return a failed QCOMPARE
    // makes, so later tests keep their short waits.
    const auto restore = qScopeGuard([] { platform::setIntervalDivisor(10); });
    // The delay is set per row and applies to every answer until the observer below clears it.
    devsim::Device *first = startDevice(QStringLiteral("decoder@127.0.51.10,name=SLOW ONE,delay=%1").arg(firstMacDelayMs));
    devsim::Device *second = startDevice(QStringLiteral("encoder@127.0.51.11,name=QUICK TWO,delay=%1").arg(secondMacDelayMs));
    QVERIFY(first && second);
    // Only the MAC is slow; once it is taken the rest comes at once, so the test stays short.
    const auto quickAfterMac = [](devsim::Device *device, Trace &trace) {
        return ElementProbe::Observer{[device, &trace](const QString &s) {
                                          trace.statuses << s;
                                          if (s == QLatin1String("Status: Getting device name"))
                                              device->faults().delayMs = 0;
                                      },
                                      {}};
    };
    // Both runs go through this one probe object and the station's one engine.
    ElementProbe probe(m_fx->station().engine(), m_fx->station().database());
    Trace firstTrace;
    Trace secondTrace;
    // Filled only by runSecond. If that never runs, it keeps its default-constructed value.
    provisioning::ProbeResult secondResult;
    const auto runSecond = [&] {
        secondResult = probe.run(second->address(), QStringLiteral("mossgate"), quickAfterMac(second, secondTrace));
    };
    // A single-shot timer fires only from an event loop. It can therefore start the second run
    // only while the first run is processing events as it waits, nesting the second inside the
    // first.
    if (secondDuringFirst)
        QTimer::singleShot(100, this, runSecond);
    const auto firstResult = probe.run(first->address(), QStringLiteral("mossgate"), quickAfterMac(first, firstTrace));
    // In this row, the second starts only after the first has returned.
    if (!secondDuringFirst)
        runSecond();

    QCOMPARE(firstResult.outcome == ProbeOutcome::Success, firstEnrolled);
    QCOMPARE(secondResult.outcome == ProbeOutcome::Success, secondEnrolled);
    QStringList expected;
    // Only devices expected to enrol add their section, first device before second.
    for (const auto &[device, enrolled] : {std::pair{first, firstEnrolled}, std::pair{second, secondEnrolled}}) {
        if (!enrolled)
            continue;
        // The section name comes from the device's own MAC. Each value under it is then checked
        // against that same device.
        const QString section = store::Encode_MAC(device->mac());
        expected << section;
        // Every value under a device's MAC is that device's own.
        QCOMPARE(stored(section, store::key::name), device->valueText(35));
        QCOMPARE(stored(section, store::key::ip), device->address());
        QCOMPARE(stored(section, store::key::sn), device->valueText(38));
    }
    // This is an exact list. A section under a wrong MAC, or one for a device not expected to
    // enrol, fails here.
    QCOMPARE(store::LoadIniSectionsArray(m_path), expected);
    if (secondDuringFirst)
        QCOMPARE(second->snmpRequestsReceived(), 0);
}

void TestProbe::deviceAnsweringEverything()
{
    // An "any" device answers every parameter, including all six that decide the role.
    devsim::Device *device = startDevice(QStringLiteral("any@127.0.30.12"));
    QVERIFY(device);
    Trace trace;
    ElementProbe probe(m_fx->station().engine(), m_fx->station().database());
    const auto result = probe.run(device->address(), QStringLiteral("mossgate"), trace.observer());
    QCOMPARE(result.outcome, ProbeOutcome::RoleUndetermined);
    QCOMPARE(trace.statuses.last(), QStringLiteral("Status: FAIL - Problem determing role."));
    // Progress still ends at 26, as in a successful run, so the failure is reported after all
    // steps.
    QCOMPARE(trace.progress.last(), 26);
    const QString section = store::Encode_MAC(device->mac());
    // What the rows wrote stays; the role's own keys are not written.
    QVERIFY(stored(section, store::key::ver) != QLatin1String("<missing>"));
    QVERIFY(stored(section, store::key::att) != QLatin1String("<missing>"));
    // None of the role's keys is written, and neither is the role itself.
    for (const char *key : {store::key::role, store::key::multi, store::key::remote})
        QCOMPARE(stored(section, key), QStringLiteral("<missing>"));
}

void TestProbe::noAnswer()
{
    Trace trace;
    ElementProbe probe(m_fx->station().engine(), m_fx->station().database());
    // No device is started at this address, so nothing answers.
    const auto result = probe.run(deviceAddress(13), QStringLiteral("mossgate"), trace.observer());
    QCOMPARE(result.outcome, ProbeOutcome::NoResponse);
    // Only two lines appear: the start and a failure that names the silent address.
    QCOMPARE(trace.statuses, (QStringList{"Status: Starting...",
                                          "Status: FAIL - No, or invalid response! (no answer from 127.0.30.13)"}));
    QCOMPARE(trace.progress, QList<int>{1});
    QVERIFY(store::LoadIniSectionsArray(m_path).isEmpty());
}

void TestProbe::notOfTheFamily_data()
{
    QTest::addColumn<QString>("mac");
    QTest::newRow("other maker") << "00:11:22:33:44:55";
    // This MAC differs from the 2E:8B:F2 prefix used elsewhere in this file only in its third
    // pair.
    QTest::newRow("one digit off") << "2E:8B:F3:01:02:03";
}

void TestProbe::notOfTheFamily()
{
    QFETCH(QString, mac);
    devsim::Device *device = startDevice(QStringLiteral("decoder@127.0.30.14,mac=") + mac);
    QVERIFY(device);
    Trace trace;
    ElementProbe probe(m_fx->station().engine(), m_fx->station().database());
    const auto result = probe.run(device->address(), QStringLiteral("mossgate"), trace.observer());
    QCOMPARE(result.outcome, ProbeOutcome::NotFamily);
    QCOMPARE(trace.statuses.last(), QStringLiteral("Status: FAIL - Not a Korvalin device. (MAC %1)").arg(mac));
    QCOMPARE(trace.progress, QList<int>{1});
    // Exactly one request reached the device. The probe stopped after the MAC answer and asked
    // nothing more.
    QCOMPARE(device->snmpRequestsReceived(), 1);
    QVERIFY(store::LoadIniSectionsArray(m_path).isEmpty());
}

void TestProbe::communityThatMayNotReadWriteCommunity()
{
    // Parameter 41 is left unanswered, while every other parameter still answers.
    devsim::Device *device = startDevice(QStringLiteral("decoder@127.0.30.15,silent=41"));
    QVERIFY(device);
    ElementProbe probe(m_fx->station().engine(), m_fx->station().database());
    const auto result = probe.run(device->address(), QStringLiteral("mossgate"));
    QCOMPARE(result.outcome, ProbeOutcome::Success);
    const QString section = store::Encode_MAC(device->mac());
    // With 41 silent, none of the three community keys is written. That includes snmpro and
    // snmpip, whose values the probe already holds.
    for (const char *key : {store::key::snmprw, store::key::snmpro, store::key::snmpip})
        QCOMPARE(stored(section, key), QStringLiteral("<missing>"));
    // The next parameter, 42, is still stored, and the probe goes on to a decoder role.
    QCOMPARE(stored(section, store::key::snmpnm), device->valueText(42));
    QCOMPARE(stored(section, store::key::role), QStringLiteral("2"));
}

void TestProbe::existingSectionKeepsItsOtherKeys()
{
    // The name differs from the seeded "OLD", and 38 stays silent so the seeded serial should
    // survive.
    devsim::Device *device = startDevice(QStringLiteral("decoder@127.0.30.16,name=NEW,silent=38"));
    QVERIFY(device);
    const QString section = store::Encode_MAC(device->mac());
    // Seeds the device's section with values, two of them under keys the probe's checks here never
    // read.
    for (const auto &[key, value] : {std::pair{"name", "OLD"}, {"sn", "KEPT-SN"}, {"bound", "2"}, {"dly", "55"}})
        QVERIFY(store::WriteToINI(section, QString::fromLatin1(key), QString::fromLatin1(value), m_path).ok);
    ElementProbe probe(m_fx->station().engine(), m_fx->station().database());
    QCOMPARE(probe.run(device->address(), QStringLiteral("mossgate")).outcome, ProbeOutcome::Success);
    // An answered parameter overwrites the old value.
    QCOMPARE(stored(section, store::key::name), QStringLiteral("NEW"));
    QCOMPARE(stored(section, store::key::sn), QStringLiteral("KEPT-SN")); // 38 went unanswered
    QCOMPARE(stored(section, store::key::bound), QStringLiteral("2"));
    QCOMPARE(stored(section, store::key::dly), QStringLiteral("55"));
    // The probe wrote into the existing section and did not add a second one.
    QCOMPARE(store::LoadIniSectionsArray(m_path), QStringList{section});
}

void TestProbe::databaseThatCannotBeWritten()
{
    devsim::Device *device = startDevice(QStringLiteral("encoder@127.0.30.17"));
    QVERIFY(device);
    // Writing a section first makes sure the file exists before its permissions are narrowed.
    QVERIFY(store::WriteToINI(QStringLiteral("2E8BF2AAAAAA"), QStringLiteral("name"), QStringLiteral("X"), m_path).ok);
    // Only owner read is left, so the probe's first write to the file is refused.
    QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner));
    Trace trace;
    ElementProbe probe(m_fx->station().engine(), m_fx->station().database());
    const auto result = probe.run(device->address(), QStringLiteral("mossgate"), trace.observer());
    QCOMPARE(result.outcome, ProbeOutcome::StoreFailed);
    // The error text must name the INI file that could not be written.
    QVERIFY2(result.storeError.contains(m_path), qPrintable(result.storeError));
    QCOMPARE(trace.statuses.last(), QStringLiteral("Status: FAIL - Cannot write the local database."));
    // Stopped at the first answer it could not keep.
    QCOMPARE(trace.statuses.size(), 3);
}

// Runs every slot in declaration order, each row wrapped by init and cleanup.
QTEST_MAIN(TestProbe)
#include "tst_probe.moc"
