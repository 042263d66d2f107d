/*
 * Sends one ICMP echo request and waits for its answer, over a datagram socket when one opens and
 * a raw socket otherwise. Ping_Host parses the target, builds the request with a fresh identifier
 * and sequence 1, checksums it, sends it and polls until one deadline. Each message it reads goes
 * to matchEchoAnswer, which strips the IP header on a raw socket and recognises our echo or an
 * error that quotes our request. The replaceable operations sit behind a mutex, so a test can swap
 * them while a worker thread copies them.
 */
#include "platform/icmp.h"

#include "platform/dottedquad.h"
#include "platform/timing.h"

#include <QMutex>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>

namespace platform {

namespace {

// sizeof counts the string's terminating null, which is not sent.
constexpr std::size_t kPayloadSize = sizeof(kIcmpEchoPayload) - 1;
// Type, code, checksum, identifier and sequence: 1 + 1 + 2 + 2 + 2 bytes.
constexpr std::size_t kIcmpHeaderSize = 8;

// Owns one descriptor and closes it when destroyed, so every early return in Ping_Host releases
// the socket; copying is deleted to keep a single owner. raw records which kind opened, since the
// messages read from the two kinds are laid out differently.
struct IcmpSocket
{
    int fd = -1;
    bool raw = false;
    IcmpSocket() = default;
    IcmpSocket(const IcmpSocket &) = delete;
    IcmpSocket &operator=(const IcmpSocket &) = delete;
    ~IcmpSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The datagram kind first: it needs no privilege where the administrator allows it, and the
// kernel hands it only the answers to its own requests.
bool openIcmpSocket(IcmpSocket &socket)
{
    socket.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (socket.fd >= 0) {
        socket.raw = false;
        return true;
    }
    // When the raw kind fails too, fd stays negative and the destructor closes nothing.
    socket.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    socket.raw = socket.fd >= 0;
    return socket.raw;
}

// Internet checksum over big-endian 16-bit words: it sums the pairs, pads an odd last byte with a
// zero on its right, folds the carries back in and complements the result.
quint16 checksum(const std::uint8_t *data, std::size_t size)
{
    quint32 sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    if (size % 2)
        sum += quint32(data[size - 1]) << 8;
    // Example: a sum of 0x1FFFE folds to 0xFFFE + 1 = 0xFFFF, whose complement is 0.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// Mixes the process id with a per-call counter, so successive pings from one process carry
// different identifiers. The atomic keeps worker threads from drawing the same count.
quint16 nextIdentifier()
{
    static std::atomic<quint16> counter{0};
    return quint16((::getpid() & 0xFFFF) ^ (counter.fetch_add(1) * 0x9E37u));
}

// Maps a destination-unreachable code to the status table; any code other than the four listed
// counts as host unreachable.
int unreachableStatus(int code)
{
    switch (code) {
    case ICMP_NET_UNREACH:
        return icmpstatus::DestinationNetUnreachable;
    case ICMP_HOST_UNREACH:
        return icmpstatus::DestinationHostUnreachable;
    case ICMP_PROT_UNREACH:
        return icmpstatus::DestinationProtocolUnreachable;
    case ICMP_PORT_UNREACH:
        return icmpstatus::DestinationPortUnreachable;
    default:
        return icmpstatus::DestinationHostUnreachable;
    }
}


// Guards the installed operations; operations() is a function-local static, built on first use.
QMutex g_operationsMutex;
IcmpOperations &operations()
{
    static IcmpOperations current;
    return current;
}

} // namespace

IcmpAnswer matchEchoAnswer(std::span<const std::uint8_t> message, bool raw, quint16 identifier, quint16 sequence)
{
    const std::uint8_t *icmp = message.data();
    std::size_t size = message.size();
    if (raw) { // a raw socket delivers the IP header too
        if (size < 20)
            return {};
        // The header-length field counts 32-bit words: 5 gives 20 bytes, 15 the 60-byte maximum.
        const std::size_t headerSize = std::size_t(icmp[0] & 0x0F) * 4;
        if (headerSize < 20 || size < headerSize)
            return {};
        icmp += headerSize;
        size -= headerSize;
    }
    if (size < kIcmpHeaderSize)
        return {};
    const quint8 type = icmp[0];
    // Identifier and sequence are big-endian on the wire.
    const quint16 id = quint16(icmp[4] << 8 | icmp[5]);
    const quint16 seq = quint16(icmp[6] << 8 | icmp[7]);
    if (type == ICMP_ECHOREPLY) {
        // The datagram kind rewrites the identifier; the kernel already matched it for us.
        if ((raw && id != identifier) || seq != sequence)
            return {};
        // dataSize is whatever follows the ICMP header: 5 when our payload comes back whole.
        return {true, icmpstatus::Success, int(size - kIcmpHeaderSize)};
    }
    // Errors are looked at only on a raw socket; on a datagram socket anything but an echo reply
    // is passed over.
    if (!raw || (type != ICMP_DEST_UNREACH && type != ICMP_TIME_EXCEEDED && type != ICMP_PARAMETERPROB))
        return {};
    // An error quotes the IP header and the first 8 bytes of the request it is about.
    const std::uint8_t *quoted = icmp + kIcmpHeaderSize;
    const std::size_t quotedSize = size - kIcmpHeaderSize;
    // The quoted IP header needs its 20 fixed bytes before its length and its protocol byte at
    // offset 9 can be read.
    if (quotedSize < 20)
        return {};
    const std::size_t headerSize = std::size_t(quoted[0] & 0x0F) * 4;
    // The quote must be of an ICMP packet and must reach the 8 request bytes that hold type,
    // identifier and sequence.
    if (headerSize < 20 || quotedSize < headerSize + kIcmpHeaderSize || quoted[9] != IPPROTO_ICMP)
        return {};
    const std::uint8_t *request = quoted + headerSize;
    if (request[0] != ICMP_ECHO || quint16(request[4] << 8 | request[5]) != identifier
        || quint16(request[6] << 8 | request[7]) != sequence)
        return {};
    if (type == ICMP_DEST_UNREACH)
        return {true, unreachableStatus(icmp[1]), 0};
    // Code 0 is expiry in transit; every other code counts as reassembly expiry.
    if (type == ICMP_TIME_EXCEEDED)
        return {true, icmp[1] == 0 ? icmpstatus::TimeToLiveExpiredTransit : icmpstatus::TimeToLiveExpiredReassembly, 0};
    return {true, icmpstatus::ParameterProblem, 0};
}

// Opens a socket and closes it again at once, only to learn whether either kind is available.
bool Sockets_Startup()
{
    IcmpSocket socket;
    return openIcmpSocket(socket);
}

void Sockets_Cleanup() {}

int Ping_Host(const QString &strAddress, IcmpEchoReply &reply, int timeoutMs)
{
    reply = IcmpEchoReply{};
    const auto target = parseDottedQuad(QStringView(strAddress));
    if (!target || *target == 0 || *target == 0xFFFFFFFFu)
        return reply.status = icmpstatus::Unusable;
    IcmpSocket socket;
    if (!openIcmpSocket(socket))
        return reply.status = icmpstatus::Unusable;
    if (timeoutMs < 0)
        timeoutMs = scaledInterval(kIcmpEchoTimeoutMs);

    const quint16 identifier = nextIdentifier();
    const quint16 sequence = 1;
    // Zero-initialised, so the code and checksum fields are 0 while the checksum is computed.
    std::array<std::uint8_t, kIcmpHeaderSize + kPayloadSize> request{};
    request[0] = ICMP_ECHO;
    request[4] = std::uint8_t(identifier >> 8);
    request[5] = std::uint8_t(identifier);
    request[6] = std::uint8_t(sequence >> 8);
    request[7] = std::uint8_t(sequence);
    std::memcpy(request.data() + kIcmpHeaderSize, kIcmpEchoPayload, kPayloadSize);
    // The checksum covers header and payload, 13 bytes, so the odd last byte is padded.
    const quint16 sum = checksum(request.data(), request.size());
    request[2] = std::uint8_t(sum >> 8);
    request[3] = std::uint8_t(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    // parseDottedQuad yields host order; the socket address wants network order.
    to.sin_addr.s_addr = htonl(*target);
    using Clock = std::chrono::steady_clock;
    const auto sentAt = Clock::now();
    // One deadline for the whole wait, so messages that are not ours do not lengthen it.
    const auto deadline = sentAt + std::chrono::milliseconds(timeoutMs);
    if (::sendto(socket.fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to)
        != ssize_t(request.size()))
        return reply.status = icmpstatus::GeneralFailure;

    // Room for an IP header with options, the ICMP header and 250 bytes of echoed data.
    std::array<std::uint8_t, 60 + kIcmpHeaderSize + 250> buffer{};
    for (;;) {
        // The remaining time is worked out afresh on each pass, and poll is given only that.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return reply.status = icmpstatus::RequestTimedOut;
        pollfd pfd{socket.fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(left));
        // A signal that interrupts poll just leads to a retry with the smaller remainder.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return reply.status = ready == 0 ? icmpstatus::RequestTimedOut : icmpstatus::GeneralFailure;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = ::recvfrom(socket.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from),
                                       &fromSize);
        // EAGAIN after poll reported the socket readable is taken as a spurious wakeup and the
        // wait goes on.
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return reply.status = icmpstatus::GeneralFailure;
        }
        const IcmpAnswer verdict = matchEchoAnswer({buffer.data(), std::size_t(got)}, socket.raw, identifier, sequence);
        if (!verdict.ours)
            continue;
        // An echo answered by another host than the one asked is not our answer.
        if (verdict.status == icmpstatus::Success && ntohl(from.sin_addr.s_addr) != *target)
            continue;
        // The sender of the answer: the target on success, or the host or router that sent the
        // error.
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        reply.address = QString::fromLatin1(text);
        // Measured from just before sendto, in whole milliseconds.
        reply.roundTripTime =
            quint32(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sentAt).count());
        reply.dataSize = verdict.dataSize;
        return reply.status = verdict.status;
    }
}

// Texts for every code of the status table, including codes this module never returns; any
// unlisted code, -1 among them, reads "Unknown Response".
QString Ping_Status_Text(int status)
{
    switch (status) {
    case 0: return QStringLiteral("Success!");
    case 11001: return QStringLiteral("Buffer Too Small");
    case 11002: return QStringLiteral("Destination Net Unreachable");
    case 11003: return QStringLiteral("Destination Host Unreachable");
    case 11004: return QStringLiteral("Destination Protocol Unreachable");
    case 11005: return QStringLiteral("Destination Port Unreachable");
    case 11006: return QStringLiteral("No Resources");
    case 11007: return QStringLiteral("Bad Option");
    case 11008: return QStringLiteral("Hardware Error");
    case 11009: return QStringLiteral("Packet Too Big");
    case 11010: return QStringLiteral("Request Timed Out");
    case 11011: return QStringLiteral("Bad Request");
    case 11012: return QStringLiteral("Bad Route");
    case 11013: return QStringLiteral("TimeToLive Expired Transit");
    case 11014: return QStringLiteral("TimeToLive Expired Reassembly");
    case 11015: return QStringLiteral("Parameter Problem");
    case 11016: return QStringLiteral("Source Quench");
    case 11017: return QStringLiteral("Option Too Big");
    case 11018: return QStringLiteral("Bad Destination");
    case 11032: return QStringLiteral("Negotiating IPSEC");
    case 11050: return QStringLiteral("General Failure");
    default: return QStringLiteral("Unknown Response");
    }
}

// The swap happens under the mutex, so a concurrent icmpOperations copy sees either the old set or
// the new one, never one half moved.
IcmpOperations setIcmpOperations(IcmpOperations next)
{
    QMutexLocker lock(&g_operationsMutex);
    IcmpOperations previous = std::move(operations());
    operations() = std::move(next);
    return previous;
}

// Returns a copy, so the caller runs the functions outside the lock, on a worker thread for
// instance.
IcmpOperations icmpOperations()
{
    QMutexLocker lock(&g_operationsMutex);
    return operations();
}

} // namespace platform
