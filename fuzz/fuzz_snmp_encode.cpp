#include "snmp/berreader.h"
#include "snmp/snmpcodec.h"
#include "support/snmprules.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Requests built from any community, parameter, type and value: each is either refused or, read
// back by a real BER reader (by tag and length, not at the encoder's own offsets), is exactly the
// request that was asked for. The device's echo of it then decodes to the value it carries.
namespace {

using fuzzrules::check;
using fuzzrules::spacesTrimmed;

using Bytes = snmp::Bytes;

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Four decimal numbers 0..255 joined by "."; blanks around a number and leading zeros are
// tolerated here, so whatever an address reader accepts, this reads the same way.
std::optional<Bytes> addressOf(std::string_view text)
{
    Bytes out;
    std::size_t i = 0;
    for (int piece = 0; piece < 4; ++piece) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        unsigned value = 0;
        std::size_t digits = 0;
        for (; i < text.size() && isDigit(text[i]); ++i, ++digits)
            value = std::min(value * 10 + unsigned(text[i] - '0'), 1000u);
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (digits == 0 || value > 255)
            return std::nullopt;
        out.push_back(std::uint8_t(value));
        if (piece < 3) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
    }
    if (i != text.size())
        return std::nullopt;
    return out;
}

// The value bytes the rules give for a SetRequest, or nothing when it must be refused.
// Over-long fixed-size texts and numbers of 256 or more go out empty: the device's echo then
// differs and the caller reports the failure.
std::optional<Bytes> expectedValue(std::uint8_t parameter, std::uint8_t type, std::string_view text)
{
    switch (type) {
    case snmp::TypeText: {
        const std::string t = spacesTrimmed(text);
        const std::size_t fixed = parameter == 35 ? 16 : (parameter == 40 || parameter == 41) ? 8 : 0;
        if (fixed == 0)
            return bytesOf(t);
        if (t.size() > fixed)
            return Bytes{};
        Bytes out = bytesOf(t);
        out.resize(fixed, parameter == 35 ? ' ' : '!');
        return out;
    }
    case snmp::TypeIpAddress:
        return addressOf(text);
    case snmp::TypeUnsigned: {
        const std::string t = spacesTrimmed(text);
        if (t.empty())
            return std::nullopt;
        unsigned long value = 0;
        for (char c : t) {
            if (!isDigit(c))
                return std::nullopt;
            value = std::min(value * 10 + unsigned(c - '0'), 100000ul);
        }
        return value > 255 ? Bytes{} : Bytes{std::uint8_t(value)};
    }
    default:
        return std::nullopt; // a type the devices do not know is never sent
    }
}

// Reads the request with the BER reader and compares every field with what was asked.
void checkRequest(const Bytes &request, bool set, std::string_view community, std::uint8_t parameter,
                  std::uint8_t requestId, std::uint8_t tag, const Bytes &value)
{
    snmp::BerCursor top(request);
    auto message = top.enter(snmp::BerSequence);
    check(message.has_value() && top.finish());
    check(message->readInteger32() == 0); // SNMPv1
    const auto sentCommunity = message->read(snmp::BerOctetString);
    check(sentCommunity.has_value());
    const std::string wantedCommunity = spacesTrimmed(community);
    check(Bytes(sentCommunity->content.begin(), sentCommunity->content.end()) == bytesOf(wantedCommunity));
    auto pdu = message->enter(set ? 0xA3 : 0xA0);
    check(pdu.has_value() && message->finish());
    // One content byte: ids 128..255 read back as negative BER integers.
    check(pdu->readInteger32() == std::int32_t(std::int8_t(requestId)));
    check(pdu->readInteger32() == 0); // error-status
    check(pdu->readInteger32() == 0); // error-index
    auto bindings = pdu->enter(snmp::BerSequence);
    check(bindings.has_value() && pdu->finish());
    auto binding = bindings->enter(snmp::BerSequence);
    check(binding.has_value() && bindings->finish());
    const auto oid = binding->read(snmp::BerObjectId);
    check(oid.has_value());
    const auto ids = snmp::berObjectId(oid->content);
    const std::vector<std::uint32_t> wantedOid{1, 3, 6, 1, 4, 1, 1507919, 1, parameter, 0};
    check(ids && *ids == wantedOid);
    const auto sentValue = binding->read();
    check(sentValue.has_value() && binding->finish() && !binding->failed());
    check(sentValue->tag == tag);
    check(Bytes(sentValue->content.begin(), sentValue->content.end()) == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool set = in.ConsumeBool();
    std::uint8_t parameter = in.ConsumeIntegral<std::uint8_t>();
    if (in.ConsumeBool())
        parameter &= 0x7F; // mostly parameters that exist
    static constexpr std::uint8_t kTypes[] = {snmp::TypeText, snmp::TypeIpAddress, snmp::TypeUnsigned};
    const std::size_t typeChoice = in.ConsumeIntegralInRange<std::size_t>(0, 3);
    const std::uint8_t rawType = in.ConsumeIntegral<std::uint8_t>();
    const std::uint8_t type = typeChoice < 3 ? kTypes[typeChoice] : rawType;
    const std::uint8_t requestId = in.ConsumeIntegral<std::uint8_t>();
    const bool plainValue = in.ConsumeBool();
    const std::uint32_t plainNumber = in.ConsumeIntegral<std::uint32_t>();
    const std::string community = in.ConsumeRandomLengthString(140);
    std::string value = in.ConsumeRemainingBytesAsString();
    // Now and then the plainest text of its type, which must never be refused.
    if (plainValue && type == snmp::TypeIpAddress)
        value = std::to_string(plainNumber >> 24) + '.' + std::to_string((plainNumber >> 16) & 255) + '.'
                + std::to_string((plainNumber >> 8) & 255) + '.' + std::to_string(plainNumber & 255);
    else if (plainValue && type == snmp::TypeUnsigned)
        value = std::to_string(plainNumber % 1000);

    const std::size_t c = spacesTrimmed(community).size();
    if (!set) {
        const auto request = snmp::buildGetRequest(community, parameter, requestId);
        const bool fits = parameter <= snmp::kMaxParameterNumber && c <= snmp::kMaxCommunityPlusValue;
        check(request.has_value() == fits);
        if (request)
            checkRequest(*request, false, community, parameter, requestId, snmp::BerNull, {});
        return 0;
    }

    const auto request = snmp::buildSetRequest(community, parameter, type, value, requestId);
    const auto expected = expectedValue(parameter, type, value);
    if (!request) {
        // Refused: the text is not one the rules can carry, or the message would not fit, or the
        // address or the huge number is one a stricter reader than this one refuses.
        const bool fits = parameter <= snmp::kMaxParameterNumber && expected
                          && c + expected->size() <= snmp::kMaxCommunityPlusValue;
        const bool strictReader = !plainValue && (type == snmp::TypeIpAddress
                                                  || (type == snmp::TypeUnsigned && expected && expected->empty()));
        check(!fits || strictReader);
        return 0;
    }
    check(expected.has_value());
    check(parameter <= snmp::kMaxParameterNumber && c + expected->size() <= snmp::kMaxCommunityPlusValue);
    checkRequest(*request, true, community, parameter, requestId, type, *expected);

    // The device echoes the request as its GetResponse; with the devices' 8-byte community its
    // value decodes to the text the station then compares with what it asked.
    if (c == 8) {
        Bytes echo = *request;
        echo[7 + c] = 0xA2;
        check(snmp::Decode_SNMP_Response(echo) == fuzzrules::valueText(parameter, type, *expected));
        check(snmp::replyParameter(echo) == parameter);
    }
    return 0;
}
