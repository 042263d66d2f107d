#pragma once

#include "fleet/eventlog.h"
#include "fleet/trapevent.h"

#include <QHash>
#include <QObject>

#include <functional>

class QTimer;

namespace fleet {

class TrapReceiver;

inline constexpr char kEventKindTrap[] = "trap";
inline constexpr char kEventKindTrapReceiver[] = "traps";

// The log's line for a trap: the element (or "unknown sender ADDRESS") and everything else in text.
Event trapLogEvent(const TrapEvent &trap);

// Puts the receiver's traps and its failure to listen into the event log. A sender (the address
// the datagrams come from) that floods gets a few lines a second, and one line saying how many more it sent: the log keeps its history
// of state changes and the pane stays readable. The receiver still counts every trap.
class TrapFeed : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBurst = 20;        // lines a sender may have at once
    static constexpr int kPerSecond = 5;     // and then a second
    static constexpr int kAllBurst = 200;    // all senders together
    static constexpr int kAllPerSecond = 50;
    static constexpr int kSummaryMs = 1000;  // how often the "more traps" lines are written
    static constexpr int kSummarySenders = 10; // a line each; the others share one
    static constexpr int kMaxSenders = 4096;   // senders with an allowance of their own

    using Clock = std::function<qint64()>; // milliseconds

    TrapFeed(TrapReceiver &receiver, EventLog &log, QObject *parent = nullptr);
    void setClock(Clock clock) { m_clock = std::move(clock); }

    void add(const TrapEvent &trap);
    // Writes the "more traps" lines now (the timer does it every kSummaryMs).
    void flushSummaries();
    quint64 notListed() const { return m_notListed; }

private:
    struct Bucket
    {
        double tokens = kBurst;
        qint64 at = 0;
    };
    bool take(Bucket &bucket, int burst, int perSecond, qint64 now);

    EventLog &m_log;
    Clock m_clock;
    QHash<QString, Bucket> m_buckets;
    Bucket m_all{kAllBurst, 0};
    struct Held
    {
        TrapEvent last; // names the element of the summary line
        quint64 count = 0;
    };
    QHash<QString, Held> m_held;
    quint64 m_heldElsewhere = 0; // not listed, from senders beyond kSummarySenders
    QTimer *m_summaryTimer;
    quint64 m_notListed = 0;
};

} // namespace fleet
