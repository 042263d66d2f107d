/*
 * Builds a callback that, on each exposition, writes three trap counter families: one sample per
 * element from the row supplier, plus totals for unknown senders and dropped datagrams.
 */
#include "trapmetrics.h"

#include "fleet/trapreceiver.h"

namespace snmptool {

MetricFamilies trapFamilies(const fleet::TrapReceiver &receiver, std::function<QList<HealthRow>()> rows)
{
    // The receiver is captured by reference, so it must outlive the returned callback; `rows` is
    // called anew on every exposition, so the element list is current.
    return [&receiver, rows = std::move(rows)](Exposition &e) {
        using Type = Exposition::Type;
        e.family("tramelon_traps_total", Type::Counter, u"Traps received from the element since serve started.");
        // Every row gets a sample, even with zero traps.
        for (const HealthRow &row : rows())
            e.sample(Labels().add("mac", row.mac), double(receiver.trapsFor(row.mac)));
        const auto &counters = receiver.counters();
        e.family("tramelon_traps_unknown_sender_total", Type::Counter,
                 u"Traps whose sender is no element of the database.");
        e.sample(double(counters.unknownSenders));
        e.family("tramelon_trap_datagrams_dropped_total", Type::Counter,
                 u"Datagrams on the trap port that were not traps (malformed, oversized, another PDU).");
        e.sample(double(counters.dropped));
    };
}

} // namespace snmptool
