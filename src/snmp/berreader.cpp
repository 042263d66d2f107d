/*
 * Reads BER elements by tag and definite length over a borrowed byte span, failing rather than
 * guessing. A BerCursor walks one level; enter hands back a child cursor over a constructed
 * element's content whose offsets still count from the outermost buffer, so an error anywhere
 * names its place in the whole message. The free functions decode the content of integers and
 * object identifiers once an element is in hand.
 */
#include "snmp/berreader.h"

namespace snmp {

const char *berErrorText(BerError error)
{
    switch (error) {
    case BerError::None:
        return "no error";
    case BerError::Truncated:
        return "truncated";
    case BerError::IndefiniteLength:
        return "indefinite length";
    case BerError::Oversized:
        return "oversized";
    case BerError::UnexpectedTag:
        return "unexpected tag";
    case BerError::BadContent:
        return "bad content";
    case BerError::TrailingBytes:
        return "trailing bytes";
    }
    return "unknown error";
}

void BerCursor::fail(BerError error, std::size_t offset)
{
    // With failWith below, an outer cursor takes an inner cursor's error only when it has none of
    // its own.
    if (failed())
        return; // the first fault is the one worth reporting
    m_error = error;
    m_errorOffset = offset;
}

void BerCursor::failWith(const BerCursor &inner)
{
    if (inner.failed())
        fail(inner.error(), inner.errorOffset());
}

std::optional<BerElement> BerCursor::read()
{
    if (failed())
        return std::nullopt;
    const std::size_t start = m_pos;
    // Every fault in this read is reported at the tag byte's offset in the outermost buffer, not
    // where the bad byte was found.
    const auto failAt = [this, start](BerError error) -> std::optional<BerElement> {
        fail(error, m_base + start);
        return std::nullopt;
    };
    // A tag and a length byte are the least any element can have.
    if (m_data.size() - m_pos < 2)
        return failAt(BerError::Truncated);
    const std::uint8_t tag = m_data[m_pos++];
    if ((tag & 0x1F) == 0x1F)
        return failAt(BerError::UnexpectedTag); // multi-byte tags: SNMP has none
    const std::uint8_t first = m_data[m_pos++];
    std::size_t length = first;
    // Short form below 0x80 is the length itself; above it, the low bits count the length bytes
    // that follow, e.g. 82 01 00 gives 256.
    if (first == 0x80)
        return failAt(BerError::IndefiniteLength);
    if (first > 0x80) {
        const std::size_t count = first & 0x7F;
        // More than four length bytes cannot describe anything that fits; this also keeps the
        // shift within std::size_t.
        if (count > 4)
            return failAt(BerError::Oversized);
        if (m_data.size() - m_pos < count)
            return failAt(BerError::Truncated);
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | m_data[m_pos++];
    }
    // Written as a subtraction so a huge length cannot wrap the sum.
    if (length > m_data.size() - m_pos)
        return failAt(BerError::Truncated);
    BerElement element;
    element.tag = tag;
    element.content = m_data.subspan(m_pos, length);
    element.offset = m_base + start;
    m_pos += length;
    return element;
}

std::optional<BerElement> BerCursor::read(std::uint8_t expectedTag)
{
    const std::size_t start = m_pos;
    auto element = read();
    // On a wrong tag the cursor has already moved past the element, but being failed it yields
    // nothing more.
    if (element && element->tag != expectedTag) {
        fail(BerError::UnexpectedTag, m_base + start);
        return std::nullopt;
    }
    return element;
}

std::optional<BerCursor> BerCursor::enter(std::uint8_t expectedTag)
{
    const auto element = read(expectedTag);
    if (!element)
        return std::nullopt;
    // The header size is what the read consumed minus the content: a tag at 10 with a one-byte
    // length and 5 content bytes leaves m_pos at 17, so 17 - 5 - 10 = 2 and the child starts at
    // offset 12.
    const std::size_t headerSize = (m_pos - element->content.size()) - (element->offset - m_base);
    return BerCursor(element->content, element->offset + headerSize);
}

std::optional<std::int32_t> BerCursor::readInteger32()
{
    const auto element = read(BerInteger);
    if (!element)
        return std::nullopt;
    const auto value = berSigned(element->content, 4);
    if (!value) {
        // No content bytes is malformed; more than four is a number wider than Integer32.
        fail(element->content.empty() ? BerError::BadContent : BerError::Oversized, element->offset);
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

bool BerCursor::finish()
{
    // Called after the last expected element; a cursor already failed keeps its first error.
    if (!failed() && !atEnd())
        fail(BerError::TrailingBytes, offset());
    return !failed();
}

std::optional<std::int64_t> berSigned(std::span<const std::uint8_t> content, std::size_t maxBytes)
{
    if (content.empty() || content.size() > maxBytes || maxBytes > 8)
        return std::nullopt;
    // Starting from all ones when the top bit is set sign-extends: FF gives -1, 80 00 gives
    // -32768. More than 8 bytes cannot fit the 64-bit value.
    std::uint64_t value = (content[0] & 0x80) ? ~std::uint64_t{0} : 0; // sign-extend
    for (const std::uint8_t byte : content)
        value = (value << 8) | byte;
    return static_cast<std::int64_t>(value);
}

std::optional<std::uint64_t> berUnsigned(std::span<const std::uint8_t> content, int bits)
{
    if (content.empty() || (content[0] & 0x80))
        return std::nullopt; // negative: no unsigned type holds it
    // Leading zero bytes are padding; what is left must fit.
    std::size_t first = 0;
    // Skips leading zeros but keeps at least one byte, so 00 yields 0; for 32 bits, 00 FF FF FF FF
    // leaves four bytes and fits.
    while (first + 1 < content.size() && content[first] == 0)
        ++first;
    if (content.size() - first > static_cast<std::size_t>(bits / 8))
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = first; i < content.size(); ++i)
        value = (value << 8) | content[i];
    return value;
}

std::optional<std::vector<std::uint32_t>> berObjectId(std::span<const std::uint8_t> content)
{
    constexpr std::size_t kMaxSubIds = 128;
    if (content.empty())
        return std::nullopt;
    std::vector<std::uint32_t> ids;
    std::uint64_t current = 0;
    bool inSubId = false;
    for (const std::uint8_t byte : content) {
        // A sub-identifier may not begin with 0x80, which would be a padding byte adding nothing.
        if (!inSubId && byte == 0x80)
            return std::nullopt;
        current = (current << 7) | (byte & 0x7F);
        if (current > 0xFFFFFFFFu)
            return std::nullopt;
        inSubId = (byte & 0x80) != 0;
        if (inSubId)
            continue;
        if (ids.empty()) {
            // The first sub-identifier packs two arcs: 40 * X + Y, X being 0, 1 or 2.
            const std::uint32_t x = current < 40 ? 0 : current < 80 ? 1 : 2;
            ids.push_back(x);
            ids.push_back(static_cast<std::uint32_t>(current - 40 * x));
        } else {
            ids.push_back(static_cast<std::uint32_t>(current));
        }
        if (ids.size() > kMaxSubIds)
            return std::nullopt;
        current = 0;
    }
    // The last byte still had its continuation bit set, so the final sub-identifier was cut short.
    if (inSubId)
        return std::nullopt;
    return ids;
}

} // namespace snmp
