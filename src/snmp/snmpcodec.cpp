/*
 * Builds SNMPv1 GetRequest and SetRequest datagrams for one binding under the device prefix, and
 * turns reply values back into text. encodeValue turns operator text into value bytes, chosen by
 * value type and, for text, by parameter. buildRequest wraps those bytes, computing every length
 * from the community and value sizes. Decode_SNMP_Response reads a reply at fixed offsets and
 * passes the value to valueText, which reply acceptance also calls for values it finds by parsing.
 */
#include "snmp/snmpcodec.h"

#include "platform/dottedquad.h"
#include "snmp/parameters.h"

#include <charconv>

namespace snmp {

namespace {

using namespace catalogue;
// A device name always goes out as exactly 16 bytes padded with spaces; a longer name goes out as
// an empty value.
constexpr std::size_t kNameSize = 16;
// Communities are padded with '!' to 8 bytes, the community length the header's fixed reply
// offsets are computed for.
constexpr std::size_t kCommunitySize = 8;

// 1.3.6.1.4.1.1507919.1 — 1507919 is DC 84 4F in base-128 with continuation bits.
constexpr std::uint8_t kOidPrefix[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0xDC, 0x84, 0x4F, 0x01};

// Each char becomes one byte with no conversion, so the text must already be one byte per
// character.
void appendText(Bytes &out, std::string_view text)
{
    for (char ch : text)
        out.push_back(static_cast<std::uint8_t>(ch));
}

// For example, "Studio" with size 16 gives its six letters and ten spaces. Too-long text still
// returns an engaged value, so the request is built and sent rather than refused.
Bytes padded(std::string_view text, std::size_t size, char pad)
{
    if (text.size() > size)
        return {}; // the device gets a zero-length value and its echo tells the caller it failed
    Bytes out;
    appendText(out, text);
    out.resize(size, static_cast<std::uint8_t>(pad));
    return out;
}

// A whole decimal number with optional blanks around it; no sign, no fraction.
std::optional<unsigned long> parseWholeNumber(std::string_view text)
{
    // Trimming lets " 42 " parse. from_chars on an unsigned type still rejects a leading '+' or
    // '-' and any blank inside the number.
    const std::string trimmed = trimSpaces(text);
    if (trimmed.empty())
        return std::nullopt;
    unsigned long value = 0;
    const auto *end = trimmed.data() + trimmed.size();
    auto [ptr, ec] = std::from_chars(trimmed.data(), end, value);
    // ptr != end rejects trailing text such as "12a", and the error code catches numbers beyond
    // unsigned long.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<Bytes> encodeIpAddress(std::string_view text)
{
    const auto address = platform::parseDottedQuad(text);
    if (!address)
        return std::nullopt;
    return Bytes{std::uint8_t(*address >> 24), std::uint8_t(*address >> 16), std::uint8_t(*address >> 8),
                 std::uint8_t(*address)};
}

// After the top length there are 35 fixed bytes: version 3, community header 2, PDU header 2,
// three integers 9, two sequence headers 4, OID 13 and value header 2. With an 8-byte community
// and a 1-byte value, the top length is 44 and the datagram is 46 bytes.
std::optional<Bytes> buildRequest(std::uint8_t pduTag, std::string_view community, std::uint8_t parameter,
                                  std::uint8_t valueTag, const Bytes &value, std::uint8_t requestId)
{
    const std::string trimmedCommunity = trimSpaces(community);
    const std::size_t c = trimmedCommunity.size();
    const std::size_t v = value.size();
    // The 92 cap keeps 35 + c + v at most 127, the largest short-form length byte. A parameter of
    // at most 127 stays a single base-128 sub-identifier.
    if (parameter > kMaxParameterNumber || c + v > kMaxCommunityPlusValue)
        return std::nullopt;

    Bytes out;
    out.reserve(37 + c + v);
    out.insert(out.end(), {0x30, static_cast<std::uint8_t>(35 + c + v), 0x02, 0x01, 0x00, 0x04, static_cast<std::uint8_t>(c)});
    appendText(out, trimmedCommunity);
    out.insert(out.end(), {pduTag, static_cast<std::uint8_t>(28 + v),
                           0x02, 0x01, requestId,   // request-id
                           0x02, 0x01, 0x00,        // error-status
                           0x02, 0x01, 0x00,        // error-index
                           0x30, static_cast<std::uint8_t>(17 + v), // variable-bindings
                           0x30, static_cast<std::uint8_t>(15 + v), // the one VarBind
                           0x06, 0x0B});
    // The OID content is the 9 prefix bytes plus the parameter and a trailing 0, which makes the
    // 11 bytes that 0x0B declares.
    out.insert(out.end(), std::begin(kOidPrefix), std::end(kOidPrefix));
    // For a GetRequest, valueTag is 0x05 and v is 0, so the binding carries the NULL placeholder
    // 05 00.
    out.insert(out.end(), {parameter, 0x00, valueTag, static_cast<std::uint8_t>(v)});
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

std::string decimal(long long value) { return std::to_string(value); }

} // namespace

// Uses peek's wrap rule, so ids run 1..250 and then 1 again; 0 is only the starting state, never
// an id handed out.
std::uint8_t RequestIdCounter::next()
{
    m_value = peek();
    return m_value;
}

// Only the space character is trimmed; tabs stay. Empty or all-space text gives an empty string.
std::string trimSpaces(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::optional<Bytes> encodeValue(std::uint8_t parameter, std::uint8_t valueType, std::string_view value)
{
    switch (valueType) {
    case TypeText: {
        const std::string text = trimSpaces(value);
        if (parameter == DeviceName)
            return padded(text, kNameSize, ' ');
        if (parameter == ReadCommunity || parameter == WriteCommunity)
            return padded(text, kCommunitySize, '!');
        Bytes out;
        appendText(out, text);
        return out;
    }
    case TypeIpAddress:
        return encodeIpAddress(value);
    case TypeUnsigned: {
        // parseWholeNumber refuses signs and fractions, so "-1" gives nothing, while "256" parses
        // and is sent empty below.
        const auto number = parseWholeNumber(value);
        if (!number)
            return std::nullopt;
        if (*number > 255)
            return Bytes{}; // sent empty; the device's echo differs and the caller reports it
        return Bytes{static_cast<std::uint8_t>(*number)};
    }
    default:
        // Under any other tag an empty value is not what was asked, and for most tags not even an
        // element a BER reader takes (an empty INTEGER, a tag that announces more tag bytes).
        return std::nullopt;
    }
}

// 0xA0 is the GetRequest PDU tag; a Get carries an empty NULL value.
std::optional<Bytes> buildGetRequest(std::string_view community, std::uint8_t parameter, std::uint8_t requestId)
{
    return buildRequest(0xA0, community, parameter, 0x05, {}, requestId);
}

std::optional<Bytes> buildSetRequest(std::string_view community, std::uint8_t parameter, std::uint8_t valueType,
                                     std::string_view value, std::uint8_t requestId)
{
    // A value that cannot be encoded stops the request before any bytes are assembled.
    const auto encoded = encodeValue(parameter, valueType, value);
    if (!encoded)
        return std::nullopt;
    return buildRequest(0xA3, community, parameter, valueType, *encoded, requestId);
}

std::optional<std::uint8_t> replyParameter(std::span<const std::uint8_t> reply)
{
    // The offset assumes an 8-byte community in the reply; a shorter datagram gives nothing rather
    // than reading past its end.
    if (reply.size() <= kOffsetParameter)
        return std::nullopt;
    return reply[kOffsetParameter];
}

std::string Decode_SNMP_Response(std::span<const std::uint8_t> reply)
{
    // With an 8-byte community, the community fills bytes 7..14. Byte 22 is the error-status
    // content byte, 32..40 the OID prefix, 41 the parameter, 43 the value tag and 44 its length.
    // Any non-zero error-status gives empty.
    if (reply.size() <= kOffsetValueLength || reply[kOffsetErrorStatus] != 0)
        return {};
    const std::uint8_t tag = reply[kOffsetValueTag];
    const std::size_t length = reply[kOffsetValueLength];
    if (kOffsetValue + length > reply.size())
        return {}; // the declared value runs past the datagram
    return valueText(reply[kOffsetParameter], tag, reply.subspan(kOffsetValue, length));
}

std::string valueText(std::uint8_t parameter, std::uint8_t tag, std::span<const std::uint8_t> value)
{
    const std::size_t length = value.size();
    // Tag 0x04 is OCTET STRING, 0x40 IpAddress and 0x42 Gauge; any other tag gives empty text.
    switch (tag) {
    case 0x04: {
        // A 6-byte MAC value is shown as upper-case hex pairs, so bytes 00 1A 2B 3C 4D 5E give
        // 00:1A:2B:3C:4D:5E. Any other octet string is returned as trimmed text.
        if (parameter == MacAddress && length == 6) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            std::string mac;
            for (std::size_t i = 0; i < 6; ++i) {
                if (i)
                    mac += ':';
                mac += kHex[value[i] >> 4];
                mac += kHex[value[i] & 0x0F];
            }
            return mac;
        }
        return trimSpaces(std::string(value.begin(), value.end()));
    }
    case 0x40: {
        if (length < 2)
            return {};
        std::string address;
        for (std::size_t i = 0; i < length; ++i) {
            if (i)
                address += '.';
            address += decimal(value[i]);
        }
        return address;
    }
    case 0x42:
        // Read big-endian; 1 to 3 bytes read as unsigned, so 01 2C gives 300. Four bytes are
        // reinterpreted as signed 32-bit, so FF FF FF FF shows as -1. An empty value or one over
        // four bytes gives empty.
        switch (length) {
        case 1:
            return decimal(value[0]);
        case 2:
            return decimal(value[0] * 256 + value[1]);
        case 3:
            return decimal((value[0] << 16) | (value[1] << 8) | value[2]);
        case 4: {
            const std::uint32_t bits = (std::uint32_t(value[0]) << 24) | (std::uint32_t(value[1]) << 16)
                                       | (std::uint32_t(value[2]) << 8) | std::uint32_t(value[3]);
            return decimal(static_cast<std::int32_t>(bits));
        }
        default:
            return {};
        }
    default:
        return {};
    }
}

} // namespace snmp
