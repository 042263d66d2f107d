/*
 * Encodes and decodes the small BER subset used by the simulator's SNMPv1 messages. Reader walks
 * one buffer element by element. readTlv checks the tag, the length and the bounds, and the tagged
 * overload and readInt build on it. Any failure sets a flag that makes every later read return
 * nothing. decodeOid and readUnsigned interpret content bytes the reader has already cut out. The
 * encode functions go the other way: encode wraps content in a tag and a length from encodeLength,
 * while encodeInt and encodeOid produce complete elements.
 */
#include "ber.h"

namespace devsim::ber {

std::optional<Tlv> Reader::readTlv()
{
    if (m_failed)
        return std::nullopt;
    const qsizetype start = m_pos;
    const auto fail = [this]() -> std::optional<Tlv> {
        m_failed = true;
        return std::nullopt;
    };
    // At least a tag byte and one length byte must remain, so an empty or one-byte tail fails.
    if (m_pos + 2 > m_data.size())
        return fail();
    const auto tag = static_cast<std::uint8_t>(m_data[m_pos++]);
    if ((tag & 0x1F) == 0x1F)
        return fail(); // multi-byte tags are not part of SNMPv1
    const auto first = static_cast<std::uint8_t>(m_data[m_pos++]);
    qsizetype length = 0;
    if (first < 0x80) {
        length = first;
    } else {
        // Long form: the low seven bits count the length bytes that follow, big-endian. At most
        // three are accepted, so lengths reach 0xFFFFFF. For 04 82 01 00 the count is 2 and the
        // length is 256.
        const int count = first & 0x7F;
        if (count == 0 || count > 3) // 0x80 is the indefinite form, which BER for SNMP forbids
            return fail();
        if (m_pos + count > m_data.size())
            return fail();
        for (int i = 0; i < count; ++i)
            length = (length << 8) | static_cast<std::uint8_t>(m_data[m_pos++]);
    }
    // The length is compared with what remains rather than added to m_pos. A declared length past
    // the end fails: 04 05 41 42 holds only two of its five content bytes.
    if (length > m_data.size() - m_pos)
        return fail();
    Tlv tlv;
    tlv.tag = tag;
    tlv.content = m_data.mid(m_pos, length);
    m_pos += length;
    // raw spans from the tag byte to the end of the content. For 02 01 05 the content is 05 and
    // raw is all three bytes.
    tlv.raw = m_data.mid(start, m_pos - start);
    return tlv;
}

std::optional<Tlv> Reader::readTlv(std::uint8_t expectedTag)
{
    auto tlv = readTlv();
    // A wrong tag fails the reader after the cursor has already moved past the element.
    if (tlv && tlv->tag != expectedTag) {
        m_failed = true;
        return std::nullopt;
    }
    return tlv;
}

std::optional<std::int64_t> Reader::readInt()
{
    const auto tlv = readTlv(Integer);
    if (!tlv)
        return std::nullopt;
    if (tlv->content.isEmpty() || tlv->content.size() > 8) {
        m_failed = true;
        return std::nullopt;
    }
    // Sign-extend from the first content byte: BER integers are always signed.
    std::int64_t value = static_cast<std::int8_t>(tlv->content[0]);
    // Shifting through uint64_t avoids left-shifting a negative value. For FF 7F the start is -1,
    // and (-1 << 8) | 0x7F then gives -129.
    for (qsizetype i = 1; i < tlv->content.size(); ++i)
        value = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << 8)
                | static_cast<std::uint8_t>(tlv->content[i]);
    return value;
}

std::optional<std::vector<std::uint32_t>> decodeOid(const QByteArray &content)
{
    if (content.isEmpty())
        return std::nullopt;
    std::vector<std::uint32_t> ids;
    std::uint64_t current = 0;
    bool inSubId = false;
    for (const char ch : content) {
        const auto byte = static_cast<std::uint8_t>(ch);
        if (!inSubId && byte == 0x80)
            return std::nullopt; // a leading 0x80 pads a sub-identifier, which BER forbids
        // Each byte carries seven payload bits, and a set high bit means more bytes follow, so 81
        // 00 decodes to 128. The check comes after every byte, before the next shift.
        current = (current << 7) | (byte & 0x7F);
        if (current > 0xFFFFFFFFu)
            return std::nullopt;
        inSubId = (byte & 0x80) != 0;
        if (!inSubId) {
            if (ids.empty()) {
                // The first sub-identifier packs the first two arcs.
                const auto first = static_cast<std::uint32_t>(current < 80 ? current / 40 : 2);
                ids.push_back(first);
                ids.push_back(static_cast<std::uint32_t>(current - first * 40));
            } else {
                ids.push_back(static_cast<std::uint32_t>(current));
            }
            current = 0;
        }
    }
    if (inSubId)
        return std::nullopt; // the last byte still asked for more
    return ids;
}

// Leading zero bytes pass, since only the value is bounded: 00 FF FF FF FF gives 4294967295, while
// 01 00 00 00 00 fails.
std::optional<std::uint32_t> readUnsigned(const QByteArray &content)
{
    if (content.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char ch : content) {
        value = (value << 8) | static_cast<std::uint8_t>(ch);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

QByteArray encodeLength(qsizetype length)
{
    QByteArray out;
    // Short form below 128: a length of 5 is the single byte 05. Longer lengths are a count byte
    // followed by big-endian bytes, so 200 is 81 C8 and 256 is 82 01 00.
    if (length < 0x80) {
        out.append(static_cast<char>(length));
        return out;
    }
    QByteArray digits;
    for (qsizetype rest = length; rest > 0; rest >>= 8)
        digits.prepend(static_cast<char>(rest & 0xFF));
    out.append(static_cast<char>(0x80 | digits.size()));
    out.append(digits);
    return out;
}

QByteArray encode(std::uint8_t tag, const QByteArray &content)
{
    QByteArray out;
    out.append(static_cast<char>(tag));
    out.append(encodeLength(content.size()));
    out.append(content);
    return out;
}

QByteArray integerContent(std::int64_t value)
{
    QByteArray bytes;
    for (int i = 7; i >= 0; --i)
        bytes.append(static_cast<char>((static_cast<std::uint64_t>(value) >> (i * 8)) & 0xFF));
    // Drop leading bytes that only repeat the sign of the next one.
    qsizetype start = 0;
    // The loop stops at index 7, so at least one byte remains. 0 encodes as 00, 128 as 00 80, -129
    // as FF 7F and -1 as FF.
    while (start < 7) {
        const auto b = static_cast<std::uint8_t>(bytes[start]);
        const auto next = static_cast<std::uint8_t>(bytes[start + 1]);
        if ((b == 0x00 && !(next & 0x80)) || (b == 0xFF && (next & 0x80)))
            ++start;
        else
            break;
    }
    return bytes.mid(start);
}

QByteArray encodeOid(const std::vector<std::uint32_t> &oid)
{
    QByteArray content;
    // Needs at least two arcs, which share the first byte: 1 and 3 give 43.
    content.append(static_cast<char>(oid[0] * 40 + oid[1]));
    for (std::size_t i = 2; i < oid.size(); ++i) {
        QByteArray sub;
        std::uint32_t v = oid[i];
        // Base-128, with the high bit set on every byte but the last, so 128 becomes 81 00.
        sub.prepend(static_cast<char>(v & 0x7F));
        while (v >>= 7)
            sub.prepend(static_cast<char>(0x80 | (v & 0x7F)));
        content.append(sub);
    }
    return encode(ObjectId, content);
}

QByteArray encodeInt(std::int64_t value)
{
    return encode(Integer, integerContent(value));
}

} // namespace devsim::ber
