/*
 * Runs one simulated device on the shared UDP hub, with an SNMP socket on the agent address and,
 * unless the delay port is 0, a responder socket on the audio address. Each incoming datagram goes
 * to the DeviceModel. Replies return through send, which applies the delay and answerfrom faults.
 * The effects of a SET can move the responder or, after m_restartDelayMs, restart the agent on the
 * staged address. Every start or restart emits ready, sends a cold-start trap, and records which
 * fault traps are on. After that, reportFaultChanges sends only the faults that changed. While a
 * stall fault runs, SNMP requests are queued and then handled in arrival order.
 */
#include "device.h"

#include "trace.h"

#include "platform/hostaddress.h"
#include "platform/udphub.h"

#include <QNetworkDatagram>
#include <QTimer>

#include <utility>

namespace devsim {

namespace {

// Values the device holds as text reach sockets through the station's one address reader.
QHostAddress hostOf(const QString &text)
{
    // Text that is not a dotted quad becomes a null address, which sendTrap takes as no
    // destination.
    return platform::hostFromDottedQuad(text).value_or(QHostAddress());
}

} // namespace

Device::Device(DeviceModel model, platform::UdpHub &hub, quint16 snmpPort, quint16 delayPort, QObject *parent)
    : QObject(parent)
    , m_model(std::move(model))
    , m_snmpPort(snmpPort)
    , m_delayPort(delayPort)
    , m_hub(hub)
{
}

Device::~Device()
{
    m_hub.close(m_snmpSocket);
    m_hub.close(m_delaySocket);
    m_hub.close(m_answerSocket);
}

int Device::bindSocket(const QHostAddress &address, quint16 port, bool snmp, QString *error, const QString &what)
{
    QString reason;
    const int socket = m_hub.bind(
        address, port,
        [this, snmp](std::span<const std::uint8_t> data, quint32 from, quint16 fromPort) {
            if (snmp)
                onSnmpDatagram(data, from, fromPort);
            else
                onDelayDatagram(data, from, fromPort);
        },
        &reason);
    // The error text is written only on failure; on success the caller's string is left untouched.
    if (socket < 0)
        *error = QStringLiteral("cannot bind %1 on %2:%3: %4").arg(what, address.toString()).arg(port).arg(reason);
    return socket;
}

QString Device::start()
{
    // The agent binds at the staged agent address as the model holds it at start.
    m_address = hostOf(m_model.stagedAgentAddress());
    m_audioAddress = hostOf(m_model.audioAddress());
    QString error;
    m_snmpSocket = bindSocket(m_address, m_snmpPort, true, &error, QStringLiteral("the SNMP agent"));
    if (m_snmpSocket < 0)
        return error;
    // With delay port 0, m_delaySocket stays -1, so moveResponder does nothing and delay replies
    // are never delivered.
    if (m_delayPort != 0) {
        m_delaySocket = bindSocket(m_audioAddress, m_delayPort, false, &error, QStringLiteral("the delay responder"));
        if (m_delaySocket < 0) {
            // A failed responder bind also releases the SNMP socket, so a failed start leaves
            // nothing bound.
            m_hub.close(m_snmpSocket);
            m_snmpSocket = -1;
            return error;
        }
    }
    agentStarted();
    return {};
}

void Device::agentStarted()
{
    // Uptime restarts at every agent start, so trap timestamps count from the latest restart.
    m_agentUptime.start();
    emit ready(this);
    sendTrap(ColdStart, 0, {{35, m_model.valueTag(35), m_model.valueBytes(35)}});
    // A unit coming up with a fault reports it at once, as it would an alarm raised later.
    const Faults &faults = std::as_const(m_model).faults();
    // Rebuilt in faultTraps() order, because reportFaultChanges compares the two lists index by
    // index.
    m_faultsReported.clear();
    for (const FaultTrap &fault : faultTraps()) {
        m_faultsReported.append(fault.isOn(faults));
        if (m_faultsReported.last())
            sendFaultTrap(fault, true);
    }
}

void Device::reportFaultChanges()
{
    const Faults &faults = std::as_const(m_model).faults();
    const QList<FaultTrap> &traps = faultTraps();
    // Bounded by both sizes: before the first agentStarted the list is empty, so nothing is
    // reported.
    for (qsizetype i = 0; i < traps.size() && i < m_faultsReported.size(); ++i) {
        const bool on = traps[i].isOn(faults);
        if (on == m_faultsReported[i])
            continue;
        m_faultsReported[i] = on;
        sendFaultTrap(traps[i], on);
    }
}

void Device::sendFaultTrap(const FaultTrap &fault, bool on)
{
    QList<TrapBinding> bindings = {{35, m_model.valueTag(35), m_model.valueBytes(35)}};
    // A counter number of 0 means this role has no counter for the fault; the binding is also
    // skipped when the model lacks that parameter.
    const int counter = m_model.role() == Role::Encoder ? fault.encoderCounter : fault.decoderCounter;
    if (counter && m_model.hasParameter(counter))
        bindings.append({counter, m_model.valueTag(counter), m_model.valueBytes(counter)});
    sendTrap(EnterpriseSpecific, on ? fault.onCode : fault.offCode, bindings);
}

void Device::sendTrap(int generic, int specific, const QList<TrapBinding> &bindings)
{
    const QHostAddress destination = hostOf(m_model.valueText(39));
    if (m_snmpSocket < 0 || destination.isNull() || destination == QHostAddress::AnyIPv4)
        return;
    if (!destination.isLoopback()) {
        emit warning(QStringLiteral("trap for %1 not sent: the simulator sends only on loopback")
                         .arg(destination.toString()));
        return;
    }
    const quint32 agent = m_address.toIPv4Address();
    QByteArray agentBytes;
    for (const int shift : {24, 16, 8, 0})
        agentBytes.append(static_cast<char>(agent >> shift));
    const QByteArray community = m_model.readCommunity().toLatin1();
    // Milliseconds divided by 10 give hundredths of a second. Example: 2500 ms gives 250; before
    // any start the value is 0.
    const auto uptime = static_cast<std::uint32_t>(m_agentUptime.isValid() ? m_agentUptime.elapsed() / 10 : 0);
    const QByteArray datagram = buildV1Trap(community, agentBytes, generic, specific, uptime, bindings);
    trace(QStringLiteral("->"), destination, m_trapPort, datagram, true);
    m_hub.send(m_snmpSocket, datagram, destination, m_trapPort);
    ++m_trapsSent;
}

void Device::trace(const QString &direction, const QHostAddress &peer, quint16 peerPort, const QByteArray &datagram,
                   bool snmp)
{
    // Without a sink, nothing is formatted.
    if (!m_trace)
        return;
    const QHostAddress &local = snmp ? m_address : m_audioAddress;
    m_trace(QStringLiteral("%1:%2 %3 %4:%5 %6 | %7")
                .arg(local.toString())
                .arg(snmp ? m_snmpPort : m_delayPort)
                .arg(direction, peer.toString())
                .arg(peerPort)
                .arg(QString::fromLatin1(datagram.toHex(' ')), snmp ? describeSnmp(datagram) : describeDelay(datagram)));
}

void Device::send(const QByteArray &datagram, const QHostAddress &to, quint16 port, bool snmp)
{
    // The datagram and destination are captured by value, so a delayed delivery does not depend on
    // the caller's objects.
    const auto deliver = [this, snmp, datagram, to, port] {
        // The socket is read when delivery happens, because a restart or responder move during the
        // delay may have replaced it.
        int current = snmp ? m_snmpSocket : m_delaySocket; // may have moved meanwhile
        if (current < 0)
            return;
        // Only SNMP replies follow the answerfrom fault; delay replies always leave from the
        // responder socket.
        if (snmp && !m_model.faults().answerFrom.isEmpty())
            current = answerSocket();
        trace(QStringLiteral("->"), to, port, datagram, snmp);
        m_hub.send(current, datagram, to, port);
    };
    // The timer has this device as context, so a pending delivery is discarded if the device is
    // destroyed first.
    if (m_model.faults().delayMs > 0)
        QTimer::singleShot(m_model.faults().delayMs, this, deliver);
    else
        deliver();
}

int Device::answerSocket()
{
    const QHostAddress wanted = hostOf(m_model.faults().answerFrom);
    // The socket is reused while the fault address is unchanged; a new address closes it and binds
    // again.
    if (m_answerSocket >= 0 && wanted == m_answerAddress)
        return m_answerSocket;
    m_hub.close(m_answerSocket);
    QString error;
    // Requests reaching it are the other address's business: dropped.
    m_answerSocket = m_hub.bind(wanted, m_snmpPort, [](std::span<const std::uint8_t>, quint32, quint16) {}, &error);
    // After a failed bind the socket stays -1, so every later reply tries the bind again and warns
    // again.
    m_answerAddress = wanted;
    if (m_answerSocket < 0) {
        emit warning(QStringLiteral("cannot answer from %1:%2: %3; answering from the agent's address")
                         .arg(wanted.toString())
                         .arg(m_snmpPort)
                         .arg(error));
        return m_snmpSocket;
    }
    return m_answerSocket;
}

void Device::onSnmpDatagram(std::span<const std::uint8_t> data, quint32 from, quint16 fromPort)
{
    QNetworkDatagram in(QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(data.size())));
    in.setSender(QHostAddress(from), fromPort);
    // Counted before the stall and drop checks, so the count includes queued and dropped requests.
    ++m_snmpRequests;
    trace(QStringLiteral("<-"), in.senderAddress(), quint16(in.senderPort()), in.data(), true);
    // During a stall, every request is queued, including one that would start another stall.
    if (m_stalled) {
        m_stalledRequests.append(in);
        return;
    }
    // The request that starts the stall is queued too; it gets no answer until the timer fires.
    if (const int ms = m_model.stallMsFor(in.data()); ms > 0) {
        m_stalled = true;
        m_stalledRequests.append(in);
        QTimer::singleShot(ms, this, &Device::resumeAfterStall);
        return;
    }
    handleSnmpRequest(in);
}

void Device::handleSnmpRequest(const QNetworkDatagram &in)
{
    // The drop fault acts before the model sees the request, so a dropped SET changes nothing.
    if (m_model.shouldDrop())
        return;
    SnmpEffects effects;
    const auto reply = m_model.handleSnmp(in.data(), &effects);
    if (reply)
        send(*reply, in.senderAddress(), quint16(in.senderPort()), true);
    // Without a delay fault, the reply leaves before the responder moves or the agent restarts.
    if (effects.audioMoved)
        moveResponder();
    if (effects.applyAgent)
        QTimer::singleShot(m_restartDelayMs, this, &Device::restartAgent);
}

void Device::resumeAfterStall()
{
    // Handled in arrival order, the stalling set first; none of them stalls the agent again.
    const QList<QNetworkDatagram> waiting = std::exchange(m_stalledRequests, {});
    // The flag is cleared before the queued requests run; handleSnmpRequest never checks stalls,
    // so none of them is queued again.
    m_stalled = false;
    for (const QNetworkDatagram &in : waiting)
        handleSnmpRequest(in);
}

void Device::onDelayDatagram(std::span<const std::uint8_t> data, quint32 from, quint16 fromPort)
{
    const QByteArray in(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
    const QHostAddress sender(from);
    ++m_delayRequests;
    trace(QStringLiteral("<-"), sender, fromPort, in, false);
    if (m_model.shouldDrop())
        return;
    if (const auto reply = m_model.handleDelay(in))
        send(*reply, sender, fromPort, false);
}

void Device::restartAgent()
{
    const QString staged = m_model.applyStagedAgent();
    const QHostAddress target = hostOf(staged);
    // Same address: the socket is kept, and only ready and the start traps are repeated.
    if (target == m_address) {
        agentStarted(); // same address: the agent restarts where it was
        return;
    }
    QString error;
    const int socket = bindSocket(target, m_snmpPort, true, &error, QStringLiteral("the restarted SNMP agent"));
    if (socket < 0) {
        // A real unit would be lost to the station; staying reachable on the old address is more useful.
        emit warning(error + QStringLiteral("; the agent stays on %1").arg(m_address.toString()));
        // Parameter 48 is written back to the address still in force before the agent restarts
        // there.
        m_model.setValueText(48, m_address.toString());
        agentStarted();
        return;
    }
    const QString old = m_address.toString();
    // The old socket closes only after the new one is bound, so a failed bind keeps the old
    // address reachable.
    m_hub.close(m_snmpSocket);
    m_snmpSocket = socket;
    m_address = target;
    emit addressChanged(this, old);
    agentStarted();
}

void Device::moveResponder()
{
    const QHostAddress target = hostOf(m_model.audioAddress());
    // Also does nothing when there is no responder, because of delay port 0.
    if (target == m_audioAddress || m_delaySocket < 0)
        return;
    QString error;
    const int socket = bindSocket(target, m_delayPort, false, &error, QStringLiteral("the delay responder"));
    if (socket < 0) {
        emit warning(error + QStringLiteral("; the delay responder stays on %1").arg(m_audioAddress.toString()));
        return;
    }
    // The hub keeps the running handler alive while the old socket closes.
    m_hub.close(m_delaySocket);
    m_delaySocket = socket;
    m_audioAddress = target;
}

} // namespace devsim
