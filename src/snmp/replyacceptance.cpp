#include "snmp/replyacceptance.h"

#include <algorithm>
#include <optional>

namespace snmp {

namespace {

constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kObjectId = 0x06;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kGetResponse = 0xA2;

// 1.3.6.1.4.1.1507919.1 as content bytes; the parameter and the final 0 follow.
constexpr std::uint8_t kDeviceOid[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0xDC, 0x84, 0x4F, 0x01};

using Span = std::span<const std::uint8_t>;

// One element read from the front of a buffer: definite lengths only, short form or long form
// of one to three bytes (a datagram is never longer); multi-byte tags do not occur in SNMPv1.
struct Element
{
    std::uint8_t tag = 0;
    Span content;
};

std::optional<Element> take(Span &rest)
{
    if (rest.size() < 2)
        return std::nullopt;
    const std::uint8_t tag = rest[0];
    if ((tag & 0x1F) == 0x1F)
        return std::nullopt;
    std::size_t length = rest[1];
    std::size_t header = 2;
    if (length >= 0x80) {
        const std::size_t count = length & 0x7F;
        if (count == 0 || count > 3 || rest.size() < 2 + count)
            return std::nullopt; // 0x80 alone is the indefinite form, which SNMP forbids
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | rest[2 + i];
        header += count;
    }
    if (length > rest.size() - header)
        return std::nullopt;
    Element element{tag, rest.subspan(header, length)};
    rest = rest.subspan(header + length);
    return element;
}

std::optional<Span> take(Span &rest, std::uint8_t tag)
{
    const auto element = take(rest);
    if (!element || element->tag != tag)
        return std::nullopt;
    return element->content;
}

// A BER INTEGER of up to eight content bytes, always signed.
std::optional<std::int64_t> integerValue(Span content)
{
    if (content.empty() || content.size() > 8)
        return std::nullopt;
    auto value = std::int64_t(std::int8_t(content[0]));
    for (std::size_t i = 1; i < content.size(); ++i)
        value = std::int64_t(std::uint64_t(value) << 8) | content[i];
    return value;
}

bool namesParameter(Span oid, std::uint8_t parameter)
{
    return parameter < 0x80 && oid.size() == sizeof kDeviceOid + 2
           && std::equal(std::begin(kDeviceOid), std::end(kDeviceOid), oid.begin()) && oid[9] == parameter
           && oid[10] == 0;
}

} // namespace

bool acceptsReply(const AwaitedReply &awaited, std::uint32_t fromAddress, std::uint16_t fromPort, Span datagram)
{
    if (fromAddress != awaited.address || fromPort != awaited.port)
        return false;

    Span rest = datagram;
    const auto message = take(rest, kSequence);
    if (!message)
        return false;
    Span m = *message;
    if (!take(m, kInteger) || !take(m, kOctetString))
        return false; // version and community: any, as long as they are there
    const auto pdu = take(m, kGetResponse);
    if (!pdu)
        return false;

    Span p = *pdu;
    const auto requestId = take(p, kInteger);
    if (!requestId || integerValue(*requestId) != std::int64_t(std::int8_t(awaited.requestId)))
        return false;
    const auto errorStatus = take(p, kInteger);
    const auto errorIndex = errorStatus ? take(p, kInteger) : std::nullopt;
    const auto bindings = errorIndex ? take(p, kSequence) : std::nullopt;
    if (!bindings)
        return false;
    Span b = *bindings;
    const auto binding = take(b, kSequence);
    if (!binding)
        return false;
    Span v = *binding;
    const auto oid = take(v, kObjectId);
    return oid && namesParameter(*oid, awaited.parameter);
}

} // namespace snmp
