/*
 * Builds and parses SNMPv1 messages with one binding and short-form lengths only. encode nests a
 * GetResponse's fields into binding, PDU and message. fieldsOf peels those same layers off a
 * request with the local readTlv and empties the community on any mismatch. answerTo joins the
 * two, so a forged reply echoes the request's community, request id and parameter. integerContent
 * and gauge write minimal unsigned values.
 */
#include "getresponse.h"

namespace {

// The device family's parameter OID: 1.3.6.1.4.1.1507919.1.N.0, BER-encoded without the N.
const QByteArray kOidStem = QByteArray::fromHex("2b06010401dc844f01");

// One TLV at `at`: its tag, and its content; at moves past it. Short-form lengths only, as
// the station writes them.
bool readTlv(const QByteArray &bytes, qsizetype &at, std::uint8_t &tag, QByteArray &content)
{
    // A tag and a length byte must both be present; a length byte of 0x80 or more (long form) is
    // refused rather than read.
    if (at + 2 > bytes.size() || quint8(bytes[at + 1]) >= 0x80)
        return false;
    tag = quint8(bytes[at]);
    const qsizetype length = quint8(bytes[at + 1]);
    if (at + 2 + length > bytes.size())
        return false;
    content = bytes.mid(at + 2, length);
    at += 2 + length;
    return true;
}

} // namespace

QByteArray tlv(std::uint8_t tag, const QByteArray &content)
{
    // Only the short form is written, so content must stay under 0x80 bytes.
    Q_ASSERT(content.size() < 0x80);
    return char(tag) + QByteArray(1, char(content.size())) + content;
}

QByteArray encode(const GetResponse &r)
{
    // The parameter becomes one arc after the stem, followed by arc 0: parameter 15 appends 0F 00.
    const QByteArray oid = kOidStem + char(r.parameter) + char(0);
    const QByteArray binding = tlv(0x30, tlv(0x06, oid) + r.value);
    const QByteArray pdu = tlv(0x02, r.requestId)                             // request-id
                           + tlv(0x02, QByteArray(1, char(r.errorStatus)))    // error-status
                           + tlv(0x02, QByteArray(1, char(r.errorIndex)))     // error-index
                           + tlv(0x30, binding);                              // variable-bindings
    return tlv(0x30, tlv(0x02, QByteArray(1, '\0'))                            // version: SNMPv1
                         + tlv(0x04, r.community)                              // community
                         + tlv(r.pduTag, pdu));
}

GetResponse fieldsOf(const QByteArray &request)
{
    GetResponse fields;
    // Cleared first, so every early return reports failure through an empty community; the other
    // fields keep their struct defaults.
    fields.community.clear();
    std::uint8_t tag = 0;
    QByteArray message, pdu, list, binding, oid;
    qsizetype at = 0;
    if (!readTlv(request, at, tag, message) || tag != 0x30)
        return fields;
    // Each layer is read from the start of its own content, hence at goes back to 0.
    at = 0;
    QByteArray version, community;
    // The version's tag is not checked; the community must be an OCTET STRING.
    if (!readTlv(message, at, tag, version) || !readTlv(message, at, tag, community) || tag != 0x04)
        return fields;
    std::uint8_t pduTag = 0;
    if (!readTlv(message, at, pduTag, pdu))
        return fields;
    at = 0;
    QByteArray id, status, index;
    // The tags of the id, status and index are not checked, and only the first binding is read.
    if (!readTlv(pdu, at, tag, id) || !readTlv(pdu, at, tag, status) || !readTlv(pdu, at, tag, index)
        || !readTlv(pdu, at, tag, list))
        return fields;
    at = 0;
    if (!readTlv(list, at, tag, binding))
        return fields;
    at = 0;
    if (!readTlv(binding, at, tag, oid) || tag != 0x06 || oid.size() != kOidStem.size() + 2)
        return fields;
    fields.community = community;
    fields.requestId = id;
    // The stem bytes are not compared; the parameter is the byte right after them.
    fields.parameter = quint8(oid[kOidStem.size()]);
    // Everything after the OID is the binding's whole value TLV.
    fields.value = binding.mid(at);
    return fields;
}

QByteArray answerTo(const QByteArray &request, const QByteArray &value, std::uint8_t errorStatus)
{
    GetResponse answer = fieldsOf(request);
    answer.value = value;
    answer.errorStatus = errorStatus;
    // A non-zero status points the error index at the only binding.
    answer.errorIndex = errorStatus ? 1 : 0;
    return encode(answer);
}

QByteArray octetString(const QByteArray &bytes)
{
    return tlv(0x04, bytes);
}

QByteArray integerContent(std::uint32_t value)
{
    // BER integers are signed: a leading 1 bit needs a zero byte in front.
    QByteArray content;
    // The do-while writes at least one byte, so 0 gives 00. 200 (C8) has its top bit set and
    // becomes 00 C8, and 0x1234 gives 12 34.
    do {
        content.prepend(char(value & 0xFF));
        value >>= 8;
    } while (value);
    if (quint8(content[0]) & 0x80)
        content.prepend('\0');
    return content;
}

QByteArray gauge(std::uint32_t value)
{
    return tlv(0x42, integerContent(value));
}
