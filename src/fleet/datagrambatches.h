#pragma once

#include <QHostAddress>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class QObject;
class QUdpSocket;

namespace fleet {

// Reads a UDP socket in bounded batches: a flood delays the window by one batch at most, and the
// rest waits in the socket's buffer for the next turn of the event loop.
class DatagramBatches
{
public:
    using Handler = std::function<void(std::span<const std::uint8_t> datagram, const QHostAddress &sender,
                                       quint16 senderPort)>;

    // `owner` runs the queued continuation and bounds its life; `socket` is asked before every read,
    // since handling a datagram may close it. A datagram that fills `bufferBytes` is handed over
    // cut to that size: owners that need to tell it from a whole one make the buffer a byte larger
    // than the largest datagram they accept.
    DatagramBatches(QObject *owner, std::function<QUdpSocket *()> socket, std::size_t bufferBytes, int maxDatagrams,
                    int maxMilliseconds, Handler handle, std::function<void(int read)> batchDone = {});

    // For the socket's readyRead. While a batch is queued the wake-up is left unanswered: the
    // socket then stays quiet until that batch reads, so a flood cannot crowd out the window's
    // own events.
    void onReadyRead();
    // Reads one batch now.
    void readBatch();

private:
    QObject *m_owner;
    std::function<QUdpSocket *()> m_socket;
    std::vector<std::uint8_t> m_buffer;
    int m_maxDatagrams;
    int m_maxMilliseconds;
    Handler m_handle;
    std::function<void(int)> m_batchDone;
    bool m_continuationQueued = false;
};

} // namespace fleet
