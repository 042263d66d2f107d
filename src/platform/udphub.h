#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>

class QSocketNotifier;

namespace platform {

// Many UDP sockets served through one epoll set and one notifier on it. A process with a socket
// per simulated device (thousands) would otherwise have the event loop poll every one of them at
// every turn; here a turn costs only the sockets that have something to read. Linux only, IPv4.
//
// The work per turn is bounded (kReadyPerTurn sockets, kDatagramsPerSocket datagrams each); what
// is left stays in the sockets' buffers and wakes the next turn.
class UdpHub : public QObject
{
public:
    static constexpr int kReadyPerTurn = 256;
    static constexpr int kDatagramsPerSocket = 8;
    static constexpr int kMaxDatagramBytes = 1500;

    using Handler = std::function<void(std::span<const std::uint8_t> datagram, quint32 fromAddress, quint16 fromPort)>;

    explicit UdpHub(QObject *parent = nullptr);
    ~UdpHub() override;

    // Binds ADDRESS:PORT (no address sharing) and hands every datagram to `handler`; the socket,
    // or -1 with the reason in `error` ("address already in use").
    int bind(const QHostAddress &address, quint16 port, Handler handler, QString *error);
    // Closes it; its handler is not called again, also not later in the turn under way.
    void close(int socket);
    bool send(int socket, std::span<const std::uint8_t> datagram, quint32 toAddress, quint16 toPort);
    bool send(int socket, const QByteArray &datagram, const QHostAddress &to, quint16 toPort);
    // Sockets open.
    std::size_t size() const { return m_handlers.size(); }

private:
    void onReady();

    int m_epoll = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::unordered_map<int, Handler> m_handlers;
};

} // namespace platform
