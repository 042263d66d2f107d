#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <span>

// Module ICMP: one echo request to a device and the texts of the echo status codes.
// On Linux the echo goes through an unprivileged ICMP datagram socket where
// net.ipv4.ping_group_range admits the user, else through a raw socket where the process has
// CAP_NET_RAW; with neither, Sockets_Startup fails and the station shows "No sockets!".
namespace platform {

// Status codes of an echo, as the station's status table numbers them.
namespace icmpstatus {
inline constexpr int Success = 0;
inline constexpr int DestinationNetUnreachable = 11002;
inline constexpr int DestinationHostUnreachable = 11003;
inline constexpr int DestinationProtocolUnreachable = 11004;
inline constexpr int DestinationPortUnreachable = 11005;
inline constexpr int RequestTimedOut = 11010;
inline constexpr int TimeToLiveExpiredTransit = 11013;
inline constexpr int TimeToLiveExpiredReassembly = 11014;
inline constexpr int ParameterProblem = 11015;
inline constexpr int GeneralFailure = 11050;
inline constexpr int Unusable = -1; // address does not parse, or no ICMP socket
} // namespace icmpstatus

inline constexpr int kIcmpEchoTimeoutMs = 3000;
inline constexpr char kIcmpEchoPayload[] = "hello"; // sent without its terminator: 5 bytes

struct IcmpEchoReply
{
    QString address;          // who answered
    int status = icmpstatus::Unusable;
    quint32 roundTripTime = 0; // milliseconds
    int dataSize = 0;          // bytes of payload echoed
};

// True when an ICMP socket of either kind can be opened.
bool Sockets_Startup();
// Linux has no socket library to release: each echo closes its own socket. Kept so callers pair
// every start-up with a clean-up as the station's ping does.
void Sockets_Cleanup();

// One echo request with the 5-byte payload, blocking until the answer or the timeout
// (scaledInterval(kIcmpEchoTimeoutMs) when timeoutMs < 0). Returns the status and fills reply;
// -1 when the text is not a dotted quad, is 0.0.0.0 or 255.255.255.255, or no socket opens.
// Safe to call from a worker thread.
int Ping_Host(const QString &strAddress, IcmpEchoReply &reply, int timeoutMs = -1);

QString Ping_Status_Text(int status);

// What one message read from the echo socket says about the request (identifier, sequence):
// its echo, an error about it (unreachable, time exceeded, parameter problem), or nothing of
// ours. A raw socket delivers the IP header too and every ICMP message of the host, our own
// request included on loopback; a datagram socket only the ICMP part, with its own identifier.
struct IcmpAnswer
{
    bool ours = false;
    int status = icmpstatus::Success;
    int dataSize = 0; // echoed payload bytes
};
IcmpAnswer matchEchoAnswer(std::span<const std::uint8_t> message, bool raw, quint16 identifier, quint16 sequence);

// The operations the station's ping uses. Tests install fakes so nothing leaves the machine;
// the functions are copied at each ping and the echo may run on a worker thread.
struct IcmpOperations
{
    std::function<bool()> startup = Sockets_Startup;
    // (address, reply, timeout in ms): the caller scales the timeout on its own thread.
    std::function<int(const QString &, IcmpEchoReply &, int)> pingHost = [](const QString &address,
                                                                             IcmpEchoReply &reply, int timeoutMs) {
        return Ping_Host(address, reply, timeoutMs);
    };
    std::function<void()> cleanup = Sockets_Cleanup;
};

// Returns the operations that were installed before, so a test can restore them.
IcmpOperations setIcmpOperations(IcmpOperations operations);
IcmpOperations icmpOperations();

} // namespace platform
