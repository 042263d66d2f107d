#pragma once

#include <cstdint>
#include <span>
#include <string>

// Which datagram answers a request. A station on a shared network receives late answers of other
// devices, datagrams from other ports and forged ones; only the asked device's own answer may end
// a wait, or one device's values end up in another's record. The engine's exchanges and the fleet
// monitor's polls both take their answers by this one rule.
namespace snmp {

// What a request waits for; the address and port are where it was sent.
struct AwaitedReply
{
    std::uint32_t address = 0; // IPv4, host byte order
    std::uint16_t port = 0;
    std::uint8_t requestId = 0; // as sent: one content byte, so 128..255 are negative BER integers
    std::uint8_t parameter = 0;
};

// True when `datagram`, received from `fromAddress`:`fromPort`, is the answer to the request:
// it comes from the address and port asked (devices answer from where they were asked), is one
// well-formed SNMPv1 message with nothing after it, a GetResponse carrying the request id that
// was sent, and its first binding names
// the parameter asked (1.3.6.1.4.1.1507919.1.n.0). The error-status does not matter: an error
// is an answer too. No state, no side effects.
bool acceptsReply(const AwaitedReply &awaited, std::uint32_t fromAddress, std::uint16_t fromPort,
                  std::span<const std::uint8_t> datagram);

// The value text of a reply that `acceptsReply` took, read where the message puts it: a device
// echoes the community it was given, so a community of another length than eight, or long-form
// lengths, move the value from where `Decode_SNMP_Response` looks. Same text for the device's own
// layout; empty for an error reply or a value of no known form.
std::string acceptedReplyText(std::span<const std::uint8_t> datagram);

// The error-status of a reply that `acceptsReply` took: 0 when the device reports no error.
int acceptedReplyErrorStatus(std::span<const std::uint8_t> datagram);

// The name RFC 1157 section 4.1.1 gives an error-status ("badValue"), or "error-status N".
std::string errorStatusName(int status);

} // namespace snmp
