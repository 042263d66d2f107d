#include "device.h"

#include "trace.h"

#include "platform/hostaddress.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <utility>

namespace devsim {

namespace {

// Values the device holds as text reach sockets through the station's one address reader.
QHostAddress hostOf(const QString &text)
{
    return platform::hostFromDottedQuad(text).value_or(QHostAddress());
}

} // namespace

namespace {

QString bindError(const QString &what, const QHostAddress &address, quint16 port, const QUdpSocket &socket)
{
    return QStringLiteral("cannot bind %1 on %2:%3: %4")
        .arg(what, address.toString())
        .arg(port)
        .arg(socket.errorString());
}

QUdpSocket *bound(QObject *parent, const QHostAddress &address, quint16 port, QString *error, const QString &what)
{
    auto *socket = new QUdpSocket(parent);
    if (!socket->bind(address, port, QAbstractSocket::DontShareAddress)) {
        *error = bindError(what, address, port, *socket);
        delete socket;
        return nullptr;
    }
    return socket;
}

} // namespace

Device::Device(DeviceModel model, quint16 snmpPort, quint16 delayPort, QObject *parent)
    : QObject(parent)
    , m_model(std::move(model))
    , m_snmpPort(snmpPort)
    , m_delayPort(delayPort)
{
}

Device::~Device() = default;

QString Device::start()
{
    m_address = hostOf(m_model.stagedAgentAddress());
    m_audioAddress = hostOf(m_model.audioAddress());
    QString error;
    m_snmpSocket = bound(this, m_address, m_snmpPort, &error, QStringLiteral("the SNMP agent"));
    if (!m_snmpSocket)
        return error;
    m_delaySocket = bound(this, m_audioAddress, m_delayPort, &error, QStringLiteral("the delay responder"));
    if (!m_delaySocket) {
        delete m_snmpSocket;
        m_snmpSocket = nullptr;
        return error;
    }
    connect(m_snmpSocket, &QUdpSocket::readyRead, this, &Device::onSnmpReadable);
    connect(m_delaySocket, &QUdpSocket::readyRead, this, &Device::onDelayReadable);
    agentStarted();
    return {};
}

void Device::agentStarted()
{
    m_agentUptime.start();
    emit ready(this);
    sendTrap(ColdStart, 0, {{35, m_model.valueTag(35), m_model.valueBytes(35)}});
    // A unit coming up with a fault reports it at once, as it would an alarm raised later.
    const Faults &faults = std::as_const(m_model).faults();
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
    const int counter = m_model.role() == Role::Encoder ? fault.encoderCounter : fault.decoderCounter;
    if (counter && m_model.hasParameter(counter))
        bindings.append({counter, m_model.valueTag(counter), m_model.valueBytes(counter)});
    sendTrap(EnterpriseSpecific, on ? fault.onCode : fault.offCode, bindings);
}

void Device::sendTrap(int generic, int specific, const QList<TrapBinding> &bindings)
{
    const QHostAddress destination = hostOf(m_model.valueText(39));
    if (!m_snmpSocket || destination.isNull() || destination == QHostAddress::AnyIPv4)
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
    const auto uptime = static_cast<std::uint32_t>(m_agentUptime.isValid() ? m_agentUptime.elapsed() / 10 : 0);
    const QByteArray datagram = buildV1Trap(community, agentBytes, generic, specific, uptime, bindings);
    trace(QStringLiteral("->"), destination, m_trapPort, datagram, true);
    m_snmpSocket->writeDatagram(datagram, destination, m_trapPort);
    ++m_trapsSent;
}

void Device::trace(const QString &direction, const QHostAddress &peer, quint16 peerPort, const QByteArray &datagram,
                   bool snmp)
{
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
    const auto deliver = [this, snmp, datagram, to, port] {
        QUdpSocket *current = snmp ? m_snmpSocket : m_delaySocket; // may have moved meanwhile
        if (!current)
            return;
        trace(QStringLiteral("->"), to, port, datagram, snmp);
        current->writeDatagram(datagram, to, port);
    };
    if (m_model.faults().delayMs > 0)
        QTimer::singleShot(m_model.faults().delayMs, this, deliver);
    else
        deliver();
}

void Device::onSnmpReadable()
{
    QUdpSocket *socket = m_snmpSocket;
    while (socket && socket->hasPendingDatagrams()) {
        const QNetworkDatagram in = socket->receiveDatagram();
        ++m_snmpRequests;
        trace(QStringLiteral("<-"), in.senderAddress(), quint16(in.senderPort()), in.data(), true);
        if (m_stalled) {
            m_stalledRequests.append(in);
            continue;
        }
        if (const int ms = m_model.stallMsFor(in.data()); ms > 0) {
            m_stalled = true;
            m_stalledRequests.append(in);
            QTimer::singleShot(ms, this, &Device::resumeAfterStall);
            continue;
        }
        handleSnmpRequest(in);
    }
}

void Device::handleSnmpRequest(const QNetworkDatagram &in)
{
    if (m_model.shouldDrop())
        return;
    SnmpEffects effects;
    const auto reply = m_model.handleSnmp(in.data(), &effects);
    if (reply)
        send(*reply, in.senderAddress(), quint16(in.senderPort()), true);
    if (effects.audioMoved)
        moveResponder();
    if (effects.applyAgent)
        QTimer::singleShot(m_restartDelayMs, this, &Device::restartAgent);
}

void Device::resumeAfterStall()
{
    // Handled in arrival order, the stalling set first; none of them stalls the agent again.
    const QList<QNetworkDatagram> waiting = std::exchange(m_stalledRequests, {});
    m_stalled = false;
    for (const QNetworkDatagram &in : waiting)
        handleSnmpRequest(in);
}

void Device::onDelayReadable()
{
    QUdpSocket *socket = m_delaySocket;
    while (socket && socket->hasPendingDatagrams()) {
        const QNetworkDatagram in = socket->receiveDatagram();
        ++m_delayRequests;
        trace(QStringLiteral("<-"), in.senderAddress(), quint16(in.senderPort()), in.data(), false);
        if (m_model.shouldDrop())
            continue;
        if (const auto reply = m_model.handleDelay(in.data()))
            send(*reply, in.senderAddress(), quint16(in.senderPort()), false);
    }
}

void Device::restartAgent()
{
    const QString staged = m_model.applyStagedAgent();
    const QHostAddress target = hostOf(staged);
    if (target == m_address) {
        agentStarted(); // same address: the agent restarts where it was
        return;
    }
    QString error;
    QUdpSocket *socket = bound(this, target, m_snmpPort, &error, QStringLiteral("the restarted SNMP agent"));
    if (!socket) {
        // A real unit would be lost to the station; staying reachable on the old address is more useful.
        emit warning(error + QStringLiteral("; the agent stays on %1").arg(m_address.toString()));
        m_model.setValueText(48, m_address.toString());
        agentStarted();
        return;
    }
    const QString old = m_address.toString();
    delete m_snmpSocket;
    m_snmpSocket = socket;
    m_address = target;
    connect(m_snmpSocket, &QUdpSocket::readyRead, this, &Device::onSnmpReadable);
    emit addressChanged(this, old);
    agentStarted();
}

void Device::moveResponder()
{
    const QHostAddress target = hostOf(m_model.audioAddress());
    if (target == m_audioAddress)
        return;
    QString error;
    QUdpSocket *socket = bound(this, target, m_delayPort, &error, QStringLiteral("the delay responder"));
    if (!socket) {
        emit warning(error + QStringLiteral("; the delay responder stays on %1").arg(m_audioAddress.toString()));
        return;
    }
    // The old socket may be the one whose readyRead handler is running: let it go once that returns.
    m_delaySocket->deleteLater();
    disconnect(m_delaySocket, nullptr, this, nullptr);
    m_delaySocket = socket;
    m_audioAddress = target;
    connect(m_delaySocket, &QUdpSocket::readyRead, this, &Device::onDelayReadable);
}

} // namespace devsim
