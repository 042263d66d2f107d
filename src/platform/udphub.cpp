/*
 * Serves many non-blocking IPv4 UDP sockets from one epoll set watched by a single
 * QSocketNotifier. bind() creates a socket, adds it to the set and records its handler keyed by
 * descriptor. onReady() runs when the set is readable, polls it without waiting and passes each
 * datagram to its socket's handler. The handler map is the only record of open sockets, so close()
 * and the destructor close exactly what it holds.
 */
#include "platform/udphub.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

QString errnoText(int error)
{
    // "Address already in use" -> "address already in use", as the other bind failures read.
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

} // namespace

UdpHub::UdpHub(QObject *parent)
    : QObject(parent)
    , m_epoll(::epoll_create1(EPOLL_CLOEXEC))
{
    if (m_epoll < 0)
        return;
    m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdpHub::onReady);
}

UdpHub::~UdpHub()
{
    for (const auto &entry : m_handlers)
        ::close(entry.first);
    delete m_notifier;
    if (m_epoll >= 0)
        ::close(m_epoll);
}

int UdpHub::bind(const QHostAddress &address, quint16 port, Handler handler, QString *error)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    // Both failures write through `error`, so the caller must pass a non-null pointer.
    if (m_epoll < 0 || !isV4) {
        *error = m_epoll < 0 ? QStringLiteral("no epoll set") : QStringLiteral("not an IPv4 address");
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errnoText(errno);
        return -1;
    }
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(v4);
    at.sin_port = htons(port);
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.fd = fd;
    // On either failure the descriptor is closed before returning, so the map never holds a socket
    // that the set does not watch.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0
        || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &watch) != 0) {
        *error = errnoText(errno);
        ::close(fd);
        return -1;
    }
    m_handlers[fd] = std::move(handler);
    return fd;
}

void UdpHub::close(int socket)
{
    // Unknown or already-closed sockets are ignored. Erasing first also makes onReady's per-read
    // lookup stop reading this socket.
    if (m_handlers.erase(socket) == 0)
        return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, socket, nullptr);
    ::close(socket);
}

bool UdpHub::send(int socket, std::span<const std::uint8_t> datagram, quint32 toAddress, quint16 toPort)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(toAddress);
    to.sin_port = htons(toPort);
    // A partial or failed send returns false. Because the socket is non-blocking, a full send
    // buffer makes the send fail instead of wait.
    return ::sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to)
           == ssize_t(datagram.size());
}

bool UdpHub::send(int socket, const QByteArray &datagram, const QHostAddress &to, quint16 toPort)
{
    bool isV4 = false;
    const quint32 v4 = to.toIPv4Address(&isV4);
    return isV4
           && send(socket, std::span(reinterpret_cast<const std::uint8_t *>(datagram.constData()), std::size_t(datagram.size())),
                   v4, toPort);
}

void UdpHub::onReady()
{
    epoll_event ready[kReadyPerTurn];
    // The timeout is 0 because the notifier has already reported the set readable, so this call
    // only collects ready sockets (at most kReadyPerTurn) and never blocks. An error of -1 runs no
    // iterations.
    const int count = ::epoll_wait(m_epoll, ready, kReadyPerTurn, 0);
    // The buffer is one byte larger than the limit, so a datagram longer than 1500 bytes arrives
    // as 1501 bytes and the handler can tell it was oversized.
    std::uint8_t buffer[kMaxDatagramBytes + 1];
    for (int i = 0; i < count; ++i) {
        const int fd = ready[i].data.fd;
        for (int n = 0; n < kDatagramsPerSocket; ++n) {
            // Looked up before every read: a handler may close its socket, or another one.
            const auto handler = m_handlers.find(fd);
            if (handler == m_handlers.end())
                break;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t size = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            // A negative size, as when the socket has been drained, ends this socket's share of
            // the turn.
            if (size < 0)
                break;
            // A copy: the handler may close the socket and so destroy the function it runs.
            const Handler handle = handler->second;
            // Address and port are passed in host byte order, the same order the first send()
            // takes them in.
            handle(std::span<const std::uint8_t>(buffer, std::size_t(size)), ntohl(from.sin_addr.s_addr),
                   ntohs(from.sin_port));
        }
    }
}

} // namespace platform
