#pragma once

#include "devicemodel.h"
#include "traps.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QObject>

#include <cstdint>
#include <functional>
#include <span>

namespace platform {
class UdpHub;
}

namespace devsim {

// One simulated device on the network: its SNMP agent on ADDRESS:snmpPort and its delay responder
// on the audio address (parameter 14):delayPort. Lives in the thread that created it; its sockets
// are served by that thread's event loop (a test's QTest::qWait, the station engine's wait, ...)
// through the simulator's one UDP hub, so thousands of devices cost a turn only what they read.
class Device : public QObject
{
    Q_OBJECT
public:
    using TraceSink = std::function<void(const QString &line)>;

    static constexpr quint16 kDefaultTrapPort = 162;

    // delayPort 0: no delay responder (a large fleet of SNMP agents, two sockets a device being
    // more than the open-file limit allows).
    Device(DeviceModel model, platform::UdpHub &hub, quint16 snmpPort, quint16 delayPort, QObject *parent = nullptr);
    ~Device() override;

    // Binds both sockets; an error text (naming the address and the reason) when either cannot be bound.
    QString start();

    Role role() const { return m_model.role(); }
    QString address() const { return m_address.toString(); } // the agent address in force
    QString audioAddress() const { return m_audioAddress.toString(); }
    QString mac() const { return m_model.mac(); }
    quint16 snmpPort() const { return m_snmpPort; }
    quint16 delayPort() const { return m_delayPort; }

    // Live values and faults; see DeviceModel for the forms.
    QString valueText(int parameter) const { return m_model.valueText(parameter); }
    QString setValue(int parameter, const QString &text) { return m_model.setValueText(parameter, text); }
    Faults &faults() { return m_model.faults(); }
    const QList<SetEvent> &setLog() const { return m_model.setLog(); }
    DeviceModel &model() { return m_model; }
    const DeviceModel &model() const { return m_model; }

    int snmpRequestsReceived() const { return m_snmpRequests; }
    int delayRequestsReceived() const { return m_delayRequests; }

    void setTraceSink(TraceSink sink) { m_trace = std::move(sink); }
    // Pause between the echo of an apply (50 = 1) and the agent's restart on the staged address.
    void setRestartDelayMs(int ms) { m_restartDelayMs = ms; }
    // Traps go to the trap destination (parameter 39) on this port. Set before start().
    void setTrapPort(quint16 port) { m_trapPort = port; }
    quint16 trapPort() const { return m_trapPort; }
    int trapsSent() const { return m_trapsSent; }

    // Sends an SNMPv1 trap from the agent's socket to the trap destination; nothing when the
    // destination is 0.0.0.0, and nothing but a warning when it is off loopback: the simulator
    // never sends beyond this machine.
    void sendTrap(int generic, int specific, const QList<TrapBinding> &bindings = {});
    // An enterprise-specific trap for each traffic fault switched on or off since the last call
    // (the simulator calls it a few times a second, so a test may just change faults()).
    void reportFaultChanges();

signals:
    // Listening (again): after start(), and after each agent restart.
    void ready(devsim::Device *device);
    void addressChanged(devsim::Device *device, const QString &oldAddress);
    // Something went wrong after start (a restart address that could not be bound, ...).
    void warning(const QString &text);

private:
    int bindSocket(const QHostAddress &address, quint16 port, bool snmp, QString *error, const QString &what);
    void onSnmpDatagram(std::span<const std::uint8_t> data, quint32 from, quint16 fromPort);
    void handleSnmpRequest(const QNetworkDatagram &in);
    void resumeAfterStall();
    void onDelayDatagram(std::span<const std::uint8_t> data, quint32 from, quint16 fromPort);
    void send(const QByteArray &datagram, const QHostAddress &to, quint16 port, bool snmp);
    int answerSocket();
    void restartAgent();
    void agentStarted();
    void sendFaultTrap(const FaultTrap &fault, bool on);
    void moveResponder();
    void trace(const QString &direction, const QHostAddress &peer, quint16 peerPort, const QByteArray &datagram,
               bool snmp);

    DeviceModel m_model;
    quint16 m_snmpPort;
    quint16 m_delayPort;
    QHostAddress m_address;
    QHostAddress m_audioAddress;
    platform::UdpHub &m_hub;
    int m_snmpSocket = -1;  // on m_hub
    int m_delaySocket = -1;
    int m_answerSocket = -1; // bound at the answerfrom fault's address when it is set
    QHostAddress m_answerAddress;
    TraceSink m_trace;
    int m_restartDelayMs = 1000;
    quint16 m_trapPort = kDefaultTrapPort;
    int m_trapsSent = 0;
    QElapsedTimer m_agentUptime;
    QList<bool> m_faultsReported; // per faultTraps() entry, as last reported
    int m_snmpRequests = 0;
    bool m_stalled = false;                    // stall=N:MS under way
    QList<QNetworkDatagram> m_stalledRequests; // arrived while stalled, handled when it ends
    int m_delayRequests = 0;
};

} // namespace devsim
