#pragma once

#include "snmp/berreader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What a device reports on its own: SNMPv1 Trap-PDUs (RFC 1157 section 4.1.6) and SNMPv2c
// notifications, SNMPv2-Trap and InformRequest (RFC 3416 section 4.2.6, 4.2.7), read from one
// datagram into plain values. Nothing in a trap is trusted: the community is carried, never checked.
namespace snmp {

using Oid = std::vector<std::uint32_t>;

struct TrapValue
{
    std::uint8_t tag = BerNull;   // one of the BerTag value tags
    std::int64_t integer = 0;     // INTEGER
    std::uint64_t number = 0;     // Counter32, Gauge32, TimeTicks, Counter64
    std::vector<std::uint8_t> bytes; // OCTET STRING, Opaque, IpAddress (four bytes)
    Oid oid;                      // OBJECT IDENTIFIER

    bool operator==(const TrapValue &) const = default;
};

struct TrapBinding
{
    Oid name;
    TrapValue value;

    bool operator==(const TrapBinding &) const = default;
};

enum class TrapVersion : std::uint8_t { V1 = 0, V2c = 1 };

struct TrapMessage
{
    TrapVersion version = TrapVersion::V1;
    std::uint8_t pduTag = BerTrapV1; // BerTrapV1, BerTrapV2 or BerInformRequest
    std::vector<std::uint8_t> community;

    // SNMPv1 fields; for a notification, the same facts translated as RFC 3584 section 3.2 does, so
    // every trap is shown alike.
    Oid enterprise;
    std::array<std::uint8_t, 4> agentAddress{}; // all zero for a notification
    std::int32_t genericTrap = 0;
    std::int32_t specificTrap = 0;
    std::uint32_t timestamp = 0; // hundredths of a second since the agent started

    // Notifications only.
    std::int32_t requestId = 0;
    std::int32_t errorStatus = 0;
    std::int32_t errorIndex = 0;
    Oid trapOid; // snmpTrapOID.0

    // Every binding as sent; a notification's first two are sysUpTime.0 and snmpTrapOID.0.
    std::vector<TrapBinding> bindings;

    bool operator==(const TrapMessage &) const = default;

    // The bindings the sender added to the trap itself.
    std::span<const TrapBinding> payload() const;
};

// Generic trap numbers (RFC 1157 section 4.1.6).
enum GenericTrap : std::int32_t {
    ColdStart = 0,
    WarmStart = 1,
    LinkDown = 2,
    LinkUp = 3,
    AuthenticationFailure = 4,
    EgpNeighborLoss = 5,
    EnterpriseSpecific = 6,
};

// A datagram larger than this is dropped unread: no trap of a device comes near it, and a bound
// on the bytes is a bound on the work a hostile sender can cause.
inline constexpr std::size_t kMaxTrapDatagram = 8192;
inline constexpr std::size_t kMaxTrapBindings = 128;

enum class TrapError {
    None,
    Malformed,       // see `ber` for what and where
    Oversized,       // the datagram, or its number of bindings, beyond the limits above
    NotSnmp,         // version other than 0 (v1) or 1 (v2c)
    NotATrap,        // a PDU other than a trap or a notification
    NotANotification, // a notification without sysUpTime.0 and snmpTrapOID.0 first
};

struct TrapDecodeResult
{
    std::optional<TrapMessage> trap;
    TrapError error = TrapError::None;
    BerError ber = BerError::None;
    std::size_t offset = 0; // where the fault lies

    explicit operator bool() const { return trap.has_value(); }
};

TrapDecodeResult decodeTrap(std::span<const std::uint8_t> datagram);

// "truncated at byte 17", "not a trap" ...: why a datagram was dropped, for the operator.
std::string trapErrorText(const TrapDecodeResult &result);

// The message as BER, definite short lengths where they fit. An InformRequest is acknowledged with
// its own bindings in a Response-PDU (RFC 3416 section 4.2.7), which `informResponse` builds.
std::vector<std::uint8_t> encodeTrap(const TrapMessage &trap);
std::vector<std::uint8_t> informResponse(const TrapMessage &inform);

// Well-known names a notification carries.
const Oid &sysUpTimeOid();   // 1.3.6.1.2.1.1.3.0
const Oid &snmpTrapOidOid(); // 1.3.6.1.6.3.1.1.4.1.0

} // namespace snmp
