/*
 * Keeps the last accepted reading of each named counter as the base for the next reading, and
 * gives the rate between the two readings.
 */
#include "fleet/counterrates.h"

namespace fleet {

std::optional<RatePoint> CounterRates::add(const QString &counter, qint64 atMs, const QString &value)
{
    bool ok = false;
    const quint64 now = value.trimmed().toULongLong(&ok);
    if (!ok)
        return std::nullopt; // an "ERROR" or a damaged answer: the previous reading stays the base
    const auto previous = m_last.constFind(counter);
    const bool first = previous == m_last.constEnd();
    const Reading before = first ? Reading{} : *previous;
    // An out-of-order reading is refused and leaves the old base in place.
    if (!first && atMs <= before.atMs)
        return std::nullopt;
    m_last.insert(counter, Reading{atMs, now});
    // A backwards value still becomes the base: after 900, a reading of 500 gives nothing, and 530
    // one second later gives 30/s.
    if (first || now < before.value)
        return std::nullopt;
    const double seconds = double(atMs - before.atMs) / 1000.0;
    return RatePoint{double(atMs) / 1000.0, double(now - before.value) / seconds};
}

} // namespace fleet
