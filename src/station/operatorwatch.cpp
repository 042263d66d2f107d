/*
 * Keeps the operator's acknowledgements and maintenance marks in step with their file and with the
 * monitor. start reads the file once, records its stat version and starts a periodic timer. check
 * rereads the file only when that version changes and keeps the last good marks on a read error.
 * It then works out which marks are in force now and turns the differences into event-log entries
 * and marksChanged. afterRound writes out acknowledgements whose elements have recovered, then
 * calls check at once. Read and write errors are logged and signalled once per distinct message.
 */
#include "station/operatorwatch.h"

#include "fleet/eventlog.h"
#include "fleet/fleetmonitor.h"

#include <QFile>
#include <QTimer>

#include <sys/stat.h>

namespace station {

namespace {

platform::FileVersion versionOf(const QString &path)
{
    struct stat st{};
    // A failed stat, such as a missing file, gives a default version, so the file vanishing counts
    // as one change.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return platform::FileVersion::of(st);
}

} // namespace

OperatorWatch::OperatorWatch(fleet::FleetMonitor &monitor, fleet::EventLog &log, QObject *parent)
    : QObject(parent)
    , m_monitor(monitor)
    , m_log(log)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(kCheckMs);
    connect(m_timer, &QTimer::timeout, this, &OperatorWatch::check);
    connect(&m_monitor, &fleet::FleetMonitor::roundFinished, this, &OperatorWatch::afterRound);
}

void OperatorWatch::start(const QString &databasePath)
{
    m_path = store::operatorStatePath(databasePath);
    m_versionKnown = false;
    m_error.clear();
    const store::OperatorStateRead read = store::readOperatorState(m_path);
    m_version = versionOf(m_path);
    m_versionKnown = true;
    if (!read.ok()) {
        m_error = read.error;
        const QString message = m_error + QStringLiteral("; acknowledgements and maintenance are not shown");
        logFile(message);
        emit readChanged(false, message);
    }
    m_state = read.state;
    // Worked out with the same clock that check and logFile use.
    m_inForce = fleet::MarksInForce::of(m_state, m_now());
    // The timer starts only after the first read, so periodic checks always have a path.
    m_timer->start();
    // Emitted even when the read failed, so views show whatever state the failed read returned.
    emit marksChanged();
}

void OperatorWatch::check()
{
    if (m_path.isEmpty())
        return;
    const QDateTime now = m_now();
    const platform::FileVersion version = versionOf(m_path);
    // Without a new version the file is not reread, but the marks in force are still recomputed
    // below.
    if (!m_versionKnown || !(version == m_version)) {
        m_version = version;
        m_versionKnown = true;
        const store::OperatorStateRead read = store::readOperatorState(m_path);
        if (!read.ok()) {
            // The marks last read stay: a damaged file says nothing about what the operator meant.
            if (read.error != m_error) {
                m_error = read.error;
                const QString message = m_error + QStringLiteral("; the acknowledgements and maintenance last read are kept");
                logFile(message);
                emit readChanged(false, message);
            }
        } else {
            // The "read again" notice is sent only after an earlier error.
            if (!m_error.isEmpty()) {
                m_error.clear();
                const QString message = QStringLiteral("%1 is read again").arg(m_path);
                logFile(message);
                emit readChanged(true, message);
            }
            m_state = read.state;
        }
    }
    // Recomputed on every tick, so a maintenance window opening or closing by the clock shows up
    // even when the file is unchanged.
    fleet::MarksInForce after = fleet::MarksInForce::of(m_state, now);
    // An acknowledgement gone while its element is OK ended by itself, whoever removed it.
    const QStringList recovered = fleet::recoveredAcknowledgements(m_monitor.elements(), [this] {
        // Holds only the acknowledgements in force before this check, so recovered ones are judged
        // against the previous marks.
        store::OperatorState acked;
        for (const store::Acknowledgement &a : std::as_const(m_inForce.acknowledgements))
            acked.acknowledgements.append(a);
        return acked;
    }());
    const QList<fleet::Event> events =
        fleet::markEvents(m_inForce, after, recovered, [this](const QString &mac) { return nameOf(mac); });
    // Replaced only after the events are built, so the next tick compares against this one.
    m_inForce = std::move(after);
    for (const fleet::Event &event : events)
        m_log.append(event);
    if (!events.isEmpty())
        emit marksChanged();
}

void OperatorWatch::afterRound()
{
    // Skipped when nothing was started, when the file is unreadable (so a damaged file is not
    // written over), or when nothing is acknowledged.
    if (m_path.isEmpty() || !m_error.isEmpty() || m_inForce.acknowledgements.isEmpty())
        return;
    // This check works on the marks in memory, so the file is touched only when some
    // acknowledgement has actually recovered.
    if (fleet::recoveredAcknowledgements(m_monitor.elements(), m_state).isEmpty())
        return;
    const fleet::AcknowledgementsEnded ended = fleet::endRecoveredAcknowledgements(m_path, m_monitor.elements());
    if (!ended.saved) {
        // Each distinct write error is logged and signalled once; repeats stay silent until the
        // error changes or a save succeeds.
        if (ended.saved.error != m_writeError) {
            m_writeError = ended.saved.error;
            logFile(m_writeError);
            emit writeFailed(m_writeError);
        }
        return;
    }
    m_writeError.clear();
    // Runs check at once, so the new file version is read and the ended acknowledgements are
    // logged without waiting for the timer.
    check();
}

QString OperatorWatch::nameOf(const QString &mac) const
{
    const fleet::ElementHealth *element = m_monitor.element(mac);
    return element ? element->name : QString();
}

void OperatorWatch::logFile(const QString &text)
{
    fleet::Event event;
    // These entries use the watch's own clock and are attributed to the station, not to an
    // element.
    event.time = m_now();
    event.kind = QStringLiteral("operator file");
    event.element = QStringLiteral("Station");
    event.text = text;
    m_log.append(event);
}

} // namespace station
