#include "snmp/replyacceptance.h"
#include "snmp/snmpcodec.h"

#include "ber.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Drives the engine's reply acceptance with random datagrams and sources, and checks its answer
// both ways: whatever it accepts comes from the asked address and port and, read by a walker of
// its own below, is a GetResponse with the sent request id about the asked parameter; and a well-
// formed answer built by the simulator's BER writer from the same input is accepted from the asked
// source only, and only for its own id and parameter.
//
// Input: flags (1), asked address (4), asked port (2), request id (1), parameter (1), another
// address (4), another port (2), then the datagram.
namespace {

using Bytes = std::span<const std::uint8_t>;

struct Tlv
{
    std::uint8_t tag = 0;
    Bytes content;
};

// A deliberately plain walker, more lenient than the engine's reader (any tag byte, long lengths
// of up to eight bytes), so everything the engine reads it reads too.
std::optional<Tlv> next(Bytes &rest)
{
    if (rest.size() < 2)
        return std::nullopt;
    std::size_t at = 2;
    std::uint64_t length = rest[1];
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        if (count == 0 || count > 8 || rest.size() < 2 + count)
            return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | rest[2 + i];
        at += count;
    }
    if (length > rest.size() - at)
        return std::nullopt;
    Tlv tlv{rest[0], rest.subspan(at, std::size_t(length))};
    rest = rest.subspan(at + std::size_t(length));
    return tlv;
}

std::optional<std::int64_t> signedValue(Bytes content)
{
    if (content.empty() || content.size() > 8)
        return std::nullopt;
    std::uint64_t bits = content[0] & 0x80 ? ~std::uint64_t(0) : 0;
    for (std::uint8_t byte : content)
        bits = (bits << 8) | byte;
    return std::int64_t(bits);
}

// True when the datagram's message is a GetResponse with that id whose first binding names
// 1.3.6.1.4.1.1507919.1.parameter.0.
bool answersRequest(Bytes datagram, std::uint8_t requestId, std::uint8_t parameter)
{
    auto message = next(datagram);
    if (!message || message->tag != 0x30)
        return false;
    Bytes m = message->content;
    auto version = next(m);
    auto community = next(m);
    auto pdu = next(m);
    if (!version || !community || !pdu || pdu->tag != 0xA2)
        return false;
    Bytes p = pdu->content;
    auto id = next(p);
    auto status = next(p);
    auto index = next(p);
    auto list = next(p);
    if (!id || id->tag != 0x02 || !status || !index || !list)
        return false;
    if (signedValue(id->content) != std::int64_t(std::int8_t(requestId)))
        return false;
    Bytes l = list->content;
    auto binding = next(l);
    if (!binding)
        return false;
    Bytes b = binding->content;
    auto oid = next(b);
    const std::uint8_t expected[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0xDC, 0x84, 0x4F, 0x01, parameter, 0x00};
    if (!oid || oid->tag != 0x06 || oid->content.size() != sizeof expected)
        return false;
    for (std::size_t i = 0; i < sizeof expected; ++i)
        if (oid->content[i] != expected[i])
            return false;
    return true;
}

QByteArray bytesOf(Bytes data)
{
    return QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
}

Bytes spanOf(const QByteArray &data)
{
    return {reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())};
}

// A device's answer as the simulator would write it.
QByteArray wellFormedAnswer(Bytes seed, std::uint8_t requestId, std::uint8_t parameter,
                            const QByteArray *communityOverride = nullptr)
{
    namespace ber = devsim::ber;
    const std::size_t communitySize = seed.empty() ? 0 : seed[0] % 16;
    const Bytes community = seed.subspan(std::min(seed.size(), std::size_t(1)),
                                         std::min(communitySize, seed.size() > 0 ? seed.size() - 1 : 0));
    const Bytes rest = seed.subspan(std::min(seed.size(), 1 + community.size()));
    const std::uint8_t errorStatus = rest.empty() ? 0 : rest[0] % 6;
    const std::uint8_t valueTag = rest.size() < 2 ? 0x04 : (rest[1] & 0x1F) == 0x1F ? 0x04 : rest[1];
    const Bytes value = rest.subspan(std::min(rest.size(), std::size_t(2)));
    QByteArray oid = QByteArray::fromHex("2b06010401dc844f01");
    oid += char(parameter);
    oid += char(0);
    const QByteArray binding = ber::encode(ber::Sequence, ber::encode(ber::ObjectId, oid) + ber::encode(valueTag, bytesOf(value)));
    const QByteArray pdu = ber::encodeInt(std::int8_t(requestId)) + ber::encodeInt(errorStatus) + ber::encodeInt(0)
                           + ber::encode(ber::Sequence, binding);
    const QByteArray echoed = communityOverride ? *communityOverride : bytesOf(community);
    return ber::encode(ber::Sequence, ber::encodeInt(0) + ber::encode(ber::OctetString, echoed)
                                          + ber::encode(ber::GetResponse, pdu));
}

std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr std::size_t kHeader = 15;
    if (size < kHeader)
        return 0;
    const std::uint8_t flags = data[0];
    snmp::AwaitedReply asked;
    asked.address = be32(data + 1);
    asked.port = std::uint16_t(data[5] << 8 | data[6]);
    asked.requestId = data[7];
    asked.parameter = data[8];
    const std::uint32_t otherAddress = be32(data + 9);
    const std::uint16_t otherPort = std::uint16_t(data[13] << 8 | data[14]);
    const std::uint32_t fromAddress = flags & 1 ? otherAddress : asked.address;
    const std::uint16_t fromPort = flags & 2 ? otherPort : asked.port;
    const Bytes datagram(data + kHeader, size - kHeader);

    // Whatever is accepted is the asked device's answer to this request, and to no other.
    if (snmp::acceptsReply(asked, fromAddress, fromPort, datagram)) {
        check(fromAddress == asked.address && fromPort == asked.port);
        check(answersRequest(datagram, asked.requestId, asked.parameter));
        snmp::AwaitedReply otherId = asked;
        otherId.requestId = std::uint8_t(asked.requestId + 1 + flags % 255);
        check(!snmp::acceptsReply(otherId, fromAddress, fromPort, datagram));
        snmp::AwaitedReply otherParameter = asked;
        otherParameter.parameter = std::uint8_t(asked.parameter ^ (1 + (flags >> 2) % 127));
        check(!snmp::acceptsReply(otherParameter, fromAddress, fromPort, datagram));
    }

    // A true answer is taken from where it was asked, and only from there.
    const QByteArray answer = wellFormedAnswer(datagram, asked.requestId, asked.parameter);
    const bool encodable = asked.parameter < 0x80; // a one-byte sub-identifier
    check(snmp::acceptsReply(asked, asked.address, asked.port, spanOf(answer)) == encodable);
    if (otherAddress != asked.address)
        check(!snmp::acceptsReply(asked, otherAddress, asked.port, spanOf(answer)));
    if (otherPort != asked.port)
        check(!snmp::acceptsReply(asked, asked.address, otherPort, spanOf(answer)));
    // The value is read where the message puts it: whatever the community's length, it reads as the
    // fixed-offset decoding reads the device's own layout (an 8-byte community, one-byte lengths).
    if (encodable) {
        const QByteArray eight("public!!");
        const QByteArray deviceLayout = wellFormedAnswer(datagram, asked.requestId, asked.parameter, &eight);
        if (deviceLayout.size() <= 129 && std::uint8_t(deviceLayout[44]) < 0x80)
            check(snmp::acceptedReplyText(spanOf(answer)) == snmp::Decode_SNMP_Response(spanOf(deviceLayout)));
    }
    (void)snmp::acceptedReplyText(datagram); // anything at all: read within its bounds

    const QByteArray other = wellFormedAnswer(datagram, std::uint8_t(asked.requestId + 1), asked.parameter);
    check(!snmp::acceptsReply(asked, asked.address, asked.port, spanOf(other)));
    return 0;
}
