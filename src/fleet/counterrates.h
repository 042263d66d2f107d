#pragma once

#include <QHash>
#include <QString>

#include <optional>

// Per-second rates of device counters read now and then (the statistics window's refreshes):
// each reading after the first gives the growth since the previous one divided by the time
// between them.
namespace fleet {

struct RatePoint
{
    double seconds = 0;   // when the later reading was taken, from the start of the series
    double perSecond = 0; // growth per second since the earlier reading
};

class CounterRates
{
public:
    // One reading of `counter` (a decimal text as the device gave it) taken `atMs` after the start.
    // Nothing for the first reading of a counter, a value that is not a whole number, a counter
    // that went backwards (the device restarted or its counters were cleared: the next reading
    // starts afresh from this one) or a reading no later than the previous one.
    std::optional<RatePoint> add(const QString &counter, qint64 atMs, const QString &value);
    void clear() { m_last.clear(); }

private:
    struct Reading
    {
        qint64 atMs;
        quint64 value;
    };
    QHash<QString, Reading> m_last;
};

} // namespace fleet
