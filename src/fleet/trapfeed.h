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
// the datagrams come from) that floods gets a few lines a second, and one line saying how many more
// it sent: the log keeps its history of state changes and the pane stays readable. The receiver
// still counts every trap.
//
// A site's power coming back restarts hundreds of known devices at once, more than the caps let
// through; each of them matters. A restart (coldStart, warmStart) of a database element that comes
// from the element's own address is therefore never summed up as "more traps": once the restarts
// stop, one line names every element that restarted (their names in the text, name, MAC and
// address one a line in the detail). It is written only when some restart had no line of its own.
// Its length is bounded by the database; traps from unknown senders, and restarts one address
// claims for another, stay under the caps.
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
    static constexpr int kRestartQuietMs = 2000;    // a burst of restarts is over after this long without one
    static constexpr int kRestartLongestMs = 60000; // and told at the latest this long after its first

    using Clock = std::function<qint64()>; // milliseconds

    TrapFeed(TrapReceiver &receiver, EventLog &log, QObject *parent = nullptr);
    void setClock(Clock clock) { m_clock = std::move(clock); }

    void add(const TrapEvent &trap);
    // Writes the "more traps" lines now, and the restart burst's line when the burst is over (the
    // timer does it every kSummaryMs).
    void flushSummaries();
    // Traps with neither a line of their own nor a place in a restart burst's line.
    quint64 notListed() const { return m_notListed; }

    // "3 elements restarted: TX-1, TX-2, TX-10", the names in natural order.
    static QString restartBurstText(QList<TrapElement> elements);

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
    struct RestartBurst
    {
        QHash<QString, TrapElement> elements; // by MAC
        QHash<QString, QString> sources;      // MAC -> the address it restarted from
        qint64 firstAt = 0;
        qint64 lastAt = 0;
        quint64 held = 0; // restarts without a line of their own
    };
    void noteRestart(const TrapEvent &trap, qint64 now);
    void flushRestarts(qint64 now);
    RestartBurst m_restarts;
    QTimer *m_summaryTimer;
    quint64 m_notListed = 0;
};

} // namespace fleet
