// The simulator's own traps, read with the station's trap decoder (two independent BER sides).
// Addresses 127.0.100.x, trap ports 19162-19163.
#include "simulator.h"

#include "snmp/snmpengine.h"
#include "snmp/trapmessage.h"
#include "snmp/traptext.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

// Registers the fault-setter function type with Qt's meta-type system, which QTest::addColumn and
// QFETCH need before a data column can hold it; the type is the same one FaultSetter names below.
Q_DECLARE_METATYPE(std::function<void(devsim::Faults &, bool)>)

namespace {

// The station's address: the local test socket binds here, and most devices send their traps here
// through their snmptr option.
constexpr char kStation[] = "127.0.100.1";
// The in-process simulator sends its traps to this port, and the station socket listens on it.
constexpr quint16 kTrapPort = 19162;
// This port is used only by the separately started simulator process, so its traps never reach the
// socket that init bound.
constexpr quint16 kCliTrapPort = 19163;
constexpr quint16 kSnmpPort = 16300;
constexpr quint16 kDelayPort = 16301;

// One decoded trap, together with the UDP sender address, so the packet's source can be checked
// apart from the agent address inside the trap.
struct Received
{
    QString source;
    snmp::TrapMessage trap;
};

// Traps that reach `socket` within `ms`; a datagram that does not decode fails the test.
QList<Received> collect(QUdpSocket &socket, int ms)
{
    // Traps are kept in arrival order, and ordering tests such as faultAtStartReported rely on it.
    QList<Received> out;
    QDeadlineTimer deadline(ms);
    // The loop always runs until the deadline, even after a trap has arrived, so a trap that
    // should not be there is still counted.
    while (!deadline.hasExpired()) {
        // qWait runs the event loop, so the simulator's timers and sends in this same thread can
        // happen while the test waits.
        QTest::qWait(10);
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            const QByteArray data = datagram.data();
            const auto result = snmp::decodeTrap(
                std::span(reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())));
            if (!result) {
                qWarning("undecodable trap: %s", snmp::trapErrorText(result).c_str());
                // The result is emptied rather than cut short, so every size check that follows
                // fails.
                return {};
            }
            out.append({datagram.senderAddress().toString(), *result.trap});
        }
    }
    return out;
}

// Gives the agent address carried inside the trap PDU as text, which is separate from the
// datagram's sender.
QString agentText(const snmp::TrapMessage &trap)
{
    return QString::fromStdString(snmp::addressText(trap.agentAddress));
}

} // namespace

// Each test function gets a new simulator and a new station socket from init, and cleanup drops
// both, so no device or bound port carries over between rows.
class TestDevsimTraps : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void coldStartWhenTheAgentStarts_data();
    void coldStartWhenTheAgentStarts();
    void coldStartAfterApply_data();
    void coldStartAfterApply();
    void faultSwitchedOnAndOff_data();
    void faultSwitchedOnAndOff();
    void faultAtStartReported();
    void commandLineTrapPort();

private:
    std::unique_ptr<devsim::Simulator> m_sim;
    std::unique_ptr<QUdpSocket> m_station;
};

void TestDevsimTraps::init()
{
    m_sim = std::make_unique<devsim::Simulator>();
    m_sim->setSnmpPort(kSnmpPort);
    m_sim->setDelayPort(kDelayPort);
    m_sim->setTrapPort(kTrapPort);
    // A short restart delay lets the restart in coldStartAfterApply finish inside that test's 300
    // ms collection window.
    m_sim->setRestartDelayMs(20);
    m_station = std::make_unique<QUdpSocket>();
    // If the bind fails, QVERIFY2 aborts the test function and shows the socket's error.
    QVERIFY2(m_station->bind(QHostAddress(QString::fromLatin1(kStation)), kTrapPort), qPrintable(m_station->errorString()));
}

void TestDevsimTraps::cleanup()
{
    m_sim.reset();
    m_station.reset();
}

void TestDevsimTraps::coldStartWhenTheAgentStarts_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("traps");
    QTest::addColumn<bool>("warned");
    // The row columns are the snmptr destination, the trapsSent count expected right after
    // addDevice, and whether one deviceWarning is expected.
    QTest::newRow("the station") << kStation << 1 << false;
    // An empty destination adds no snmptr option, and such a device sends nothing.
    QTest::newRow("factory 0.0.0.0") << "" << 0 << false;
    // This trap counts as sent but never reaches the station, because the station socket listens
    // only on 127.0.100.1.
    QTest::newRow("another loopback host") << "127.0.100.2" << 1 << false;
    // Documentation address: the guard must keep it from ever leaving the machine.
    QTest::newRow("off loopback") << "192.0.2.1" << 0 << true;
}

void TestDevsimTraps::coldStartWhenTheAgentStarts()
{
    QFETCH(QString, destination);
    QFETCH(int, traps);
    QFETCH(bool, warned);
    QSignalSpy warnings(m_sim.get(), &devsim::Simulator::deviceWarning);
    const QString deviceText = QStringLiteral("decoder@127.0.100.10,name=TX-HILLTOP")
                         + (destination.isEmpty() ? QString() : QStringLiteral(",snmptr=") + destination);
    const auto added = m_sim->addDevice(deviceText);
    QVERIFY2(added.device, qPrintable(added.error));
    // trapsSent is read right after addDevice returns, so the coldStart must be sent while the
    // device is being added.
    QCOMPARE(added.device->trapsSent(), traps);
    QCOMPARE(warnings.size(), warned ? 1 : 0);
    if (warned)
        QVERIFY(warnings[0][1].toString().contains(destination));

    const QList<Received> got = collect(*m_station, 200);
    // Only the row aimed at the station's own address can deliver a datagram to this socket.
    QCOMPARE(got.size(), destination == QLatin1String(kStation) ? 1 : 0);
    if (got.isEmpty())
        return;
    const snmp::TrapMessage &trap = got[0].trap;
    QCOMPARE(got[0].source, QStringLiteral("127.0.100.10")); // from the agent's own address
    QCOMPARE(trap.version, snmp::TrapVersion::V1);
    QCOMPARE(trap.genericTrap, int(snmp::ColdStart));
    QCOMPARE(agentText(trap), QStringLiteral("127.0.100.10"));
    QCOMPARE(QString::fromStdString(snmp::enterpriseText(trap.enterprise)),
             QStringLiteral("1.3.6.1.4.1.1507919.1 (Korvalin)"));
    QCOMPARE(QString::fromStdString(snmp::bytesText(trap.community)), QStringLiteral("\"mossgate\""));
    // The v1 timestamp is uptime in TimeTicks (hundredths of a second), so under 100 means less
    // than one second.
    QVERIFY(trap.timestamp < 100); // just started
    QCOMPARE(trap.bindings.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(snmp::bindingText(trap.bindings[0])),
             QStringLiteral("parameter 35 (device name) = STRING \"TX-HILLTOP      \""));
}

void TestDevsimTraps::coldStartAfterApply_data()
{
    QTest::addColumn<QString>("newAddress"); // empty: the agent restarts where it is
    QTest::newRow("same address") << "";
    QTest::newRow("moved") << "127.0.100.12";
}

void TestDevsimTraps::coldStartAfterApply()
{
    QFETCH(QString, newAddress);
    const auto added = m_sim->addDevice(QStringLiteral("encoder@127.0.100.11,snmptr=") + QString::fromLatin1(kStation));
    QVERIFY2(added.device, qPrintable(added.error));
    // This drains the start's coldStart, so the later collection counts only the trap sent after
    // the restart.
    QCOMPARE(collect(*m_station, 100).size(), 1); // the start's own

    // The engine plays the station's SNMP manager and talks from a second loopback address to the
    // simulator's SNMP port.
    snmp::SnmpEngine engine;
    engine.setLocalAddress(QStringLiteral("127.0.100.2"));
    engine.setDevicePort(kSnmpPort);
    if (!newAddress.isEmpty())
        QCOMPARE(engine.SetSNMP("127.0.100.11", "wrenfold", 48, 64, newAddress), newAddress);
    QTest::qWait(50);
    QCOMPARE(added.device->trapsSent(), 1); // a staged change alone restarts nothing
    // This second set is what makes the agent restart, as the single coldStart collected
    // afterwards shows.
    QCOMPARE(engine.SetSNMP("127.0.100.11", "wrenfold", 50, 66, "1"), QStringLiteral("1"));

    const QList<Received> got = collect(*m_station, 300);
    QCOMPARE(got.size(), 1);
    const QString expected = newAddress.isEmpty() ? QStringLiteral("127.0.100.11") : newAddress;
    QCOMPARE(got[0].trap.genericTrap, int(snmp::ColdStart));
    QCOMPARE(agentText(got[0].trap), expected);
    // After a move, both the datagram's source and the agent address in the trap must show the new
    // address.
    QCOMPARE(got[0].source, expected);
    QVERIFY(got[0].trap.timestamp < 100); // the uptime starts again
}

using FaultSetter = std::function<void(devsim::Faults &, bool on)>;

void TestDevsimTraps::faultSwitchedOnAndOff_data()
{
    // Each row gives a role, a setter that switches one fault on or off, the specific-trap code
    // sent when the fault switches on, and the label of the second binding.
    QTest::addColumn<QString>("role");
    QTest::addColumn<FaultSetter>("set");
    QTest::addColumn<int>("onCode");
    QTest::addColumn<QString>("counter"); // the second binding's label; empty when none

    QTest::newRow("audio lost, decoder") << "decoder" << FaultSetter([](devsim::Faults &f, bool on) { f.audioStopped = on; })
                                         << 1 << "parameter 4 (good audio frames (decoder))";
    QTest::newRow("audio lost, encoder") << "encoder" << FaultSetter([](devsim::Faults &f, bool on) { f.audioStopped = on; })
                                         << 1 << "parameter 6 (good audio frames (encoder))";
    QTest::newRow("PTP sync lost") << "decoder" << FaultSetter([](devsim::Faults &f, bool on) { f.syncStopped = on; })
                                   << 3 << "parameter 23 (good PTP synchronisation messages)";
    // Error-rate faults are switched on by a nonzero rate per second and off by zero.
    QTest::newRow("audio errors") << "decoder" << FaultSetter([](devsim::Faults &f, bool on) { f.badAudioPerSecond = on ? 5 : 0; })
                                  << 5 << "parameter 3 (bad audio frames (decoder))";
    QTest::newRow("RX errors") << "encoder" << FaultSetter([](devsim::Faults &f, bool on) { f.badRxPerSecond = on ? 2 : 0; })
                               << 7 << "parameter 16 (Ethernet frames received with errors)";
    QTest::newRow("PTP sync errors") << "decoder" << FaultSetter([](devsim::Faults &f, bool on) { f.badSyncPerSecond = on ? 1 : 0; })
                                     << 9 << "parameter 21 (bad PTP synchronisation messages)";
    // An encoder has no bad PTP sync counter: the trap carries the name alone.
    QTest::newRow("PTP sync errors, encoder") << "encoder" << FaultSetter([](devsim::Faults &f, bool on) { f.badSyncPerSecond = on ? 1 : 0; })
                                              << 9 << "";
}

void TestDevsimTraps::faultSwitchedOnAndOff()
{
    QFETCH(QString, role);
    QFETCH(FaultSetter, set);
    QFETCH(int, onCode);
    QFETCH(QString, counter);
    const auto added = m_sim->addDevice(role + QStringLiteral("@127.0.100.14,name=RELAY,snmptr=") + QString::fromLatin1(kStation));
    QVERIFY2(added.device, qPrintable(added.error));
    QCOMPARE(collect(*m_station, 100).size(), 1); // coldStart
    // A 300 ms quiet window shows that the agent sends no traps while no fault changes.
    QCOMPARE(collect(*m_station, 300).size(), 0); // nothing while nothing changes

    for (const bool on : {true, false}) {
        set(added.device->faults(), on);
        const QList<Received> got = collect(*m_station, 400);
        QCOMPARE(got.size(), 1);
        const snmp::TrapMessage &trap = got[0].trap;
        QCOMPARE(trap.genericTrap, int(snmp::EnterpriseSpecific));
        // Switching off sends the next code up, so the audio-lost row sends 1 when the fault
        // starts and 2 when it clears.
        QCOMPARE(trap.specificTrap, on ? onCode : onCode + 1);
        QCOMPARE(agentText(trap), QStringLiteral("127.0.100.14"));
        QCOMPARE(QString::fromStdString(snmp::bindingText(trap.bindings.at(0))),
                 QStringLiteral("parameter 35 (device name) = STRING \"RELAY           \""));
        QCOMPARE(trap.bindings.size(), std::size_t(counter.isEmpty() ? 1 : 2));
        if (!counter.isEmpty())
            QVERIFY2(QString::fromStdString(snmp::bindingText(trap.bindings[1])).startsWith(counter + " = "),
                     snmp::bindingText(trap.bindings[1]).c_str());
    }
}

void TestDevsimTraps::faultAtStartReported()
{
    // With audiostop=1 the fault is already on when the device starts, so a coldStart comes first
    // and then the audio-lost trap with code 1.
    const auto added = m_sim->addDevice(QStringLiteral("decoder@127.0.100.15,audiostop=1,snmptr=") + QString::fromLatin1(kStation));
    QVERIFY2(added.device, qPrintable(added.error));
    const QList<Received> got = collect(*m_station, 300);
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].trap.genericTrap, int(snmp::ColdStart));
    QCOMPARE(got[1].trap.genericTrap, int(snmp::EnterpriseSpecific));
    QCOMPARE(got[1].trap.specificTrap, 1);
}

void TestDevsimTraps::commandLineTrapPort()
{
    // The process gets a port of its own, because init already holds kTrapPort on the station
    // address.
    QUdpSocket station;
    QVERIFY(station.bind(QHostAddress(QString::fromLatin1(kStation)), kCliTrapPort));
    QProcess process;
    process.start(QStringLiteral(TRAMELON_BINARY_DIR "/tools/devsim/tramelon-devsim"),
                  {"--snmp-port", QString::number(kSnmpPort), "--delay-port", QString::number(kDelayPort),
                   "--trap-port", QString::number(kCliTrapPort), "--trace",
                   QStringLiteral("decoder@127.0.100.13,snmptr=") + QString::fromLatin1(kStation)});
    QVERIFY(process.waitForStarted());
    // The window is longer here because the process also has to start up.
    const QList<Received> got = collect(station, 1500);
    process.terminate();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(got.size(), 1);
    QCOMPARE(agentText(got[0].trap), QStringLiteral("127.0.100.13"));
    // Standard output is read only after the process has finished, so it holds everything the
    // trace printed.
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    // The trace must show the station address and CLI port as the destination, and generic trap 0,
    // which in SNMPv1 is coldStart.
    QVERIFY2(out.contains(QStringLiteral("-> 127.0.100.1:%1").arg(kCliTrapPort)) && out.contains("Trap enterprise=1.3.6.1.4.1.1507919.1")
                 && out.contains("generic=0"),
             qPrintable(out));
}

// The test runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDevsimTraps)
#include "tst_devsim_traps.moc"
