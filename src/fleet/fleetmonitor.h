#pragma once

#include "snmp/snmpcodec.h"
#include "fleet/datagrambatches.h"
#include "fleet/eventlog.h"
#include "fleet/fleethealth.h"
#include "fleet/trapevent.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QEventLoop;
class QTimer;
class QUdpSocket;

namespace fleet {

class EventLog;

// The health of one element as the monitor last saw it.
struct ElementHealth
{
    QString section; // the record's section name
    QString name;    // "name" of the record, blanks trimmed
    QString group;   // store::Element::group; empty: in no group
    // Why the record is incomplete (store::Element::problemText); such an element is never polled.
    QString problems;
    PollTarget target; // MAC, address, community, role, SFN option
    Verdict verdict;   // state and reason
    QDateTime since;   // UTC, when the state began (the first judgement for UNKNOWN at start)
    std::optional<PollSample> last; // the last poll's answers (nothing before the first poll)
    bool up = false;   // the last poll got an answer about the MAC
    QDateTime lastPolled; // UTC; invalid before the first poll
    qint64 lastPollMs = -1; // wall time of the last poll, first request to last answer or timeout
    // Polls in a row without an answer while DOWN; each doubles the rounds it is left out of, up
    // to about a minute. An answer or a trap from it puts it back in every round.
    int downPolls = 0;
    int roundsToSkip = 0; // rounds still to come without a poll of it

    Health state() const { return verdict.state; }
};

// Watches every element of the database in the background: each round reads the MAC and the
// counters of every element over a socket of its own (an ephemeral port on the station's interface
// address, never 2979, so the windows' blocking exchanges go on untouched), many devices at once
// with one request in flight per device address. A reply counts only when it comes from the asked
// address and port with the request id and parameter that were sent; each request waits 1 s.
//
// Silent devices must not slow the others: a request holds one of the slots only for a short
// while (an answer on this network comes well within it), then waits for its answer without one;
// an element that is DOWN is asked only for its MAC, and less often as it stays down. A trap from
// an element polls it at once.
//
// Everything runs on the event loop of the thread that owns the monitor; nothing blocks except
// runRounds(), which is for command-line tools.
class FleetMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalSeconds = 10;
    static constexpr int kMinIntervalSeconds = 2;
    static constexpr int kMaxIntervalSeconds = 3600;
    static constexpr int kReplyTimeoutMs = 1000;
    static constexpr int kDefaultMaxInFlight = 128; // requests holding a slot at once across all devices
    // How long a request holds its slot: past this it is taken for silent and waits on without one.
    static constexpr int kSlotHoldMs = 20;
    // The longest an element that stays DOWN goes without a poll, about.
    static constexpr int kDownBackoffCeilingSeconds = 60;
    static constexpr int kTrapPollGapMs = 1000; // one poll a trap asks for per element, at most
    // Answers handled in one turn of the event loop at most; the rest wait for the next turn.
    static constexpr int kBatchDatagrams = 64;
    static constexpr int kBatchMilliseconds = 5;
    static constexpr int kReadBufferBytes = 512;

    explicit FleetMonitor(QObject *parent = nullptr);
    ~FleetMonitor() override;

    // Read at the start of every round, so added, deleted and edited elements are picked up then.
    void setDatabasePath(const QString &path) { m_databasePath = path; }
    QString databasePath() const { return m_databasePath; }
    // The station interface to send from ("0.0.0.0" for any); takes effect at the next round.
    void setLocalAddress(const QString &address);
    QString localAddress() const { return m_localAddress; }
    void setDevicePort(quint16 port) { m_devicePort = port; }
    quint16 devicePort() const { return m_devicePort; }
    // The local port in use (0 while no socket is bound).
    quint16 localPort() const;

    // Seconds between the starts of two rounds, clamped to 2..3600. A round that runs longer
    // delays the next one; rounds never overlap.
    void setIntervalSeconds(int seconds);
    int intervalSeconds() const { return m_intervalSeconds; }
    static int clampInterval(int seconds);
    void setMaxInFlight(int requests) { m_maxInFlight = qMax(1, requests); }

    // The thresholds of the rate rules, from the next poll on.
    void setHealthRules(const HealthRules &rules) { m_rules = rules; }
    const HealthRules &healthRules() const { return m_rules; }

    // State changes are appended here when set (not owned); the first judgements since start are
    // told in one line at the end of their round (FirstJudgements).
    void setEventLog(EventLog *log) { m_eventLog = log; }
    EventLog *eventLog() const { return m_eventLog; }

    // start(): a round now, then one every interval. stop() ends the schedule and abandons a round
    // in progress (its answers are dropped). Pausing keeps the states as they are and polls nothing
    // until resumed; resuming starts a round at once.
    void start();
    void stop();
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    bool isRunning() const { return m_running; }
    bool isRoundActive() const { return m_roundActive; }

    // One round now, outside the schedule; false (and nothing done) while one is running.
    bool pollNow();
    // Polls this element (colon MAC) at once, in a round or between rounds, and puts it back in
    // every round if it was DOWN: a trap says it is there, or that something changed. False when it
    // is not watched, cannot be polled, its poll is under way already, or a trap polled it less
    // than kTrapPollGapMs ago.
    bool pollElement(const QString &colonMac);
    // For a trap receiver's trapReceived: a trap that names an element polls it (pollElement).
    void pollOnTrap(const fleet::TrapEvent &event);
    // Runs `rounds` rounds, the starts at least `gapMs` apart (counters need time to grow), and
    // returns when the last has finished. For command-line tools: it spins an event loop.
    void runRounds(int rounds, int gapMs);
    // Ends a runRounds() under way at once: the round in progress is abandoned, the states stay as
    // last judged. Nothing happens when none runs.
    void cancelRounds();

    // The elements of the database as of the last round (before it: as of the last reload), in
    // file order.
    const QList<ElementHealth> &elements() const { return m_elements; }
    const ElementHealth *element(const QString &colonMac) const;
    // Reads the database now and takes in added, deleted and edited elements (rounds do it too).
    // A database that cannot be read (missing, not a regular file, no permission, an I/O error)
    // keeps the elements read before, marked stale until a read works again.
    void reloadElements();
    // Why the last read of the database failed; empty when it worked.
    QString databaseError() const { return m_databaseError; }
    bool isStale() const { return !m_databaseError.isEmpty(); }
    // UTC, the last read that worked; invalid before one.
    QDateTime lastDatabaseRead() const { return m_lastDatabaseRead; }
    // Watches only the elements whose MAC this accepts (a share of a fleet split between several
    // monitors); every element when unset. Applied at each reload.
    void setElementFilter(std::function<bool(const QString &colonMac)> accept)
    {
        m_accept = std::move(accept);
        m_records.clear(); // taken in again through the filter
    }
    // Watches only the members of that group (store::Element::group); every element when unset.
    // Applied at each reload, after the filter above.
    void setGroupFilter(std::optional<QString> group)
    {
        m_group = std::move(group);
        m_records.clear();
    }
    // How many elements the database listed at the last reload, watched or not; -1 before one.
    int databaseElements() const { return m_databaseElements; }

    QMap<Health, int> stateCounts() const;
    QString summaryText() const { return fleet::summaryText(stateCounts()); }
    int roundsCompleted() const { return m_roundsCompleted; }
    // Wall time of the last round, first request to last answer or wait; -1 before one.
    qint64 lastRoundMs() const { return m_lastRoundMs; }
    // How many rounds in a row an element that stays DOWN is left out of, at most, at this interval.
    int downBackoffCeilingRounds() const;
    // Why the socket could not be bound; empty when it was.
    QString errorString() const { return m_error; }

signals:
    // An element's state changed (after the change is in elements()).
    void stateChanged(const fleet::ElementHealth &element, fleet::Health from);
    // The element list changed (added, deleted or edited elements, or a new order).
    void elementsChanged();
    void roundFinished(int round, qint64 durationMs);
    void pausedChanged(bool paused);
    // The socket could not be bound; the round is skipped (every element keeps its state).
    void socketError(const QString &message);
    // The database could not be read (once per cause), or is read again: the words to show.
    void databaseReadChanged(bool readable, const QString &message);
    // An element left a readable database ("NAME removed from the database").
    void elementRemoved(const QString &name, const QString &mac, const QString &message);

private:
    struct Pending; // one element's poll under way (or the last one, done)
    struct Deadline
    {
        qint64 at; // on m_clock
        int index;
        quint64 sendSequence; // tells this request's deadline from an earlier request's
    };
    void scheduleNext();
    void beginRound();
    void finishRound();
    void abandonRound();
    bool ensureSocket();
    void enqueue(int index, bool inRound);
    void pump();
    void sendNext(int index);
    void releaseSlot(Pending &p);
    void advance(int index);
    void handleAnswer(std::span<const std::uint8_t> data, const QHostAddress &sender, quint16 senderPort);
    void onTick();
    void armTick();
    void finishPoll(int index);
    void scheduleBackoff(ElementHealth &e);
    void applyVerdict(int index, const HealthHistory &next, const QDateTime &now);
    void logStation(const QString &text, const QString &element = {}, const QString &mac = {});

    QString m_databasePath;
    QString m_databaseError;  // the words shown, while stale
    QString m_databaseReason; // its cause, told once
    QDateTime m_lastDatabaseRead;
    QString m_localAddress = QStringLiteral("0.0.0.0");
    quint16 m_devicePort = 161;
    int m_intervalSeconds = kDefaultIntervalSeconds;
    int m_maxInFlight = kDefaultMaxInFlight;
    EventLog *m_eventLog = nullptr;
    HealthRules m_rules;
    FirstJudgements m_firstJudgements;
    std::function<bool(const QString &)> m_accept;
    std::optional<QString> m_group;
    int m_databaseElements = -1;

    QUdpSocket *m_socket = nullptr;
    QTimer *m_schedule = nullptr; // the next round
    QTimer *m_tick = nullptr;     // the earliest deadline of the requests out
    DatagramBatches m_batches;
    bool m_running = false;
    bool m_paused = false;
    bool m_roundActive = false;
    QString m_error;

    QList<store::Element> m_records; // the database's list as last taken in
    QList<ElementHealth> m_elements;
    QList<HealthHistory> m_histories; // parallel to m_elements
    std::vector<Pending> m_polls;     // by element index
    // Every request waits the same time and holds its slot the same time, so each list in the
    // order sent stays sorted.
    std::deque<Deadline> m_deadlines;
    std::deque<Deadline> m_slotDeadlines;
    QHash<quint32, std::deque<int>> m_addressQueues; // device address -> its elements still to poll, the active one first
    std::deque<quint32> m_waitingAddresses;          // addresses whose next poll has not started
    std::deque<int> m_ready;                         // polls with an answer in, to send their next request
    QHash<quint32, int> m_busy;                      // device address -> element whose poll is under way
    int m_inFlight = 0;      // requests holding a slot
    int m_activePolls = 0;   // queued or under way, in a round or not
    int m_roundPolls = 0;    // of those, the round's
    quint64 m_sendSequence = 0;
    snmp::RequestIdCounter m_requestIds;
    QElapsedTimer m_clock;      // deadlines, started once
    QElapsedTimer m_roundClock; // the round in progress
    int m_roundsCompleted = 0;
    QEventLoop *m_roundsLoop = nullptr; // runRounds()'s, while it waits
    bool m_roundsCancelled = false;
    qint64 m_lastRoundMs = -1;
};

// What the window shows beside the interval: "round 1.2 s", or "round 4.3 s: longer than the
// 3 s interval" when the rounds cannot start an interval apart. Empty before the first round.
QString roundTimeText(qint64 lastRoundMs, int intervalSeconds);

} // namespace fleet
