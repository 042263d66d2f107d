#include "snmp/snmpcodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> reply(data, size);
    const std::string text = snmp::Decode_SNMP_Response(reply);
    (void)snmp::replyParameter(reply);
    // At most "255." per value byte: anything longer was read from outside the datagram.
    if (text.size() > 4 * size)
        __builtin_trap();
    return 0;
}
