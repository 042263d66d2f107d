#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// SNMPv1 as the devices speak it: one variable binding under 1.3.6.1.4.1.1507919.1.n.0,
// requests built byte by byte, replies read at the fixed offsets of the device's GetResponse.
// Text is 8-bit: one byte per character (Latin-1).
namespace snmp {

using Bytes = std::vector<std::uint8_t>;

enum ValueType : std::uint8_t {
    TypeText = 4,       // OCTET STRING
    TypeIpAddress = 64, // IpAddress, [APPLICATION 0]
    TypeUnsigned = 66,  // Gauge, [APPLICATION 2]
};

// Shared by every request the station sends: 1..250, then 1 again. Starts at 0 so the first id is 1.
class RequestIdCounter
{
public:
    std::uint8_t next();
    // The id next() will give, without taking it: a request that cannot be built uses no id.
    std::uint8_t peek() const { return m_value >= 250 ? 1 : static_cast<std::uint8_t>(m_value + 1); }
    std::uint8_t current() const { return m_value; }

private:
    std::uint8_t m_value = 0;
};

// Every length byte is short-form, so community plus value must stay within this.
inline constexpr std::size_t kMaxCommunityPlusValue = 92;
inline constexpr std::uint8_t kMaxParameterNumber = 127;

// Blanks (spaces only) trimmed from both ends, as the device firmware and the stored records expect.
std::string trimSpaces(std::string_view text);

// The value bytes of a SetRequest, or nothing when the text lies outside what the encoder can carry
// (an address that is not four numbers 0..255, a type-66 text that is not a whole number, a type
// other than 4, 64 and 66).
std::optional<Bytes> encodeValue(std::uint8_t parameter, std::uint8_t valueType, std::string_view value);

// Whole requests; nothing when the input cannot be encoded (nothing must then be sent).
std::optional<Bytes> buildGetRequest(std::string_view community, std::uint8_t parameter, std::uint8_t requestId);
std::optional<Bytes> buildSetRequest(std::string_view community, std::uint8_t parameter, std::uint8_t valueType,
                                     std::string_view value, std::uint8_t requestId);

// Reply offsets, valid for an 8-byte community.
inline constexpr std::size_t kOffsetErrorStatus = 22;
inline constexpr std::size_t kOffsetParameter = 41;
inline constexpr std::size_t kOffsetValueTag = 43;
inline constexpr std::size_t kOffsetValueLength = 44;
inline constexpr std::size_t kOffsetValue = 45;

// The parameter number a reply answers, or nothing when it is too short to carry one.
std::optional<std::uint8_t> replyParameter(std::span<const std::uint8_t> reply);

// The reply's value as text; empty when there is no usable value (short, error-status, bad tag or length).
std::string Decode_SNMP_Response(std::span<const std::uint8_t> reply);

// A value's text by its tag, as the reply decoding above gives it, wherever the value was found.
std::string valueText(std::uint8_t parameter, std::uint8_t tag, std::span<const std::uint8_t> value);

} // namespace snmp
