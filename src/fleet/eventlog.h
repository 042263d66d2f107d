#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <optional>

// The station's event log: one JSON object per line in the user's state folder, and the newest
// events in memory for the event pane. Anything may add an event (state changes of the fleet
// monitor, received traps, ...); a write that fails is reported once and never stops the caller.
namespace fleet {

struct Event
{
    static constexpr char kKindState[] = "state"; // a fleet monitor state change
    static constexpr char kKindLog[] = "eventlog"; // the log about itself: events it could not write
    static constexpr char kKindDatabase[] = "database"; // the database unreadable, read again, an element gone
    static constexpr char kKindSummary[] = "summary";   // many first judgements told in one line

    QDateTime time;   // UTC
    QString kind;     // kKindState, or what another source calls its events ("trap", ...)
    QString element;  // the element's name, or a description such as "unknown sender 127.0.0.9"
    QString mac;      // colon form; empty when no element is known
    QString from;     // state changes: the state names
    QString to;
    QString text;     // state changes: the reason; other kinds: what happened
    QString detail;   // what does not fit one line (a trap's every field, a burst's every element); may hold line breaks

    // Keys: time (ISO 8601 UTC with milliseconds), kind, element, mac, and from/to/text/detail when set.
    QJsonObject toJson() const;
    // Nothing when `object` lacks a valid time or kind.
    static std::optional<Event> fromJson(const QJsonObject &object);
    // One line for the pane: "22:31:05 TX-HILLTOP [2E:8B:F2:00:00:15] OK -> AUDIO LOST: reason".
    QString displayText() const;
};

// What the event pane's filter tells apart, by the event's kind.
enum class EventGroup {
    State,    // state changes and the first judgements' summary
    Trap,     // traps, their summaries and restart bursts
    Operator, // what operators and other writers did: every kind not named below (acknowledgements, maintenance, changes)
    Station,  // the station about itself: the log or the database unreadable, the trap port refused
};
EventGroup eventGroup(const QString &kind);

// The first judgement of each element since start, told in one line ("1,000 elements judged:
// 965 OK, 35 with problems") rather than a fleet's worth of "UNKNOWN -> OK" lines that would push
// everything else out of the pane. A first judgement to a problem state is still told on its own,
// as its reason is what the operator acts on; it is counted in the line too.
class FirstJudgements
{
public:
    // Counts `event` when it is a state change out of UNKNOWN of an element (by MAC) not judged
    // since start; true when it is to be told only in the summary (a first judgement to OK).
    [[nodiscard]] bool fold(const Event &event);
    // The summary of the first judgements counted since the last call, at `time`; nothing when
    // none were.
    [[nodiscard]] std::optional<Event> takeSummary(const QDateTime &time);
    // "1,000 elements judged: 965 OK, 35 with problems"; the part whose count is 0 is left out.
    static QString summaryText(int ok, int problems);

private:
    QSet<QString> m_judged;
    int m_ok = 0;
    int m_problems = 0;
};

class EventLog : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kRotateBytes = 10 * 1024 * 1024; // then events.jsonl becomes events.jsonl.1
    static constexpr int kRecentLimit = 1000;                 // kept in memory for the pane

    // `path` empty: defaultPath().
    explicit EventLog(const QString &path = {}, QObject *parent = nullptr);

    // $XDG_STATE_HOME/tramelon-nms/events.jsonl, else ~/.local/state/tramelon-nms/events.jsonl.
    static QString defaultPath();
    QString path() const { return m_path; }
    QString rotatedPath() const { return m_path + QStringLiteral(".1"); }

    // Keeps the event for the pane, emits appended(), and writes it to the file: created with mode
    // 0600 (its folder 0700), a line of at most one event (line breaks inside values are escaped),
    // rotated when the line would take the file past kRotateBytes. Only whole lines: a write that
    // fails part-way is cut back, and a file that does not end with a line break (cut by another
    // hand) gets one before our line. Events that could not be written are counted; the first
    // write that works again is preceded by the line "N events could not be written ...".
    void append(const Event &event);

    // Newest last; at most kRecentLimit.
    const std::deque<Event> &recent() const { return m_recent; }
    // Why the last write failed; empty after a successful one.
    QString lastError() const { return m_lastError; }
    // Events kept for the pane but not in the file since the last write that worked.
    quint64 unwritten() const { return m_unwritten; }

signals:
    void appended(const fleet::Event &event);
    // The first failed write after a good one (or after start): the file and the reason.
    void writeFailed(const QString &message);
    // unwritten() changed: one more event lost, or 0 once the count is in the file.
    void unwrittenChanged(quint64 count);

private:
    QString write(const QByteArray &line);
    void remember(const Event &event);

    QString m_path;
    std::deque<Event> m_recent;
    QString m_lastError;
    bool m_failureReported = false;
    quint64 m_unwritten = 0;
    QString m_firstLoss; // why the first of the unwritten events was lost
};

} // namespace fleet
