#include "snmp/snmpcodec.h"
#include "support/snmprules.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Every datagram is decoded by the rules: nothing read outside it, an error-status other than 0
// gives the empty text, a MAC comes out as XX:XX:XX:XX:XX:XX. The same input also builds a
// well-formed GetResponse as a device sends it (8-byte community), whose fields are known, and
// its text is compared with what those fields must give.
namespace {

using fuzzrules::check;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kErrorStatus = 22, kParameter = 41, kTag = 43, kLength = 44, kValue = 45;

void checkAnyDatagram(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> reply(data, size);
    const std::string text = snmp::Decode_SNMP_Response(reply);
    const auto parameter = snmp::replyParameter(reply);
    check(parameter.has_value() == (size > kParameter));
    if (parameter)
        check(*parameter == data[kParameter]);
    if (size <= kLength || data[kErrorStatus] != 0) {
        check(text.empty());
        return;
    }
    const std::size_t length = data[kLength];
    if (kValue + length > size) {
        check(text.empty()); // the declared value runs past the datagram
        return;
    }
    check(text == fuzzrules::valueText(data[kParameter], data[kTag], data + kValue, length));
    if (data[kParameter] == 15 && data[kTag] == 0x04 && length == 6)
        check(fuzzrules::isMacText(text));
}

Bytes getResponse(const Bytes &community, std::uint8_t requestId, std::uint8_t errorStatus, std::uint8_t errorIndex,
                  std::uint8_t parameter, std::uint8_t tag, const Bytes &value)
{
    const std::size_t c = community.size(), v = value.size();
    Bytes out{0x30, std::uint8_t(35 + c + v), 0x02, 0x01, 0x00, 0x04, std::uint8_t(c)};
    out.insert(out.end(), community.begin(), community.end());
    out.insert(out.end(), {0xA2, std::uint8_t(28 + v), 0x02, 0x01, requestId, 0x02, 0x01, errorStatus, 0x02, 0x01,
                           errorIndex, 0x30, std::uint8_t(17 + v), 0x30, std::uint8_t(15 + v), 0x06, 0x0B, 0x2B, 0x06,
                           0x01, 0x04, 0x01, 0xDC, 0x84, 0x4F, 0x01, parameter, 0x00, tag, std::uint8_t(v)});
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

void checkDeviceReply(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    Bytes community = in.ConsumeBytes<std::uint8_t>(8);
    community.resize(8, '!');
    const std::uint8_t requestId = in.ConsumeIntegral<std::uint8_t>();
    const std::uint8_t errorStatus = in.ConsumeBool() ? 0 : in.ConsumeIntegral<std::uint8_t>();
    const std::uint8_t errorIndex = errorStatus ? 1 : 0;
    const std::uint8_t parameter = in.ConsumeBool() ? 15 : in.ConsumeIntegralInRange<std::uint8_t>(0, 127);
    static constexpr std::uint8_t kTags[] = {0x04, 0x40, 0x42};
    const std::size_t choice = in.ConsumeIntegralInRange<std::size_t>(0, 3);
    const std::uint8_t rawTag = in.ConsumeIntegral<std::uint8_t>();
    const std::uint8_t tag = choice < 3 ? kTags[choice] : rawTag;
    // One-byte lengths throughout: the layout the devices send.
    const std::size_t length = in.ConsumeBool() ? 6 : in.ConsumeIntegralInRange<std::size_t>(0, 84);
    Bytes value = in.ConsumeBytes<std::uint8_t>(length);
    value.resize(length, 0x20);

    const Bytes reply = getResponse(community, requestId, errorStatus, errorIndex, parameter, tag, value);
    const std::string text = snmp::Decode_SNMP_Response(reply);
    check(snmp::replyParameter(reply) == parameter);
    if (errorStatus != 0) {
        check(text.empty());
        return;
    }
    check(text == fuzzrules::valueText(parameter, tag, value));
    if (parameter == 15 && tag == 0x04 && length == 6)
        check(fuzzrules::isMacText(text));
    // A value the reply does not hold in full is no value.
    Bytes cut = reply;
    cut.pop_back();
    if (length > 0)
        check(snmp::Decode_SNMP_Response(cut).empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    checkAnyDatagram(data, size);
    checkDeviceReply(data, size);
    return 0;
}
