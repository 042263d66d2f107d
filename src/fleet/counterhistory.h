#pragma once

#include "fleet/counterrates.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// What the fleet monitor read of each element's traffic counters over its recent polls, so the
// statistics window can show more than the refreshes since it opened.
namespace fleet {

struct ElementHealth;

struct CounterSample
{
    QDateTime at; // UTC, when the poll ended
    std::optional<qint64> goodAudio;
    std::optional<qint64> badAudio;
    std::optional<qint64> goodSync;
    std::optional<qint64> badSync;
};

class CounterHistory
{
public:
    // An hour at the monitor's default interval of 10 s.
    static constexpr int kDefaultDepth = 360;

    explicit CounterHistory(int depth = kDefaultDepth)
        : m_depth(depth)
    {
    }

    // Takes each element's last poll (once: a poll already taken is not taken again); elements
    // gone from the list are forgotten.
    void record(const QList<ElementHealth> &elements);
    // One element's samples, oldest first; empty for an unknown MAC.
    QList<CounterSample> samples(const QString &colonMac) const { return m_samples.value(colonMac.toUpper()); }

private:
    int m_depth;
    QHash<QString, QList<CounterSample>> m_samples; // by colon MAC, upper case
};

// The per-second rates of one counter between consecutive samples, their times in seconds from
// `origin` (negative before it). A counter missing from a sample leaves a gap.
enum class Counter { GoodAudio, BadAudio, GoodSync, BadSync };
QList<RatePoint> historyRates(const QList<CounterSample> &samples, Counter counter, const QDateTime &origin);

} // namespace fleet
