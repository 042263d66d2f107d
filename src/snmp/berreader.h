#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// A BER cursor for messages whose layout is not ours to assume (traps and notifications): every
// element is read by its tag and its definite length, never at a fixed offset. Written apart from
// the simulator's reader, so exchanges between the two test both.
namespace snmp {

enum BerTag : std::uint8_t {
    BerInteger = 0x02,
    BerOctetString = 0x04,
    BerNull = 0x05,
    BerObjectId = 0x06,
    BerSequence = 0x30,
    BerIpAddress = 0x40,
    BerCounter32 = 0x41,
    BerGauge32 = 0x42,
    BerTimeTicks = 0x43,
    BerOpaque = 0x44,
    BerCounter64 = 0x46,
    BerNoSuchObject = 0x80,
    BerNoSuchInstance = 0x81,
    BerEndOfMibView = 0x82,
    BerTrapV1 = 0xA4,
    BerInformRequest = 0xA6,
    BerTrapV2 = 0xA7,
};

enum class BerError {
    None,
    Truncated,       // a length runs past the end of what holds it
    IndefiniteLength, // 0x80: forbidden in SNMP (RFC 3417 section 8)
    Oversized,       // a length or a number wider than anything SNMP carries
    UnexpectedTag,   // not the element that belongs here, or a multi-byte tag
    BadContent,      // right tag, impossible content (NULL with bytes, 5-byte IpAddress, broken OID)
    TrailingBytes,   // something after the last element of a sequence
};

const char *berErrorText(BerError error);

struct BerElement
{
    std::uint8_t tag = 0;
    std::span<const std::uint8_t> content;
    std::size_t offset = 0; // of the tag byte, from the start of the outermost buffer
};

// Every read either yields a well-formed element or fails and leaves the cursor failed, so a
// chain of reads needs one check at the end. A failed cursor remembers the first error and where.
class BerCursor
{
public:
    explicit BerCursor(std::span<const std::uint8_t> data, std::size_t baseOffset = 0)
        : m_data(data), m_base(baseOffset)
    {}

    std::optional<BerElement> read();
    std::optional<BerElement> read(std::uint8_t expectedTag);
    // A cursor over the content of a constructed element read with `expectedTag`.
    std::optional<BerCursor> enter(std::uint8_t expectedTag);
    // INTEGER (Integer32): at most four content bytes.
    std::optional<std::int32_t> readInteger32();

    // Fails with TrailingBytes when anything is left.
    bool finish();
    void fail(BerError error, std::size_t offset);
    void failWith(const BerCursor &inner);

    bool atEnd() const { return m_pos == m_data.size(); }
    bool failed() const { return m_error != BerError::None; }
    BerError error() const { return m_error; }
    std::size_t errorOffset() const { return m_errorOffset; }
    std::size_t offset() const { return m_base + m_pos; }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_base = 0;
    std::size_t m_pos = 0;
    BerError m_error = BerError::None;
    std::size_t m_errorOffset = 0;
};

// Content of a signed INTEGER of at most `maxBytes` bytes; nothing when empty or wider.
std::optional<std::int64_t> berSigned(std::span<const std::uint8_t> content, std::size_t maxBytes);
// Content of an unsigned application integer whose value needs at most `bits` (32 or 64) bits.
// BER integers are always signed, so 0xFFFFFFFF takes five bytes: 00 FF FF FF FF.
std::optional<std::uint64_t> berUnsigned(std::span<const std::uint8_t> content, int bits);
// Sub-identifiers of an OBJECT IDENTIFIER (the first byte holds two of them); nothing when the
// content is empty, a sub-identifier is padded with 0x80, overflows 32 bits or is cut short, or
// there are more than 128 of them (RFC 2578 section 3.5).
std::optional<std::vector<std::uint32_t>> berObjectId(std::span<const std::uint8_t> content);

} // namespace snmp
