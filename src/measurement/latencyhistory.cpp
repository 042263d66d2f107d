/*
 * Each add appends one point to every series, then trims each list from the front; the trim stops
 * at the first recent point, so it relies on atMs growing from call to call.
 */
#include "measurement/latencyhistory.h"

namespace measurement {

void LatencyHistory::add(qint64 atMs, qint32 minimumNs, qint32 maximumNs, qint32 averageNs)
{
    const double seconds = double(atMs) / 1000.0;
    const qint32 values[SeriesCount] = {minimumNs, maximumNs, averageNs};
    // With the ten-minute default, adding at 700000 ms drops points before 100 s.
    const double oldest = double(atMs - m_spanMs) / 1000.0;
    for (int s = 0; s < SeriesCount; ++s) {
        QList<QPointF> &points = m_points[s];
        points.append(QPointF(seconds, double(values[s]) / 1000.0));
        while (!points.isEmpty() && points.first().x() < oldest)
            points.removeFirst();
    }
}

void LatencyHistory::clear()
{
    for (QList<QPointF> &points : m_points)
        points.clear();
}

} // namespace measurement
