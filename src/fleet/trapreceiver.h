#pragma once

#include "fleet/datagrambatches.h"
#include "fleet/trapevent.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <array>
#include <vector>

class QUdpSocket;

namespace fleet {

// Listens for traps on one UDP address and port, decodes each datagram, names its element and
// reports it. Datagrams that are not traps are dropped and counted. The work done per event-loop
// turn is bounded, so a flood delays the window by one batch at most; the rest waits in the
// socket's buffer for the next turn.
class TrapReceiver : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 162;
    // Per event-loop turn: at most this many datagrams, and no more once this much time has passed.
    static constexpr int kBatchDatagrams = 256;
    static constexpr int kBatchMilliseconds = 5;
    // Room in the kernel for bursts that arrive while the window is busy elsewhere.
    static constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

    struct Counters
    {
        quint64 received = 0;       // datagrams read from the socket
        quint64 traps = 0;          // decoded and reported
        quint64 dropped = 0;        // not a trap: malformed, oversized, another PDU
        quint64 unknownSenders = 0; // traps reported with no element
        quint64 informsAcknowledged = 0;
    };

    explicit TrapReceiver(QString databasePath = {}, QObject *parent = nullptr);
    ~TrapReceiver() override;

    void setDatabasePath(const QString &path) { m_senders.setDatabasePath(path); }

    // Binds ADDRESS:PORT ("0.0.0.0" for every address), closing any earlier socket. On failure
    // the reason is kept and `listenFailed` is emitted once for this attempt; nothing retries.
    bool listen(const QString &address, quint16 port);
    void close();
    bool isListening() const { return m_socket != nullptr; }
    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    // "Traps: cannot listen on 162: permission denied"; empty while listening or before any try.
    QString failure() const { return m_failure; }
    // What the operator reads in the status bar: where it listens and what it counted, or why not.
    QString statusText() const;

    const Counters &counters() const { return m_counters; }
    // Traps reported for the element with this MAC (colon form) so far.
    quint64 trapsFor(const QString &mac) const { return m_perElement.value(mac); }
    const QHash<QString, quint64> &trapsPerElement() const { return m_perElement; }

    // Decodes and reports one datagram as if it had arrived (the socket path and tests).
    void handleDatagram(std::span<const std::uint8_t> datagram, const QHostAddress &source, quint16 sourcePort);

signals:
    void trapReceived(const fleet::TrapEvent &event);
    void listenFailed(const QString &message);
    // After every batch that changed a counter.
    void countersChanged();

private:
    TrapSenderIndex m_senders;
    QUdpSocket *m_socket = nullptr;
    QString m_address;
    quint16 m_port = kDefaultPort;
    QString m_failure;
    Counters m_counters;
    QHash<QString, quint64> m_perElement;
    DatagramBatches m_batches;
};

// The reason a bind failed, as the operator reads it: "permission denied", "address already in use".
QString bindFailureReason(int socketError, const QString &fallback);

} // namespace fleet
