#include "platform/icmp.h"

#include <cstddef>
#include <cstdint>

// Any ICMP message of the host reaches a raw echo socket. The first four bytes choose the
// identifier and sequence looked for; the rest is the message, read both as a raw socket and as
// a datagram socket delivers it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    const auto identifier = quint16(data[0] << 8 | data[1]);
    const auto sequence = quint16(data[2] << 8 | data[3]);
    const std::span<const std::uint8_t> message(data + 4, size - 4);
    for (const bool raw : {true, false}) {
        const platform::IcmpAnswer answer = platform::matchEchoAnswer(message, raw, identifier, sequence);
        if (answer.dataSize < 0 || std::size_t(answer.dataSize) > message.size())
            __builtin_trap();
        if (!answer.ours && (answer.status != 0 || answer.dataSize != 0))
            __builtin_trap();
    }
    return 0;
}
