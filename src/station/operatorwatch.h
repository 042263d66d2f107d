#pragma once

#include "fleet/operatormarks.h"
#include "platform/atomicfile.h"
#include "store/operatorstate.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace fleet {
class EventLog;
class FleetMonitor;
} // namespace fleet

namespace station {

// The operator's marks (acknowledgements, maintenance windows) as the running station knows them:
// the file beside the database, read at start and again whenever it is another version on disk
// (a stat every second, the file itself only when it changed), so a `tramelon-snmp ack` from a
// shell shows up as the station's own do. Each change is a line in the event log, and so is a
// window reaching its end time. After each round of the monitor the acknowledgements of elements
// judged OK again are removed from the file (the rule serve and status follow too).
//
// A file that cannot be read or is damaged keeps the marks last read and is never written; the
// reason is told once (readFailed and the event log), and once more when reading works again.
class OperatorWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCheckMs = 1000;

    OperatorWatch(fleet::FleetMonitor &monitor, fleet::EventLog &log, QObject *parent = nullptr);

    // Watches the file of this database from now on (read at once, without a line per mark).
    void start(const QString &databasePath);
    QString path() const { return m_path; }
    // The marks in force as last checked.
    const fleet::MarksInForce &inForce() const { return m_inForce; }
    // The file's marks as last read (a damaged file keeps the previous); judge windows by `now()`.
    const store::OperatorState &state() const { return m_state; }
    QDateTime now() const { return m_now(); }
    // Why the file could not be read (it names the file); empty when it was read or is missing.
    QString error() const { return m_error; }
    // Reads the file again when it changed and tells what changed; the station's own writes call
    // it so their result shows at once.
    void check();
    // For tests: the clock the end times are judged by.
    void setClock(std::function<QDateTime()> nowUtc) { m_now = std::move(nowUtc); }

signals:
    // The marks in force changed: a file another version, or a window that reached its end.
    void marksChanged();
    // The file cannot be read, or is read again: the words to show (once per cause).
    void readChanged(bool readable, const QString &message);
    // The file could not be written to end acknowledgements (once per cause).
    void writeFailed(const QString &message);

private:
    void afterRound();
    QString nameOf(const QString &mac) const;
    void logFile(const QString &text);

    fleet::FleetMonitor &m_monitor;
    fleet::EventLog &m_log;
    QTimer *m_timer = nullptr;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTimeUtc(); };
    QString m_path;
    platform::FileVersion m_version; // of the file last read; exists false: missing or never read
    bool m_versionKnown = false;
    store::OperatorState m_state;
    fleet::MarksInForce m_inForce;
    QString m_error;
    QString m_writeError;
};

} // namespace station
