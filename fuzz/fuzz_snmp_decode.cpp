#include "snmp/snmpcodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> reply(data, size);
    const std::string text = snmp::Decode_SNMP_Response(reply);
    (void)snmp::replyParameter(reply);
    // A decoded value never holds more characters than the reply could carry.
    if (text.size() > 3 * size + 16)
        __builtin_trap();
    return 0;
}
