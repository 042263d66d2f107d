#include "fleet/datagrambatches.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUdpSocket>

namespace fleet {

DatagramBatches::DatagramBatches(QObject *owner, std::function<QUdpSocket *()> socket, std::size_t bufferBytes,
                                 int maxDatagrams, int maxMilliseconds, Handler handle,
                                 std::function<void(int)> batchDone)
    : m_owner(owner)
    , m_socket(std::move(socket))
    , m_buffer(bufferBytes)
    , m_maxDatagrams(maxDatagrams)
    , m_maxMilliseconds(maxMilliseconds)
    , m_handle(std::move(handle))
    , m_batchDone(std::move(batchDone))
{
}

void DatagramBatches::onReadyRead()
{
    if (!m_continuationQueued)
        readBatch();
}

void DatagramBatches::readBatch()
{
    m_continuationQueued = false;
    QElapsedTimer clock;
    clock.start();
    int read = 0;
    // Read until a read finds nothing rather than asking hasPendingDatagrams() first: a wake-up
    // with nothing to read (it happens under load) must still end in a read, or the socket is
    // never watched again and datagrams pile up unread.
    while (QUdpSocket *socket = m_socket()) {
        if (read == m_maxDatagrams || clock.elapsed() >= m_maxMilliseconds) {
            m_continuationQueued = true;
            QTimer::singleShot(0, m_owner, [this] { readBatch(); });
            break;
        }
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 size = socket->readDatagram(reinterpret_cast<char *>(m_buffer.data()), qint64(m_buffer.size()),
                                                 &sender, &senderPort);
        if (size < 0)
            break;
        ++read;
        m_handle(std::span<const std::uint8_t>(m_buffer.data(), std::size_t(size)), sender, senderPort);
    }
    if (m_batchDone)
        m_batchDone(read);
}

} // namespace fleet
