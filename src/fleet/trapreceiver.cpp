#include "fleet/trapreceiver.h"

#include "platform/hostaddress.h"

#include <QUdpSocket>

namespace fleet {

QString bindFailureReason(int socketError, const QString &fallback)
{
    switch (static_cast<QAbstractSocket::SocketError>(socketError)) {
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("permission denied");
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("address already in use");
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("address not available on this computer");
    default:
        return fallback.toLower();
    }
}

TrapReceiver::TrapReceiver(QString databasePath, QObject *parent)
    : QObject(parent)
    , m_senders(std::move(databasePath))
    // One byte more than a trap may have: a datagram that fills it is too big, whatever its tail.
    , m_batches(
          this, [this] { return m_socket; }, snmp::kMaxTrapDatagram + 1, kBatchDatagrams, kBatchMilliseconds,
          [this](std::span<const std::uint8_t> datagram, const QHostAddress &source, quint16 sourcePort) {
              handleDatagram(datagram, source, sourcePort);
          },
          [this](int read) {
              if (read)
                  emit countersChanged();
          })
{
}

TrapReceiver::~TrapReceiver() = default;

bool TrapReceiver::listen(const QString &address, quint16 port)
{
    close();
    m_address = address;
    m_port = port;
    m_failure.clear();
    auto *socket = new QUdpSocket(this);
    const QHostAddress host = platform::hostFromDottedQuad(address).value_or(QHostAddress());
    // Not shared: another program on the port must show as a failure here, not split the traps.
    const bool bound = !host.isNull() && socket->bind(host, port, QAbstractSocket::DontShareAddress);
    if (!bound) {
        const QString reason = host.isNull() ? QStringLiteral("\"%1\" is not an address").arg(address)
                                             : bindFailureReason(socket->error(), socket->errorString());
        delete socket;
        m_failure = QStringLiteral("Traps: cannot listen on %1: %2").arg(port).arg(reason);
        emit listenFailed(m_failure);
        return false;
    }
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
    m_socket = socket;
    connect(m_socket, &QUdpSocket::readyRead, this, [this] { m_batches.onReadyRead(); });
    return true;
}

void TrapReceiver::close()
{
    if (!m_socket)
        return;
    // Closed now, so the port is free for the next listen; deleted later, since this may run from
    // a slot of a trap that the socket is still delivering.
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->close();
    m_socket->deleteLater();
    m_socket = nullptr;
}

QString TrapReceiver::statusText() const
{
    if (!m_failure.isEmpty())
        return m_failure;
    if (!m_socket)
        return QStringLiteral("Traps: off");
    QString text = QStringLiteral("Traps: %1 on %2:%3").arg(m_counters.traps).arg(m_address).arg(m_port);
    if (m_counters.dropped)
        text += QStringLiteral(", %1 dropped").arg(m_counters.dropped);
    return text;
}

void TrapReceiver::handleDatagram(std::span<const std::uint8_t> datagram, const QHostAddress &source,
                                  quint16 sourcePort)
{
    ++m_counters.received;
    const auto result = snmp::decodeTrap(datagram);
    if (!result) {
        ++m_counters.dropped;
        return;
    }
    const snmp::TrapMessage &trap = *result.trap;
    if (trap.pduTag == snmp::BerInformRequest && m_socket) {
        // The sender repeats an inform until it is answered; the answer is no bigger than the inform.
        const auto response = snmp::informResponse(trap);
        m_socket->writeDatagram(reinterpret_cast<const char *>(response.data()), qint64(response.size()), source,
                                sourcePort);
        ++m_counters.informsAcknowledged;
    }
    ++m_counters.traps;
    auto element = m_senders.find(trapSenderAddress(trap, source));
    if (element)
        ++m_perElement[element->mac];
    else
        ++m_counters.unknownSenders;
    emit trapReceived(makeTrapEvent(trap, source, sourcePort, std::move(element), QDateTime::currentDateTimeUtc()));
}

} // namespace fleet
