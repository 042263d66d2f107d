#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

// Just enough BER for SNMPv1: definite lengths (short and long form), INTEGER, OCTET STRING,
// OBJECT IDENTIFIER and constructed types. Written apart from the station's codec on purpose, so a
// round trip between the two is a real test of each.
namespace devsim::ber {

enum Tag : std::uint8_t {
    Integer = 0x02,
    OctetString = 0x04,
    Null = 0x05,
    ObjectId = 0x06,
    Sequence = 0x30,
    IpAddress = 0x40,
    Counter = 0x41,
    Gauge = 0x42,
    TimeTicks = 0x43,
    GetRequest = 0xA0,
    GetNextRequest = 0xA1,
    GetResponse = 0xA2,
    SetRequest = 0xA3,
    TrapV1 = 0xA4,
};

struct Tlv
{
    std::uint8_t tag = 0;
    QByteArray content;
    QByteArray raw; // the whole element, tag and length included
};

// A cursor over one buffer. Every read either yields a well-formed element or fails and leaves the
// reader failed, so a chain of reads needs one check at the end.
class Reader
{
public:
    explicit Reader(const QByteArray &data) : m_data(data) {}

    std::optional<Tlv> readTlv();
    std::optional<Tlv> readTlv(std::uint8_t expectedTag);
    // INTEGER that fits in 64 bits; longer contents fail.
    std::optional<std::int64_t> readInt();

    bool atEnd() const { return m_pos == m_data.size(); }
    bool failed() const { return m_failed; }

private:
    QByteArray m_data;
    qsizetype m_pos = 0;
    bool m_failed = false;
};

// Sub-identifiers of an OBJECT IDENTIFIER content; nothing when malformed or a sub-identifier
// overflows 32 bits.
std::optional<std::vector<std::uint32_t>> decodeOid(const QByteArray &content);

// Content bytes read as an unsigned big-endian number (leading zero bytes allowed, at most 32 bits
// of magnitude); nothing otherwise.
std::optional<std::uint32_t> readUnsigned(const QByteArray &content);

QByteArray encodeLength(qsizetype length);
QByteArray encode(std::uint8_t tag, const QByteArray &content);
// Minimal two's complement content, as BER requires for INTEGER and the application integers.
QByteArray integerContent(std::int64_t value);
QByteArray encodeInt(std::int64_t value);
// A whole OBJECT IDENTIFIER element; arcs past the second in base-128.
QByteArray encodeOid(const std::vector<std::uint32_t> &oid);
// The device family's private enterprise number, under which all its parameters live.
constexpr std::uint32_t kEnterprise = 1507919;

} // namespace devsim::ber
