#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace provisioning {

// The addresses a discovery may ask: nothing is ever sent outside first..last.
struct AddressRange
{
    std::uint32_t first = 0; // host byte order, inclusive
    std::uint32_t last = 0;

    std::uint64_t count() const { return std::uint64_t(last) - first + 1; }
    bool contains(std::uint32_t address) const { return address >= first && address <= last; }
    friend bool operator==(const AddressRange &, const AddressRange &) = default;
};

// A /16: wider ranges take minutes and are more likely a typo than a site.
inline constexpr std::uint64_t kMaxUnforcedAddresses = 65536;

struct [[nodiscard]] RangeResult
{
    std::optional<AddressRange> range;
    QString error; // why the text was refused, naming it; empty when it was taken
};

// "A.B.C.D/N" or "FIRST-LAST", addresses by the station's one dotted-quad reader. A block of /30
// or wider leaves out its first and last address (the network and its broadcast, which would
// reach every device of the subnet and have them answer from their own addresses). Refused:
// anything else, host bits set in a block (the operator may have meant another one), FIRST after
// LAST, ranges touching multicast, 0.0.0.0 or 255.255.255.255, and more than kMaxUnforcedAddresses
// addresses unless `force`.
RangeResult parseRange(const QString &text, bool force);

} // namespace provisioning
