#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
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

    QDateTime time;   // UTC
    QString kind;     // kKindState, or what another source calls its events ("trap", ...)
    QString element;  // the element's name, or a description such as "unknown sender 127.0.0.9"
    QString mac;      // colon form; empty when no element is known
    QString from;     // state changes: the state names
    QString to;
    QString text;     // state changes: the reason; other kinds: what happened

    // Keys: time (ISO 8601 UTC with milliseconds), kind, element, mac, and from/to/text when set.
    QJsonObject toJson() const;
    // Nothing when `object` lacks a valid time or kind.
    static std::optional<Event> fromJson(const QJsonObject &object);
    // One line for the pane: "22:31:05 TX-HILLTOP [2E:8B:F2:00:00:15] OK -> AUDIO LOST: reason".
    QString displayText() const;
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
    // rotated when the line would take the file past kRotateBytes.
    void append(const Event &event);

    // Newest last; at most kRecentLimit.
    const std::deque<Event> &recent() const { return m_recent; }
    // Why the last write failed; empty after a successful one.
    QString lastError() const { return m_lastError; }

signals:
    void appended(const fleet::Event &event);
    // The first failed write after a good one (or after start): the file and the reason.
    void writeFailed(const QString &message);

private:
    QString write(const QByteArray &line);

    QString m_path;
    std::deque<Event> m_recent;
    QString m_lastError;
    bool m_failureReported = false;
};

} // namespace fleet
