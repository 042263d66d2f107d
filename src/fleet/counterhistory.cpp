/*
 * Keeps a bounded list of counter samples for each element MAC, taken from each element's last
 * answered poll, and turns one counter's samples into per-second rates through CounterRates.
 * record() expects the whole current element list on every call, since it adds new polls and also
 * forgets every MAC missing from that list.
 */
#include "fleet/counterhistory.h"

#include "fleet/fleetmonitor.h"

#include <QSet>

namespace fleet {

void CounterHistory::record(const QList<ElementHealth> &elements)
{
    QSet<QString> present;
    for (const ElementHealth &element : elements) {
        const QString mac = element.target.mac.toUpper();
        present.insert(mac);
        if (!element.last || !element.last->answered() || !element.lastPolled.isValid())
            continue;
        // operator[] creates an empty list the first time a MAC is seen.
        QList<CounterSample> &samples = m_samples[mac];
        // Comparing with the newest sample's time turns a repeat call with the same poll into a
        // no-op, and it also skips a poll older than the newest sample.
        if (!samples.isEmpty() && samples.last().at >= element.lastPolled)
            continue;
        const PollSample &poll = *element.last;
        samples.append({element.lastPolled, poll.goodAudio, poll.badAudio, poll.goodSync, poll.badSync});
        // With the default depth of 360, the 361st sample pushes out the oldest.
        while (samples.size() > m_depth)
            samples.removeFirst();
    }
    // Uses the iterator returned by erase, so removal while walking the hash stays valid.
    for (auto it = m_samples.begin(); it != m_samples.end();) {
        if (present.contains(it.key()))
            ++it;
        else
            it = m_samples.erase(it);
    }
}

QList<RatePoint> historyRates(const QList<CounterSample> &samples, Counter counter, const QDateTime &origin)
{
    CounterRates rates;
    QList<RatePoint> points;
    for (const CounterSample &sample : samples) {
        const std::optional<qint64> &value = counter == Counter::GoodAudio  ? sample.goodAudio
                                             : counter == Counter::BadAudio ? sample.badAudio
                                             : counter == Counter::GoodSync ? sample.goodSync
                                                                            : sample.badSync;
        if (!value) {
            rates.clear(); // a gap: the next reading starts afresh
            continue;
        }
        // One CounterRates serves one counter here, so a fixed key is enough; a sample before
        // `origin` gives a negative time.
        if (const auto point = rates.add(QStringLiteral("c"), origin.msecsTo(sample.at), QString::number(*value)))
            points.append(*point);
    }
    return points;
}

} // namespace fleet
