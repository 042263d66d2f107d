/*
 * Encodes a TrapMessage as BER by building each element inside-out: first the content bytes, then
 * tlv puts the tag and length in front of them. encodeTrap lays out a v1 Trap-PDU, or for v2c a
 * notification PDU with the message's own request-id and error fields. informResponse reuses the
 * notification layout under the Response-PDU tag with both error fields set to zero.
 */
#include "snmp/trapmessage.h"

namespace snmp {

namespace {

using Bytes = std::vector<std::uint8_t>;
// The Response-PDU tag used by informResponse.
constexpr std::uint8_t kResponse = 0xA2;

void appendLength(Bytes &out, std::size_t length)
{
    // A length under 128 takes one byte. A longer one is written as 0x80 plus the byte count,
    // followed by the big-endian bytes: 300 gives 82 01 2C.
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    Bytes digits;
    for (; length; length >>= 8)
        digits.insert(digits.begin(), static_cast<std::uint8_t>(length & 0xFF));
    out.push_back(static_cast<std::uint8_t>(0x80 | digits.size()));
    out.insert(out.end(), digits.begin(), digits.end());
}

Bytes tlv(std::uint8_t tag, const Bytes &content)
{
    Bytes out{tag};
    appendLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

void append(Bytes &out, const Bytes &more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// Fewest bytes that still carry the sign: BER integers are always signed.
Bytes signedContent(std::int64_t value)
{
    Bytes out;
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> shift));
    // The value starts as eight big-endian bytes, then leading bytes that only repeat the sign are
    // dropped: 127 gives 7F, 128 gives 00 80, -1 gives FF and -129 gives FF 7F.
    while (out.size() > 1 && ((out[0] == 0x00 && !(out[1] & 0x80)) || (out[0] == 0xFF && (out[1] & 0x80))))
        out.erase(out.begin());
    return out;
}

Bytes unsignedContent(std::uint64_t value)
{
    Bytes out;
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    // The loop keeps at least one byte, so 0 encodes as 00. A leading zero is then added back when
    // the high bit is set, so the value cannot read as negative.
    while (out.size() > 1 && out[0] == 0x00)
        out.erase(out.begin());
    if (out[0] & 0x80)
        out.insert(out.begin(), 0x00); // 0xFFFFFFFF takes five bytes
    return out;
}

void appendSubId(Bytes &out, std::uint64_t subId)
{
    // The value is split into base-128 groups, with the high bit set on every group but the last:
    // 300 gives 82 2C.
    Bytes groups{static_cast<std::uint8_t>(subId & 0x7F)};
    for (subId >>= 7; subId; subId >>= 7)
        groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (subId & 0x7F)));
    append(out, groups);
}

Bytes oidContent(const Oid &oid)
{
    Bytes out;
    const std::uint64_t first = oid.empty() ? 0 : oid[0];
    const std::uint64_t second = oid.size() < 2 ? 0 : oid[1];
    // The first two sub-identifiers share one value, 40 times the first plus the second, so 1.3
    // gives 43. Missing ones count as zero, so an empty OID becomes the single byte 00.
    appendSubId(out, 40 * first + second);
    for (std::size_t i = 2; i < oid.size(); ++i)
        appendSubId(out, oid[i]);
    return out;
}

Bytes valueElement(const TrapValue &value)
{
    switch (value.tag) {
    case BerInteger:
        return tlv(value.tag, signedContent(value.integer));
    case BerOctetString:
    case BerOpaque:
    case BerIpAddress:
        return tlv(value.tag, value.bytes);
    case BerObjectId:
        return tlv(value.tag, oidContent(value.oid));
    case BerCounter32:
    case BerGauge32:
    case BerTimeTicks:
    case BerCounter64:
        return tlv(value.tag, unsignedContent(value.number));
    default:
        // NULL, the exception markers and any other tag are written with empty content.
        return tlv(value.tag, {});
    }
}

Bytes bindingList(const std::vector<TrapBinding> &bindings)
{
    Bytes list;
    for (const TrapBinding &binding : bindings) {
        // Each binding is SEQUENCE { name, value }, and all of them sit inside one outer SEQUENCE.
        Bytes entry = tlv(BerObjectId, oidContent(binding.name));
        append(entry, valueElement(binding.value));
        append(list, tlv(BerSequence, entry));
    }
    return tlv(BerSequence, list);
}

Bytes message(const TrapMessage &trap, std::uint8_t pduTag, const Bytes &pdu)
{
    // The version is written as its enumerator's number, 0 or 1.
    Bytes content = tlv(BerInteger, signedContent(static_cast<std::int64_t>(trap.version)));
    append(content, tlv(BerOctetString, trap.community));
    append(content, tlv(pduTag, pdu));
    return tlv(BerSequence, content);
}

Bytes notificationPdu(const TrapMessage &trap, std::int32_t errorStatus, std::int32_t errorIndex)
{
    Bytes pdu = tlv(BerInteger, signedContent(trap.requestId));
    append(pdu, tlv(BerInteger, signedContent(errorStatus)));
    append(pdu, tlv(BerInteger, signedContent(errorIndex)));
    append(pdu, bindingList(trap.bindings));
    return pdu;
}

} // namespace

std::vector<std::uint8_t> encodeTrap(const TrapMessage &trap)
{
    if (trap.version != TrapVersion::V1)
        return message(trap, trap.pduTag, notificationPdu(trap, trap.errorStatus, trap.errorIndex));
    Bytes pdu = tlv(BerObjectId, oidContent(trap.enterprise));
    append(pdu, tlv(BerIpAddress, Bytes(trap.agentAddress.begin(), trap.agentAddress.end())));
    append(pdu, tlv(BerInteger, signedContent(trap.genericTrap)));
    append(pdu, tlv(BerInteger, signedContent(trap.specificTrap)));
    append(pdu, tlv(BerTimeTicks, unsignedContent(trap.timestamp)));
    append(pdu, bindingList(trap.bindings));
    return message(trap, BerTrapV1, pdu);
}

std::vector<std::uint8_t> informResponse(const TrapMessage &inform)
{
    // The response keeps the inform's version, community, request-id and bindings; only the tag
    // and the two error fields differ.
    return message(inform, kResponse, notificationPdu(inform, 0, 0));
}

} // namespace snmp
