/*
 * Turns the fleet monitor's health for each element into HealthRow values, lays the operator's
 * acknowledgements and maintenance windows over those rows, and builds the families that report
 * the shard and the fleet's size. healthRows maps monitor.elements() in order through healthRow.
 * applyOperatorState runs on the finished rows and rewrites their operator fields from scratch
 * each time. fleetSizeFamilies returns a callback that reads the monitor only when an exposition
 * is built.
 */
#include "fleetrows.h"

#include "fleet/fleetmonitor.h"
#include "platform/dottedquad.h"
#include "store/operatorstate.h"

#include <QHash>
#include <QSet>

namespace snmptool {

namespace {

// An absent or negative device value yields no counter, so its sample is left out rather than
// shown: -1 gives nullopt, 42 gives 42.
std::optional<quint64> counter(const std::optional<qint64> &value)
{
    if (!value || *value < 0)
        return std::nullopt;
    return quint64(*value);
}

} // namespace

HealthRow healthRow(const fleet::ElementHealth &element)
{
    HealthRow row;
    row.name = element.name;
    row.group = element.group;
    row.mac = element.target.mac;
    // The address polled, in its plain form; a text that is none stays as stored.
    row.address = element.target.ipv4 ? platform::dottedQuadText(*element.target.ipv4) : element.target.address;
    row.role = store::roleCaption(element.target.role);
    row.state = fleet::healthName(element.verdict.state);
    row.reason = element.verdict.reason;
    // An element that answered as a different device counts as down.
    row.up = element.up && element.verdict.state != fleet::Health::WrongDevice;
    // Counters only from an answer of the element itself: another device's would mix two series.
    if (element.last && row.up) {
        row.audioFramesOk = counter(element.last->goodAudio);
        row.audioFramesBad = counter(element.last->badAudio);
        row.rxFramesBad = counter(element.last->badRx);
        row.ptpSyncOk = counter(element.last->goodSync);
        row.ptpSyncBad = counter(element.last->badSync);
    }
    return row;
}

QList<HealthRow> healthRows(const fleet::FleetMonitor &monitor)
{
    QList<HealthRow> rows;
    rows.reserve(monitor.elements().size());
    for (const fleet::ElementHealth &element : monitor.elements())
        rows << healthRow(element);
    return rows;
}

void applyOperatorState(QList<HealthRow> &rows, const store::OperatorState &state, const QDateTime &nowUtc)
{
    // By MAC once: a fleet of 10,000 with as many marks is read at every scrape.
    QHash<QString, const store::Acknowledgement *> acks;
    for (const store::Acknowledgement &a : state.acknowledgements)
        acks.insert(a.mac, &a);
    QHash<QString, const store::Maintenance *> windows;
    for (const store::Maintenance &m : state.maintenance) {
        if (m.activeAt(nowUtc))
            windows.insert(m.mac, &m);
    }
    const QString ok = fleet::healthName(fleet::Health::Ok);
    for (HealthRow &row : rows) {
        // Cleared first, so calling this again on the same rows with a later nowUtc drops marks
        // that have ended since.
        row.acknowledged.reset();
        row.maintenance.reset();
        // Both lookups key on the MAC, so with duplicate MACs the last entry in state wins. An
        // acknowledgement only shows while the row's state text differs from the OK name.
        if (const store::Acknowledgement *a = acks.value(row.mac); a && row.state != ok)
            row.acknowledged = HealthRow::Acknowledged{a->user, a->time, a->note};
        if (const store::Maintenance *m = windows.value(row.mac))
            row.maintenance = HealthRow::InMaintenance{m->user, m->start, m->until, m->note};
    }
}

std::optional<double> lastRoundSeconds(const fleet::FleetMonitor &monitor)
{
    // A negative lastRoundMs means no round has finished yet; 1500 ms becomes 1.5.
    if (monitor.lastRoundMs() < 0)
        return std::nullopt;
    return monitor.lastRoundMs() / 1000.0;
}

MetricFamilies fleetSizeFamilies(const fleet::FleetMonitor &monitor, Shard shard)
{
    // The monitor is captured by reference, so it must outlive the returned callback; the shard is
    // copied.
    return [&monitor, shard](Exposition &e) {
        using Type = Exposition::Type;
        e.family("tramelon_shard_info", Type::Gauge,
                 u"Always 1; the share of the fleet this serve watches, counted from 0, of how many.");
        e.sample(Labels().add("shard", QString::number(shard.index)).add("shards", QString::number(shard.count)), 1);
        e.family("tramelon_elements", Type::Gauge, u"Elements this serve watches: its share of the database.");
        e.sample(double(monitor.elements().size()));
        // The database family is left out while the count is negative.
        if (monitor.databaseElements() >= 0) {
            e.family("tramelon_database_elements", Type::Gauge,
                     u"Elements the database lists, whichever share watches them.");
            e.sample(double(monitor.databaseElements()));
        }
    };
}

} // namespace snmptool
