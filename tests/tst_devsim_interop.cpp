// Simulated devices on loopback against real clients: the station's own SNMP engine and delay
// protocol, and net-snmp's snmpget/snmpset. Addresses 127.0.11.x (SNMP) and 127.0.12.x (delay).
#include "simulator.h"

#include "snmp/catalogue.h"
#include "snmp/snmpengine.h"
#include "measurement/delayprotocol.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

using namespace devsim;
namespace cat = snmp::catalogue;

namespace {

// Ports apart from the CLI test's 16130 and 16131.
constexpr quint16 kSnmpPort = 16110;
constexpr quint16 kDelayPort = 16111;
// The engine's own source address on loopback, apart from every simulated device.
const QString kStation = QStringLiteral("127.0.11.250");
const QString kEncoder = QStringLiteral("127.0.11.1");
const QString kDecoder = QStringLiteral("127.0.11.2");
const QString kAny = QStringLiteral("127.0.11.3");
const QString kFaulty = QStringLiteral("127.0.11.4");
// The decoder's delay responder listens here instead of on its SNMP address.
const QString kDecoderAudio = QStringLiteral("127.0.12.2");

// Parameters that each role does not answer; role any answers every parameter in the catalogue.
const QSet<int> kEncoderLacks = {1, 2, 3, 4, 21, 22, 27, 32, 33, 34};
const QSet<int> kDecoderLacks = {5, 6, 7, 11, 12};

} // namespace

class TestDevsimInterop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void engineReadsEveryParameterByRole_data();
    void engineReadsEveryParameterByRole();
    void engineSetsAreEchoed_data();
    void engineSetsAreEchoed();
    void engineUnderFaults_data();
    void engineUnderFaults();
    void agentRestartsOnTheStagedAddress();

    void netSnmpGet();
    void netSnmpSetNameThenGet();
    void netSnmpOtherRolesParameter();
    void netSnmpWrongCommunityTimesOut();
    void netSnmpSetOnAStalledDeviceIsAppliedLate();

    void delayQueryFields();
    void setDelayThenQuery();
    void resetClearsCounters();
    void responderIgnoresOtherDatagrams();
    void responderFollowsTheEthernetAddress();

private:
    // Sends one delay-protocol datagram from m_delaySocket and returns the reply, or an empty
    // array when none came.
    QByteArray delayExchange(const QString &to, const QByteArray &request, bool expectReply = true);
    // The outcome of one net-snmp run. exitCode stays -1 when the tool is missing or does not
    // start.
    struct NetSnmp
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    NetSnmp runNetSnmp(const QString &program, const QStringList &arguments);

    // The injected clock's current time in milliseconds; tests add to it to let counters grow.
    qint64 m_now = 1000000;
    Simulator *m_sim = nullptr;
    snmp::SnmpEngine *m_engine = nullptr;
    QUdpSocket *m_delaySocket = nullptr;
    // An empty home and configuration directory for net-snmp, so the local settings of whoever
    // runs the tests cannot change its output.
    QTemporaryDir m_snmpHome;
};

void TestDevsimInterop::initTestCase()
{
    // One simulator serves all tests. The devices added here stay for the whole run, while tests
    // that add their own remove them at the end.
    m_sim = new Simulator(this);
    m_sim->setSnmpPort(kSnmpPort);
    m_sim->setDelayPort(kDelayPort);
    m_sim->setClock([this] { return m_now; }); // counters only move when a test moves the clock
    // A restart after staged settings are applied comes 100 ms later, well inside the 2 s wait of
    // agentRestartsOnTheStagedAddress.
    m_sim->setRestartDelayMs(100);
    QSignalSpy ready(m_sim, &Simulator::deviceReady);
    for (const QString &spec : {"encoder@" + kEncoder + ",tx=1,name=ENC-STUDIO", "decoder@" + kDecoder
                                    + ",sfn=1,name=TX-HILLTOP,audio=" + kDecoderAudio,
                                "any@" + kAny, "decoder@" + kFaulty}) {
        const auto added = m_sim->addDevice(spec);
        QVERIFY2(added.device, qPrintable(spec + ": " + added.error));
    }
    // deviceReady is emitted during addDevice, so all four signals have fired by the end of the
    // loop.
    QCOMPARE(ready.count(), 4);
    // 20 s on the clock, so counters are already nonzero when the tests read them.
    m_now += 20000;

    m_engine = new snmp::SnmpEngine(this);
    m_engine->setLocalAddress(kStation);
    m_engine->setDevicePort(kSnmpPort);

    m_delaySocket = new QUdpSocket(this);
    // Port 0 takes any free port on an address in the 127.0.12.x range of the audio addresses.
    QVERIFY(m_delaySocket->bind(QHostAddress(QStringLiteral("127.0.12.250")), 0));
}

void TestDevsimInterop::init()
{
    // Faults are cleared before each test, so a row of engineUnderFaults cannot leak into the
    // next.
    for (Device *d : m_sim->devices())
        d->faults() = Faults{};
}

void TestDevsimInterop::engineReadsEveryParameterByRole_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<bool>("answered");

    // Three rows per catalogue parameter, one per role; each expects an answer unless the role
    // lacks that parameter.
    for (const auto &p : cat::allParameters()) {
        QTest::addRow("encoder %d", p.number) << kEncoder << int(p.number) << !kEncoderLacks.contains(p.number);
        QTest::addRow("decoder %d", p.number) << kDecoder << int(p.number) << !kDecoderLacks.contains(p.number);
        QTest::addRow("any %d", p.number) << kAny << int(p.number) << true;
    }
}

void TestDevsimInterop::engineReadsEveryParameterByRole()
{
    QFETCH(QString, address);
    QFETCH(int, parameter);
    QFETCH(bool, answered);
    // An unanswered read comes back as an empty string, which the else branch expects.
    const QString text = m_engine->GetSNMP(address, QStringLiteral("mossgate"), quint8(parameter));
    Device *device = m_sim->device(address);
    QVERIFY(device);
    if (answered) {
        // An answered read must also match the device's own text for that parameter.
        QVERIFY2(!text.isEmpty(), "no usable answer");
        QCOMPARE(text, device->valueText(parameter));
    } else {
        QCOMPARE(text, QString());
    }
}

void TestDevsimInterop::engineSetsAreEchoed_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("value");

    // Send configuration's parameters, then the agent's, with values the panel can produce.
    QTest::newRow("name") << kDecoder << 35 << 4 << "RELAY NORTH";
    QTest::newRow("ip") << kEncoder << 14 << 64 << "127.0.11.1";
    QTest::newRow("mask") << kDecoder << 18 << 64 << "255.255.255.0";
    QTest::newRow("gw") << kDecoder << 13 << 64 << "127.0.11.254";
    QTest::newRow("input") << kEncoder << 7 << 66 << "1";
    QTest::newRow("type") << kEncoder << 8 << 66 << "1";
    QTest::newRow("tx") << kEncoder << 12 << 66 << "0";
    QTest::newRow("remote") << kEncoder << 11 << 64 << "127.0.11.91";
    QTest::newRow("multi") << kDecoder << 10 << 64 << "239.255.0.7";
    QTest::newRow("sfn") << kEncoder << 30 << 66 << "1";
    QTest::newRow("llo") << kDecoder << 9 << 66 << "1";
    // Attenuation is set at both a high and a low value.
    QTest::newRow("att 255") << kDecoder << 1 << 66 << "255";
    QTest::newRow("att 14") << kDecoder << 1 << 66 << "14";
    QTest::newRow("buf") << kDecoder << 2 << 66 << "22";
    QTest::newRow("sdl") << kDecoder << 33 << 66 << "154";
    QTest::newRow("sdt") << kDecoder << 34 << 66 << "200";
    QTest::newRow("sdm") << kDecoder << 32 << 66 << "2";
    QTest::newRow("trap") << kEncoder << 39 << 64 << "127.0.11.200";
    QTest::newRow("read-only community") << kAny << 40 << 4 << "abcdefgh";
    QTest::newRow("staged mask") << kEncoder << 46 << 64 << "255.255.0.0";
    QTest::newRow("staged gateway") << kEncoder << 47 << 64 << "127.0.11.253";
    QTest::newRow("staged DNS") << kEncoder << 49 << 64 << "127.0.11.252";
}

void TestDevsimInterop::engineSetsAreEchoed()
{
    QFETCH(QString, address);
    QFETCH(int, parameter);
    QFETCH(int, type);
    QFETCH(QString, value);
    Device *device = m_sim->device(address);
    // Emptied first, so afterwards the log holds only this set.
    device->model().clearSetLog();
    const QString echo = m_engine->SetSNMP(address, QStringLiteral("wrenfold"), quint8(parameter), quint8(type), value);
    // The echo must be one that the station would accept for this type and value.
    QVERIFY2(cat::echoVerifies(quint8(type), value, echo), qPrintable(echo));
    QCOMPARE(device->valueText(parameter), value);
    QCOMPARE(device->setLog().size(), 1);
    QCOMPARE(device->setLog().first().parameter, parameter);
    // Read back with the community used for sets, which also answers gets.
    QCOMPARE(m_engine->GetSNMP(address, QStringLiteral("wrenfold"), quint8(parameter)), value);
    // Parameter 40 changes the community that gets use, so the old one no longer answers; the
    // value is then restored directly for the later tests.
    if (parameter == 40) {
        QCOMPARE(m_engine->GetSNMP(address, QStringLiteral("mossgate"), 15), QString()); // the old one no longer reads
        // setValue goes around SNMP; an empty result means the value was accepted.
        QCOMPARE(device->setValue(40, QStringLiteral("mossgate")), QString());
    }
}

void TestDevsimInterop::engineUnderFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("isSet");
    QTest::addColumn<bool>("answered");

    QTest::newRow("silent get") << "silent" << false << false;
    QTest::newRow("silent set") << "silent" << true << false;
    QTest::newRow("error-status get") << "error" << false << false;
    QTest::newRow("error-status set") << "error" << true << false;
    QTest::newRow("wrong echo") << "wrong" << true << true;
    QTest::newRow("late but in time") << "delay300" << false << true;
    QTest::newRow("too late") << "delay1500" << false << false;
    QTest::newRow("all dropped") << "drop" << false << false;
}

void TestDevsimInterop::engineUnderFaults()
{
    QFETCH(QString, fault);
    QFETCH(bool, isSet);
    QFETCH(bool, answered);
    // kFaulty is kept for this test, so its faults never touch the answers of the other devices.
    Device *device = m_sim->device(kFaulty);
    Faults &f = device->faults();
    // Each fault targets parameter 35 only.
    if (fault == "silent")
        f.silent.insert(35);
    else if (fault == "error")
        f.errorStatus.insert(35, 5);
    else if (fault == "wrong")
        f.wrong.insert(35);
    else if (fault == "delay300")
        f.delayMs = 300;
    else if (fault == "delay1500")
        f.delayMs = 1500;
    else if (fault == "drop")
        f.dropPercent = 100;
    const QString before = device->valueText(35);
    const QString result = isSet ? m_engine->SetSNMP(kFaulty, QStringLiteral("wrenfold"), 35, 4, QStringLiteral("CHANGED"))
                                 : m_engine->GetSNMP(kFaulty, QStringLiteral("mossgate"), 35);
    // A 300 ms delay still arrives within the engine's wait, but 1500 ms does not. Dropped, silent
    // and error-status replies also leave the result empty.
    QCOMPARE(!result.isEmpty(), answered);
    // A wrong echo is an answer, but not the value sent, and the device keeps its old value.
    if (fault == "wrong") {
        QVERIFY(result != QLatin1String("CHANGED"));
        QCOMPARE(device->valueText(35), before);
    } else if (answered) {
        // An answered get returns the unchanged value.
        QCOMPARE(result, before);
    }
    if (fault == "delay1500")
        QTest::qWait(700); // let the late reply go before the next test's exchange
    // Another parameter of the same device is unaffected by a fault on 35.
    f.delayMs = 0;
    // Parameter 15 is compared with the device's MAC.
    if (fault == "silent" || fault == "error" || fault == "wrong")
        QCOMPARE(m_engine->GetSNMP(kFaulty, QStringLiteral("mossgate"), 15), device->mac());
}

void TestDevsimInterop::agentRestartsOnTheStagedAddress()
{
    // The addresses of this test's own device, which is removed at the end.
    const QString from = QStringLiteral("127.0.11.30");
    const QString to = QStringLiteral("127.0.11.31");
    QVERIFY(m_sim->addDevice("decoder@" + from + ",audio=127.0.12.30").device);
    Device *device = m_sim->device(from);
    const QString community = QStringLiteral("wrenfold");
    // Parameter 48 stages a new address and 46 a new mask, while 42 still reads the mask in force.
    QCOMPARE(m_engine->SetSNMP(from, community, 48, 64, to), to);
    QCOMPARE(m_engine->SetSNMP(from, community, 46, 64, QStringLiteral("255.255.255.0")), QStringLiteral("255.255.255.0"));
    QCOMPARE(m_engine->GetSNMP(from, community, 42), QStringLiteral("255.0.0.0")); // staged, not yet in force
    QSignalSpy ready(m_sim, &Simulator::deviceReady);
    // Writing 1 to parameter 50 applies the staged settings.
    QCOMPARE(m_engine->SetSNMP(from, community, 50, 66, QStringLiteral("1")), QStringLiteral("1"));
    QCOMPARE(ready.count(), 0); // the echo comes first, the restart after
    // The restart follows after the simulator's 100 ms delay.
    QVERIFY(ready.wait(2000));
    QCOMPARE(device->address(), to);
    QCOMPARE(m_sim->device(to), device);
    // The device is now found only under its new address.
    QCOMPARE(m_sim->device(from), nullptr);
    QCOMPARE(m_engine->GetSNMP(to, community, 15), device->mac());
    QCOMPARE(m_engine->GetSNMP(to, community, 42), QStringLiteral("255.255.255.0"));
    QCOMPARE(m_engine->GetSNMP(from, community, 15), QString()); // nobody listens there any more
    // Removed so that later tests see only the devices of initTestCase.
    m_sim->removeDevice(device);
}

TestDevsimInterop::NetSnmp TestDevsimInterop::runNetSnmp(const QString &program, const QStringList &arguments)
{
    NetSnmp result;
    // Looked up on PATH; the error message tells how to install the tool when it is missing.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        result.err = program + " is not installed (scripts/install-deps.sh installs the snmp package)";
        return result;
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME, the persistent directory and the config path all point at the empty temporary
    // directory.
    env.insert("HOME", m_snmpHome.path());
    env.insert("SNMP_PERSISTENT_DIR", m_snmpHome.path());
    env.insert("SNMPCONFPATH", m_snmpHome.path());
    process.setProcessEnvironment(env);
    // SNMPv1, a one-second timeout with no retries, no MIBs loaded and only values printed, so the
    // output is raw and a stall shows up quickly as a timeout.
    process.start(path, QStringList{"-v1", "-t", "1", "-r", "0", "-m", "", "-Oqv"} + arguments);
    // The devices answer from this thread's event loop: wait without blocking it.
    if (!process.waitForStarted(5000))
        return result;
    QDeadlineTimer deadline(10000);
    // Waits up to 10 s, then reads the tool's output as it stands.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    result.err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return result;
}

void TestDevsimInterop::netSnmpGet()
{
    // Each OID ends in the parameter number followed by .0, here 15 and 36.
    const auto r = runNetSnmp("snmpget", {"-c", "mossgate", kEncoder + ":" + QString::number(kSnmpPort),
                                          "1.3.6.1.4.1.1507919.1.15.0", "1.3.6.1.4.1.1507919.1.36.0"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QStringList lines = r.out.split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(QString(lines[0]).remove(QLatin1Char('"')).trimmed(), QStringLiteral("2E 8B F2 00 0B 01")); // six bytes, no more
    QCOMPARE(lines[1], QStringLiteral("4"));
}

void TestDevsimInterop::netSnmpSetNameThenGet()
{
    const QString target = kAny + ":" + QString::number(kSnmpPort);
    const QString oid = QStringLiteral("1.3.6.1.4.1.1507919.1.35.0");
    auto r = runNetSnmp("snmpset", {"-c", "wrenfold", target, oid, "s", "NET-SNMP"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // The echo carries the name padded to 16 characters.
    QCOMPARE(r.out, QStringLiteral("\"NET-SNMP        \""));
    r = runNetSnmp("snmpget", {"-c", "mossgate", target, oid});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("\"NET-SNMP        \"")); // held padded to 16 with blanks
    // The device's own text drops the padding.
    QCOMPARE(m_sim->device(kAny)->valueText(35), QStringLiteral("NET-SNMP"));
}

void TestDevsimInterop::netSnmpOtherRolesParameter()
{
    // An ENCODER has no audio attenuation.
    const auto r = runNetSnmp("snmpget", {"-c", "mossgate", kEncoder + ":" + QString::number(kSnmpPort),
                                          "1.3.6.1.4.1.1507919.1.1.0"});
    // The agent replies with an error instead of staying silent, and net-snmp reports it as
    // noSuchName.
    QVERIFY(r.exitCode != 0);
    QVERIFY2((r.out + r.err).contains("noSuchName"), qPrintable(r.out + r.err));
}

void TestDevsimInterop::netSnmpWrongCommunityTimesOut()
{
    // A community the device does not accept gets no reply at all, so net-snmp times out after its
    // single try.
    const auto r = runNetSnmp("snmpget", {"-c", "public", kDecoder + ":" + QString::number(kSnmpPort),
                                          "1.3.6.1.4.1.1507919.1.15.0"});
    QVERIFY(r.exitCode != 0);
    QVERIFY2((r.out + r.err).contains("Timeout"), qPrintable(r.out + r.err));
}

// stall=N:MS plays a unit paused mid-exchange: net-snmp's set times out, yet the device applies it
// when it resumes, and a get that waited meanwhile is answered with the new value.
void TestDevsimInterop::netSnmpSetOnAStalledDeviceIsAppliedLate()
{
    const QString address = QStringLiteral("127.0.53.2");
    // The device gets its own address outside this file's ranges. Sets of 35 stall for 1500 ms,
    // longer than net-snmp's 1 s timeout.
    devsim::Device *device = m_sim->addDevice("decoder@" + address + ",name=BEFORE,stall=35:1500").device;
    QVERIFY(device);
    const QString target = address + ":" + QString::number(kSnmpPort);
    const QString oid = QStringLiteral("1.3.6.1.4.1.1507919.1.35.0");
    auto r = runNetSnmp("snmpset", {"-c", "wrenfold", target, oid, "s", "LATE"});
    // The set timed out, and right after it the device still shows the old name.
    QVERIFY2(r.exitCode != 0 && (r.out + r.err).contains("Timeout"), qPrintable(r.out + r.err));
    QCOMPARE(device->valueText(35), QStringLiteral("BEFORE")); // still paused
    // This get waits on the same device and is answered with the new value once the stall ends.
    r = runNetSnmp("snmpget", {"-c", "mossgate", target, oid});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("\"LATE            \""));
    QCOMPARE(device->valueText(35), QStringLiteral("LATE"));
    // Removed so the stalling device does not stay in the simulator.
    m_sim->removeDevice(device);
}

QByteArray TestDevsimInterop::delayExchange(const QString &to, const QByteArray &request, bool expectReply)
{
    // Stale datagrams, such as a late reply from an earlier exchange, are drained so they cannot
    // pass as this reply.
    while (m_delaySocket->hasPendingDatagrams())
        m_delaySocket->receiveDatagram();
    m_delaySocket->writeDatagram(request, QHostAddress(to), kDelayPort);
    if (!expectReply) {
        // When no reply is expected, waits a fixed 150 ms and returns anything that arrived, so an
        // unwanted reply shows up as non-empty.
        QTest::qWait(150);
        return m_delaySocket->hasPendingDatagrams() ? m_delaySocket->receiveDatagram().data() : QByteArray();
    }
    QDeadlineTimer deadline(2000);
    // Polls with qWait so the simulator's sockets, served by this thread's event loop, can answer.
    while (!m_delaySocket->hasPendingDatagrams() && !deadline.hasExpired())
        QTest::qWait(5);
    return m_delaySocket->hasPendingDatagrams() ? m_delaySocket->receiveDatagram().data() : QByteArray();
}

void TestDevsimInterop::delayQueryFields()
{
    Device *device = m_sim->device(kDecoder);
    // With the servo off, its correction reads 0.
    device->model().setAdditionalDelayNs(250);
    device->model().setAutoServo(false);
    // Queries go to the audio address, where this decoder's responder listens.
    const QByteArray reply = delayExchange(kDecoderAudio, measurement::delayQueryRequest());
    QCOMPARE(reply.size(), 61);
    const auto parsed = measurement::parseDelayReply(reply);
    QVERIFY(parsed);
    QCOMPARE(parsed->txFramesOk, device->valueText(20).toInt());
    QCOMPARE(parsed->rxFramesOk, device->valueText(17).toInt());
    QCOMPARE(parsed->ptpSyncOk, device->valueText(23).toInt());
    QCOMPARE(parsed->ptpClockDifference, device->valueText(22).toInt());
    QCOMPARE(parsed->ptpMeasuredDelay, device->valueText(27).toInt());
    QCOMPARE(parsed->audioFramesOk, device->valueText(4).toInt());
    QVERIFY(parsed->audioFramesOk > 0);
    QVERIFY(parsed->delayMinimum <= parsed->delayAverage && parsed->delayAverage <= parsed->delayMaximum);
    // The average stays within one jitter of the model's propagation delay.
    QVERIFY(qAbs(parsed->delayAverage - device->model().propagationDelayNs()) <= device->model().jitterNs());
    QCOMPARE(parsed->additionalDelay, 250);
    QCOMPARE(parsed->autoServo, quint8(0));
    QCOMPARE(parsed->servoCorrection, 0);
    // The station's own reading of it: 250 ns is 2.5 steps, which rounds to the even 2.
    QCOMPARE(measurement::scrollPositionFor(measurement::additionalDelaySteps(parsed->additionalDelay)), 2);
}

void TestDevsimInterop::setDelayThenQuery()
{
    Device *device = m_sim->device(kDecoder);
    // A set request gets no reply.
    QVERIFY(delayExchange(kDecoderAudio, measurement::setDelayRequest(1200, true), false).isEmpty());
    QCOMPARE(device->model().additionalDelayNs(), 1200);
    QVERIFY(device->model().autoServo());
    const auto parsed = measurement::parseDelayReply(delayExchange(kDecoderAudio, measurement::delayQueryRequest()));
    QVERIFY(parsed);
    QCOMPARE(parsed->additionalDelay, 1200);
    QCOMPARE(parsed->autoServo, quint8(1));
    const auto servo = measurement::servoStateOf(*parsed);
    QVERIFY(servo.on);
    // The caption that the station shows carries the servo correction from the same reply.
    QCOMPARE(servo.caption, QStringLiteral("Auto servo (%1 nS)").arg(parsed->servoCorrection));

    // 2500000 ns with the servo off.
    QVERIFY(delayExchange(kDecoderAudio, measurement::setDelayRequest(2500000, false), false).isEmpty());
    const auto off = measurement::parseDelayReply(delayExchange(kDecoderAudio, measurement::delayQueryRequest()));
    QCOMPARE(off->additionalDelay, 2500000);
    QCOMPARE(off->autoServo, quint8(0));
}

void TestDevsimInterop::resetClearsCounters()
{
    Device *device = m_sim->device(kDecoder);
    // 5 s more on the clock, so the counters have grown before the reset.
    m_now += 5000;
    auto before = measurement::parseDelayReply(delayExchange(kDecoderAudio, measurement::delayQueryRequest()));
    QVERIFY(before->rxFramesOk > 0 && before->ptpSyncOk > 0);
    QVERIFY(delayExchange(kDecoderAudio, measurement::counterResetRequest(), false).isEmpty());
    auto after = measurement::parseDelayReply(delayExchange(kDecoderAudio, measurement::delayQueryRequest()));
    QCOMPARE(after->rxFramesOk, 0);
    QCOMPARE(after->txFramesOk, 0);
    QCOMPARE(after->ptpSyncOk, 0);
    QCOMPARE(after->audioFramesOk, 0);
    QCOMPARE(m_engine->GetSNMP(kDecoder, QStringLiteral("mossgate"), 4), QStringLiteral("0")); // same counters
    m_now += 1000;
    // After the reset, 1 s more gives 750 audio frames.
    QCOMPARE(device->valueText(4), QStringLiteral("750"));
}

void TestDevsimInterop::responderIgnoresOtherDatagrams()
{
    // A near-command, a reply-sized block, a command in the wrong case and an empty datagram each
    // get no reply.
    for (const QByteArray &junk : {QByteArray("GetDel?"), QByteArray(61, 'x'), QByteArray("RSTSTATS"), QByteArray()})
        QVERIFY(delayExchange(kDecoderAudio, junk, false).isEmpty());
    // The SNMP agent's address is not where the responder listens when audio is set apart.
    QVERIFY(delayExchange(kDecoder, measurement::delayQueryRequest(), false).isEmpty());
}

void TestDevsimInterop::responderFollowsTheEthernetAddress()
{
    const QString agent = QStringLiteral("127.0.11.40");
    const QString oldAudio = QStringLiteral("127.0.12.40");
    const QString newAudio = QStringLiteral("127.0.12.41");
    QVERIFY(m_sim->addDevice("decoder@" + agent + ",audio=" + oldAudio).device);
    QCOMPARE(delayExchange(oldAudio, measurement::delayQueryRequest()).size(), 61);
    // Writing parameter 14 (ip, in engineSetsAreEchoed's rows) with the new audio address moves
    // the responder there.
    QCOMPARE(m_engine->SetSNMP(agent, QStringLiteral("wrenfold"), 14, 64, newAudio), newAudio);
    QCOMPARE(delayExchange(newAudio, measurement::delayQueryRequest()).size(), 61);
    // The old audio address no longer answers.
    QVERIFY(delayExchange(oldAudio, measurement::delayQueryRequest(), false).isEmpty());
    // Removed so that later tests see only the devices of initTestCase.
    m_sim->removeDevice(m_sim->device(agent));
}

QTEST_GUILESS_MAIN(TestDevsimInterop)
#include "tst_devsim_interop.moc"
