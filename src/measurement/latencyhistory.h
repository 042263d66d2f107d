#pragma once

#include <QList>
#include <QPointF>

// The network latency a DECODER reported over the last minutes, for the adjustment window's
// plot: MIN, MAX and AVG as points (seconds since the window opened, microseconds).
namespace measurement {

class LatencyHistory
{
public:
    enum Series { Minimum, Maximum, Average, SeriesCount };
    static constexpr qint64 kDefaultSpanMs = 10 * 60 * 1000; // jitter shows over minutes, not hours

    explicit LatencyHistory(qint64 spanMs = kDefaultSpanMs)
        : m_spanMs(spanMs)
    {
    }

    // One reply's network latencies in ns, `atMs` after the window opened. Points older than the
    // span before this one are dropped.
    void add(qint64 atMs, qint32 minimumNs, qint32 maximumNs, qint32 averageNs);
    const QList<QPointF> &points(Series series) const { return m_points[series]; }
    qint64 spanMs() const { return m_spanMs; }
    void clear();

private:
    qint64 m_spanMs;
    QList<QPointF> m_points[SeriesCount];
};

} // namespace measurement
