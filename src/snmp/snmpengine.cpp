#include "snmp/snmpengine.h"

#include "platform/timing.h"

#include <QEventLoop>

#include <algorithm>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

namespace snmp {

namespace {

// One byte per character: text that one byte cannot carry is not sent at all.
std::optional<std::string> toLatin1(const QString &text)
{
    for (QChar ch : text) {
        if (ch.unicode() > 0xFF)
            return std::nullopt;
    }
    return text.toLatin1().toStdString();
}

std::span<const std::uint8_t> asBytes(const QByteArray &data)
{
    return {reinterpret_cast<const std::uint8_t *>(data.constData()), static_cast<std::size_t>(data.size())};
}

} // namespace

SnmpEngine::SnmpEngine(QObject *parent)
    : QObject(parent)
    , m_sckUDP(new QUdpSocket(this))
    , m_timerSNMPTimeout(new QTimer(this))
{
    m_sckUDP->setObjectName(QStringLiteral("sckUDP"));
    m_timerSNMPTimeout->setObjectName(QStringLiteral("timerSNMPTimeout"));
    m_timerSNMPTimeout->setSingleShot(true);
    connect(m_sckUDP, &QUdpSocket::readyRead, this, &SnmpEngine::onReadyRead);
    connect(m_timerSNMPTimeout, &QTimer::timeout, this, &SnmpEngine::onTimeout);
}

SnmpEngine::~SnmpEngine() = default;

QString SnmpEngine::GetSNMP(const QString &strHostIP, const QString &strCommunity, quint8 byteOID)
{
    const auto community = toLatin1(strCommunity);
    if (!community)
        return {};
    return exchange(strHostIP, buildGetRequest(*community, byteOID, m_requestIds.peek()), byteOID);
}

QString SnmpEngine::SetSNMP(const QString &strHostIP, const QString &strCommunity, quint8 byteOID,
                            quint8 byteValueType, const QString &varValue)
{
    const auto community = toLatin1(strCommunity);
    const auto value = toLatin1(varValue);
    if (!community || !value)
        return {};
    return exchange(strHostIP, buildSetRequest(*community, byteOID, byteValueType, *value, m_requestIds.peek()),
                    byteOID);
}

bool SnmpEngine::isSocketOpen() const
{
    return m_sckUDP->state() == QAbstractSocket::BoundState;
}

bool SnmpEngine::ensureBound()
{
    if (isSocketOpen())
        return true; // still open after a timeout: keeps its earlier binding
    const QHostAddress local = m_localAddress.trimmed() == QLatin1String("0.0.0.0")
                                   ? QHostAddress(QHostAddress::AnyIPv4)
                                   : QHostAddress(m_localAddress.trimmed());
    if (local.isNull() || local.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    if (!m_sckUDP->bind(local, m_localPort, QAbstractSocket::DontShareAddress))
        return false;
    ++m_bindCount;
    return true;
}

QString SnmpEngine::exchange(const QString &strHostIP, const std::optional<Bytes> &request, quint8 byteOID)
{
    // One exchange at a time: a call made from an event handled during a wait is refused.
    if (m_waiting || !request)
        return {};
    m_lastOutcome = Outcome::NotSent;
    const QHostAddress host(strHostIP.trimmed());
    if (host.isNull() || host.protocol() != QAbstractSocket::IPv4Protocol)
        return {};
    m_requestIds.next();

    if (!ensureBound()) {
        m_lastOutcome = Outcome::PortUnusable;
        return {};
    }
    m_replyBuffer.clear();
    const QByteArray datagram(reinterpret_cast<const char *>(request->data()), qsizetype(request->size()));
    if (m_sckUDP->writeDatagram(datagram, host, m_devicePort) != datagram.size())
        return {};

    m_awaitedParameter = byteOID;
    m_waiting = true;
    m_timerSNMPTimeout->start(std::max(kShortestTimeoutMs, platform::scaledInterval(kTimeoutMs)));
    QEventLoop loop;
    const auto quitWhenDone = [&loop, this] {
        if (!m_waiting)
            loop.quit();
    };
    const auto arrival = connect(this, &SnmpEngine::datagramArrived, &loop, quitWhenDone, Qt::QueuedConnection);
    const auto timeout = connect(m_timerSNMPTimeout, &QTimer::timeout, &loop, quitWhenDone, Qt::QueuedConnection);
    if (m_waiting)
        loop.exec();
    disconnect(arrival);
    disconnect(timeout);
    m_waiting = false;

    m_lastOutcome = m_replyBuffer.isEmpty() ? Outcome::NoReply : Outcome::Answered;
    if (m_replyBuffer.isEmpty())
        return {};
    return QString::fromLatin1(Decode_SNMP_Response(asBytes(m_replyBuffer)));
}

void SnmpEngine::onReadyRead()
{
    while (m_sckUDP->hasPendingDatagrams()) {
        const QByteArray datagram = m_sckUDP->receiveDatagram().data();
        if (!m_waiting) {
            // A late reply to an exchange that timed out: read, dropped, and the socket closed.
            emit datagramArrived(datagram, false);
            m_sckUDP->close();
            return;
        }
        // Only a reply about the parameter asked for ends the wait; a late answer to an earlier
        // exchange or a stray datagram is dropped and the wait goes on.
        const auto parameter = replyParameter(asBytes(datagram));
        if (!parameter || *parameter != m_awaitedParameter) {
            emit datagramArrived(datagram, false);
            continue;
        }
        m_replyBuffer = datagram;
        m_timerSNMPTimeout->stop();
        m_waiting = false;
        m_sckUDP->close();
        emit datagramArrived(datagram, true);
        return;
    }
}

void SnmpEngine::onTimeout()
{
    m_waiting = false;
    m_timerSNMPTimeout->stop();
}

} // namespace snmp
