/*
 * Reads the I/N text of --shard and assigns each MAC to one share by a fixed hash of its
 * hexadecimal digits, so serve processes reading one database each take their own part of the
 * fleet.
 */
#include "shard.h"

#include <QRegularExpression>

#include <cctype>

namespace snmptool {

std::optional<Shard> parseShard(const QString &text, QString *error)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,4})/([0-9]{1,4})$"));
    const QRegularExpressionMatch match = form.match(text);
    Shard shard;
    if (match.hasMatch()) {
        shard.index = match.captured(1).toInt();
        shard.count = match.captured(2).toInt();
        if (shard.count >= 1 && shard.count <= kMaxShards && shard.index < shard.count)
            return shard;
    }
    *error = QStringLiteral("bad shard: %1 (I/N, shares counted from 0: 0/2 and 1/2 split a fleet in two; "
                            "N from 1 to %2)")
                 .arg(text)
                 .arg(kMaxShards);
    return std::nullopt;
}

std::uint64_t macHash(const QString &mac)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const QChar c : mac) {
        const char16_t u = c.unicode();
        // Only ASCII hex digits count, and each is folded to upper case, so "aa:bb-..." and
        // "AABB..." land in the same share.
        if (u > 0x7f || !std::isxdigit(int(u)))
            continue; // the colons (or none) between the digits do not count
        hash ^= std::uint64_t(c.toUpper().unicode());
        hash *= 1099511628211ull;
    }
    return hash;
}

int shardOf(const QString &mac, int count)
{
    // A count of 1 or less puts every MAC in share 0 without hashing.
    return count <= 1 ? 0 : int(macHash(mac) % std::uint64_t(count));
}

} // namespace snmptool
