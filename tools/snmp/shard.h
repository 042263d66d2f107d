#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// `serve --shard I/N`: several serve processes share one database, each polling and exporting the
// elements whose MAC falls in its share. Shares count from 0, so N shards are 0/N to N-1/N.
namespace snmptool {

struct Shard
{
    int index = 0;
    int count = 1; // 1: the whole fleet
};

inline constexpr int kMaxShards = 1024;

// "I/N" with 0 <= I < N <= kMaxShards, digits only; the reason with the accepted form when not.
std::optional<Shard> parseShard(const QString &text, QString *error);

// The share of an element: FNV-1a (64 bits) over the MAC's twelve upper-case hexadecimal digits,
// modulo the count. Written out rather than taken from a library or qHash, whose seed and
// algorithm may change: an element must land in the same share on every host and every release.
std::uint64_t macHash(const QString &mac);
int shardOf(const QString &mac, int count);

} // namespace snmptool
