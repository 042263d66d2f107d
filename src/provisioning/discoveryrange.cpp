#include "provisioning/discoveryrange.h"

#include "platform/dottedquad.h"

namespace provisioning {

namespace {

// Every refusal carries no range and quotes the whole input, so the caller can show the error as
// it stands.
RangeResult refuse(const QString &text, const QString &why)
{
    return {std::nullopt, QStringLiteral("range \"%1\": %2").arg(text, why)};
}

// Only one or two ASCII digits are accepted, so signs, spaces and a third digit are refused before
// the 0..32 check; "33" parses to 33 and is refused by that check.
std::optional<int> prefixLength(QStringView text)
{
    if (text.isEmpty() || text.size() > 2)
        return std::nullopt;
    int n = 0;
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
        n = n * 10 + (ch.unicode() - '0');
    }
    return n <= 32 ? std::optional<int>(n) : std::nullopt;
}

// Since first <= last, the all-zero and all-ones addresses can only sit at the ends. Multicast is
// caught by any overlap with 224.0.0.0..239.255.255.255, even when the range merely spans it.
bool touchesUnaskable(const AddressRange &range)
{
    constexpr std::uint32_t multicastFirst = 0xE0000000u; // 224.0.0.0
    constexpr std::uint32_t multicastLast = 0xEFFFFFFFu;
    return range.first == 0 || range.last == 0xFFFFFFFFu
           || (range.first <= multicastLast && range.last >= multicastFirst);
}

} // namespace

RangeResult parseRange(const QString &text, bool force)
{
    AddressRange range;
    if (const qsizetype slash = text.indexOf(QLatin1Char('/')); slash >= 0) {
        const auto base = platform::parseDottedQuad(QStringView(text).left(slash));
        const auto bits = prefixLength(QStringView(text).mid(slash + 1));
        if (!base)
            return refuse(text, QStringLiteral("\"%1\" is not an IPv4 address").arg(text.left(slash)));
        if (!bits)
            return refuse(text, QStringLiteral("the prefix length must be a number 0 to 32"));
        // A prefix of 0 is handled apart because shifting a 32-bit value by 32 is undefined; for
        // /24 the mask is 0xFFFFFF00.
        const std::uint32_t mask = *bits == 0 ? 0 : ~std::uint32_t(0) << (32 - *bits);
        if ((*base & ~mask) != 0)
            return refuse(text, QStringLiteral("host bits are set; the block is %1/%2")
                                    .arg(platform::dottedQuadText(*base & mask))
                                    .arg(*bits));
        range = {*base, *base | ~mask};
        if (*bits <= 30) {
            ++range.first;
            --range.last;
        }
    } else if (const qsizetype dash = text.indexOf(QLatin1Char('-')); dash >= 0) {
        const auto first = platform::parseDottedQuad(QStringView(text).left(dash));
        const auto last = platform::parseDottedQuad(QStringView(text).mid(dash + 1));
        // The message names the side that failed, and the left side when both did.
        if (!first || !last)
            return refuse(text, QStringLiteral("\"%1\" is not an IPv4 address")
                                    .arg((first ? text.mid(dash + 1) : text.left(dash)).trimmed()));
        if (*first > *last)
            return refuse(text, QStringLiteral("the first address comes after the last"));
        range = {*first, *last};
    } else {
        return refuse(text, QStringLiteral("not a block (127.0.89.0/24) or FIRST-LAST"));
    }
    if (touchesUnaskable(range))
        return refuse(text, QStringLiteral("it reaches multicast, 0.0.0.0 or 255.255.255.255"));
    // count() is 64-bit, so even the widest range is counted without overflow. Example: a /16
    // block leaves 65534 addresses and passes, while a /15 leaves 131070 and needs force.
    if (range.count() > kMaxUnforcedAddresses && !force)
        return refuse(text, QStringLiteral("%1 addresses, more than a /16 unless forced")
                                .arg(range.count()));
    return {range, {}};
}

} // namespace provisioning
