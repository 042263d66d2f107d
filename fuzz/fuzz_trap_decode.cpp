#include "snmp/trapmessage.h"
#include "snmp/traptext.h"

#include <cstddef>
#include <cstdint>

namespace {

// One line of printable text: nothing a log reader could take for a new entry or a terminal command.
void checkLine(const std::string &text)
{
    for (const char ch : text)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> datagram(data, size);
    const auto result = snmp::decodeTrap(datagram);
    if (!result) {
        if (result.error == snmp::TrapError::None || result.offset > std::max(size, snmp::kMaxTrapDatagram))
            __builtin_trap();
        checkLine(snmp::trapErrorText(result));
        return 0;
    }
    const snmp::TrapMessage &trap = *result.trap;
    if (size > snmp::kMaxTrapDatagram || trap.bindings.size() > snmp::kMaxTrapBindings)
        __builtin_trap();

    // Everything decoded was inside the datagram: a binding takes at least seven bytes, and no value
    // holds more bytes than the datagram.
    std::size_t held = trap.community.size();
    for (const auto &binding : trap.bindings)
        held += binding.value.bytes.size();
    if (held > size || trap.bindings.size() * 7 > size)
        __builtin_trap();

    // Written out again, it reads back the same.
    const auto again = snmp::decodeTrap(snmp::encodeTrap(trap));
    if (!again || !(*again.trap == trap))
        __builtin_trap();
    if (trap.pduTag == snmp::BerInformRequest && snmp::informResponse(trap).empty())
        __builtin_trap();

    checkLine(snmp::bytesText(trap.community));
    checkLine(snmp::enterpriseText(trap.enterprise));
    checkLine(snmp::trapKindText(trap.genericTrap, trap.specificTrap));
    for (const auto &binding : trap.bindings)
        checkLine(snmp::bindingText(binding));
    return 0;
}
