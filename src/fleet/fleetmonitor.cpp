/*
 * Drives the monitor's round schedule, the lifetime of its socket, the single-element polls that
 * traps ask for, the blocking runs of command-line tools and the reload of the element list from
 * the database. Control moves through two single-shot timers: m_schedule starts the next round,
 * and m_tick wakes the deadline handling. Answers arrive in batches from m_batches and go to
 * handleAnswer. m_elements, m_histories and m_polls stay parallel by index, so reloadElements will
 * not rebuild them while any poll is active. A database that cannot be read leaves the last list
 * in place, and each cause is told once.
 */
#include "fleet/fleetmonitor.h"
#include "fleet/fleetmonitorpoll.h"

#include "platform/hostaddress.h"
#include "platform/timing.h"
#include "snmp/replyacceptance.h"
#include "snmp/snmpengine.h"
#include "fleet/eventlog.h"
#include "store/elementdatabase.h"

#include <QEventLoop>
#include <QSet>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>

namespace fleet {

namespace cat = snmp::catalogue;
using namespace monitordetail;


// The socket lambda returns m_socket at the moment it is called, so the batches follow a socket
// that is dropped and created again later.
FleetMonitor::FleetMonitor(QObject *parent)
    : QObject(parent)
    , m_schedule(new QTimer(this))
    , m_tick(new QTimer(this))
    , m_batches(
          this, [this] { return m_socket; }, kReadBufferBytes, kBatchDatagrams, kBatchMilliseconds,
          [this](std::span<const std::uint8_t> data, const QHostAddress &sender, quint16 senderPort) {
              handleAnswer(data, sender, senderPort);
          })
{
    // Deadlines and the trap-poll gap are measured on this one clock, which is never restarted.
    m_clock.start();
    m_schedule->setSingleShot(true);
    m_tick->setSingleShot(true);
    m_tick->setTimerType(Qt::PreciseTimer); // slots come back on time
    // A timeout that fires after a pause, a stop or the start of another round does nothing.
    connect(m_schedule, &QTimer::timeout, this, [this] {
        if (m_running && !m_paused && !m_roundActive)
            beginRound();
    });
    connect(m_tick, &QTimer::timeout, this, &FleetMonitor::onTick);
}

FleetMonitor::~FleetMonitor() = default;

void FleetMonitor::setLocalAddress(const QString &address)
{
    // The same address with different blanks around it keeps the bound socket.
    if (address.trimmed() == m_localAddress)
        return;
    m_localAddress = address.trimmed();
    // While polls are under way, the bound socket is kept because their answers come to its port.
    if (m_socket && m_activePolls == 0) {
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

quint16 FleetMonitor::localPort() const
{
    return m_socket && m_socket->state() == QAbstractSocket::BoundState ? m_socket->localPort() : 0;
}

// For example, 1 gives 2 and 5000 gives 3600.
int FleetMonitor::clampInterval(int seconds)
{
    return std::clamp(seconds, kMinIntervalSeconds, kMaxIntervalSeconds);
}

void FleetMonitor::setIntervalSeconds(int seconds)
{
    // A pending wait is restarted so the new interval applies at once. scheduleNext counts the
    // interval from the start of the last round.
    m_intervalSeconds = clampInterval(seconds);
    if (m_schedule->isActive())
        scheduleNext();
}

void FleetMonitor::start()
{
    if (m_running)
        return;
    m_running = true;
    if (!m_paused && !m_roundActive)
        beginRound();
}

void FleetMonitor::stop()
{
    m_running = false;
    m_schedule->stop();
    // The round is abandoned before the socket goes, and its answers are dropped.
    abandonRound();
    if (m_socket) {
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void FleetMonitor::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (paused) {
        m_schedule->stop();
        abandonRound();
    } else if (m_running && !m_roundActive) {
        beginRound();
    }
    emit pausedChanged(paused);
}

bool FleetMonitor::pollNow()
{
    if (m_roundActive)
        return false;
    beginRound();
    return true;
}

int FleetMonitor::downBackoffCeilingRounds() const
{
    // At a 10 s interval this is 60 / 10 = 6 rounds. At 120 s the division gives 0, which is
    // raised to 1.
    return std::max(1, kDownBackoffCeilingSeconds / m_intervalSeconds);
}

bool FleetMonitor::pollElement(const QString &colonMac)
{
    // The index i addresses both m_elements and m_polls, so the two must have the same size.
    if (m_paused || m_polls.size() != std::size_t(m_elements.size()))
        return false;
    for (int i = 0; i < m_elements.size(); ++i) {
        ElementHealth &e = m_elements[i];
        if (e.target.mac.compare(colonMac, Qt::CaseInsensitive) != 0)
            continue;
        // The backoff is cleared before the checks below, so even a refused poll puts the element
        // back into every round.
        e.downPolls = 0;
        e.roundsToSkip = 0;
        Pending &p = m_polls[std::size_t(i)];
        // A flood of traps from one device polls it once a second at most.
        const qint64 now = m_clock.elapsed();
        // Each check refuses one case: an incomplete record, no address, a poll still under way,
        // or a socket that cannot be bound. The gap check works like this: a trap at 5000 ms after
        // one at 4400 ms is 600 ms apart, less than 1000, so it is refused.
        if (!e.problems.isEmpty() || !e.target.ipv4 || !p.done || now - p.trapPollAt < kTrapPollGapMs
            || !ensureSocket())
            return false;
        p.trapPollAt = now;
        enqueue(i, false);
        pump();
        return true;
    }
    return false;
}

void FleetMonitor::pollOnTrap(const TrapEvent &event)
{
    if (event.element)
        (void)pollElement(event.element->mac);
}

void FleetMonitor::runRounds(int rounds, int gapMs)
{
    // This one loop is quit by roundFinished, by the gap timer and by cancelRounds.
    QEventLoop loop;
    const auto finished = connect(this, &FleetMonitor::roundFinished, &loop, &QEventLoop::quit);
    m_roundsLoop = &loop;
    m_roundsCancelled = false;
    // A round that is already running is waited out first, so pollNow below can start a round.
    if (m_roundActive)
        loop.exec();
    QElapsedTimer sinceStart;
    for (int i = 0; i < rounds && !m_roundsCancelled; ++i) {
        // The gap is counted from the start of the previous round. With a gap of 5000 ms and a
        // round that took 1200 ms, the wait is 3800 ms.
        if (i > 0 && sinceStart.elapsed() < gapMs) {
            QTimer gap;
            gap.setSingleShot(true);
            connect(&gap, &QTimer::timeout, &loop, &QEventLoop::quit);
            gap.start(int(gapMs - sinceStart.elapsed()));
            loop.exec();
            if (m_roundsCancelled)
                break;
        }
        sinceStart.start();
        if (!pollNow())
            break;
        // A round can finish before pollNow returns, and then there is nothing to wait for.
        if (m_roundActive)
            loop.exec();
    }
    // The loop pointer is cleared before it goes out of scope, so a later cancelRounds does
    // nothing.
    m_roundsLoop = nullptr;
    disconnect(finished);
}

void FleetMonitor::cancelRounds()
{
    if (!m_roundsLoop)
        return;
    m_roundsCancelled = true;
    abandonRound();
    m_roundsLoop->quit();
}

const ElementHealth *FleetMonitor::element(const QString &colonMac) const
{
    for (const ElementHealth &e : m_elements) {
        if (e.target.mac.compare(colonMac, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

QMap<Health, int> FleetMonitor::stateCounts() const
{
    QMap<Health, int> counts;
    for (const ElementHealth &e : m_elements)
        ++counts[e.state()];
    return counts;
}

void FleetMonitor::reloadElements()
{
    if (m_activePolls > 0)
        return; // indexes are in use; the next round reloads
    struct Read
    {
        QString section, name, group, problems;
        PollTarget target;
    };
    QList<Read> read;
    // The same elements as the tree lists, from the one reading of the file.
    QList<store::Element> records;
    // An unset path is treated as a missing file.
    const QString unreadable = m_databasePath.isEmpty() ? QStringLiteral("no such file")
                                                        : store::ElementDatabase(m_databasePath).readExisting(records);
    // A file that cannot be read says nothing about the fleet: the last one read stays, marked
    // stale, and the operator hears it once, then once more when reading works again.
    // A station that never had a database starts with none: no fleet yet is not a lost one.
    const bool neverThere = unreadable == QLatin1String("no such file") && !m_lastDatabaseRead.isValid();
    // A failure with the same cause as last time returns silently; only a new cause is logged and
    // signalled.
    if (!unreadable.isEmpty() && !neverThere) {
        if (unreadable == m_databaseReason)
            return;
        m_databaseReason = unreadable;
        m_databaseError = QStringLiteral("cannot read the database %1: %2; the %3 elements read before are kept")
                              .arg(m_databasePath, unreadable)
                              .arg(m_elements.size());
        logStation(m_databaseError);
        emit databaseReadChanged(false, m_databaseError);
        return;
    }
    // When a database was never there, the last-read time stays invalid, so the next missing-file
    // result is still read as no fleet yet.
    if (!neverThere)
        m_lastDatabaseRead = QDateTime::currentDateTimeUtc();
    if (!m_databaseError.isEmpty()) {
        m_databaseError.clear();
        m_databaseReason.clear();
        const QString message = QStringLiteral("the database %1 is read again").arg(m_databasePath);
        logStation(message);
        emit databaseReadChanged(true, message);
    }
    // The database hands out the very same list while the file is unchanged: nothing to take in,
    // and a round over a large fleet starts without building its list again.
    if (!records.isEmpty() && records.isSharedWith(m_records))
        return;
    m_records = records;
    for (const store::Element &element : records) {
        Read r;
        r.section = element.section;
        r.name = element.name.trimmed();
        r.group = element.group;
        r.problems = element.problemText();
        r.target.mac = element.mac;
        r.target.address = element.snmpAddressText().trimmed();
        r.target.ipv4 = element.snmpAddress;
        r.target.community = element.readCommunity;
        r.target.role = element.role;
        r.target.sfn = element.sfn;
        read.append(r);
    }

    // Counted and filtered from the same reading, so a share never adds up against another file.
    m_databaseElements = int(read.size());
    if (m_accept)
        read.removeIf([this](const Read &r) { return !m_accept(r.target.mac); });
    if (m_group)
        read.removeIf([this](const Read &r) { return r.group != *m_group; });

    QHash<QString, int> oldIndex;
    for (int i = 0; i < m_elements.size(); ++i)
        oldIndex.insert(m_elements[i].target.mac, i);
    QList<ElementHealth> elements;
    QList<HealthHistory> histories;
    // A change in size alone marks the list as changed. An element that keeps its MAC but moves
    // position also counts as a change, through *it != i below.
    bool changed = read.size() != m_elements.size();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < read.size(); ++i) {
        const Read &r = read[i];
        ElementHealth e;
        HealthHistory h;
        // A known MAC carries over its verdict, backoff and history. Only the record fields are
        // taken again from the new reading.
        if (const auto it = oldIndex.constFind(r.target.mac); it != oldIndex.constEnd()) {
            e = m_elements[*it];
            h = m_histories[*it];
            const PollTarget &was = e.target;
            changed = changed || *it != i || e.name != r.name || e.group != r.group || e.problems != r.problems
                      || was.address != r.target.address || was.community != r.target.community
                      || was.role != r.target.role || was.sfn != r.target.sfn;
            // Other counters are read after a change of role or option: the old ones compare with nothing.
            if (was.role != r.target.role || was.sfn != r.target.sfn)
                h.baseline.reset();
        } else {
            changed = true;
            h.verdict = {Health::Unknown, QStringLiteral("not polled yet")};
            e.verdict = h.verdict;
            e.since = now;
        }
        e.section = r.section;
        e.name = r.name;
        e.group = r.group;
        e.problems = r.problems;
        e.target = r.target;
        elements.append(e);
        histories.append(h);
    }
    // A readable file is believed: what left it goes, each said by name.
    QSet<QString> kept;
    for (const ElementHealth &e : elements)
        kept.insert(e.target.mac);
    for (const ElementHealth &e : std::as_const(m_elements)) {
        if (!kept.contains(e.target.mac)) {
            const QString message = QStringLiteral("%1 removed from the database").arg(e.name.isEmpty() ? e.target.mac : e.name);
            logStation(message, e.name, e.target.mac);
            emit elementRemoved(e.name, e.target.mac, message);
        }
    }
    m_elements = elements;
    m_histories = histories;
    // Every element gets a fresh poll record. This is possible only because no poll was active, as
    // checked at the top.
    m_polls.assign(std::size_t(m_elements.size()), Pending{});
    if (changed)
        emit elementsChanged();
}

void FleetMonitor::logStation(const QString &text, const QString &element, const QString &mac)
{
    if (!m_eventLog)
        return;
    Event event;
    event.time = QDateTime::currentDateTimeUtc();
    event.kind = QString::fromLatin1(Event::kKindDatabase);
    // Messages that concern no element are filed under "Station".
    event.element = element.isEmpty() ? QStringLiteral("Station") : element;
    event.mac = mac;
    event.text = text;
    m_eventLog->append(event);
}

void FleetMonitor::scheduleNext()
{
    // With an interval of 10 s and a round that took 3200 ms, the next round starts in 6800 ms. A
    // round longer than the interval starts the next one at once.
    const qint64 sinceStart = m_roundClock.isValid() ? m_roundClock.elapsed() : 0;
    m_schedule->start(int(std::max<qint64>(0, qint64(m_intervalSeconds) * 1000 - sinceStart)));
}

QString roundTimeText(qint64 lastRoundMs, int intervalSeconds)
{
    if (lastRoundMs < 0)
        return {};
    // For example, 1234 ms gives "round 1.2 s". 4300 ms at a 3 s interval is over 3000 ms, so the
    // text adds "longer than the 3 s interval".
    const QString round = QStringLiteral("round %1 s").arg(double(lastRoundMs) / 1000.0, 0, 'f', 1);
    if (lastRoundMs <= qint64(intervalSeconds) * 1000)
        return round;
    return QStringLiteral("%1: longer than the %2 s interval").arg(round).arg(intervalSeconds);
}

} // namespace fleet
