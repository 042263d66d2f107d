#include "fleet/fleetmonitor.h"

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

struct FleetMonitor::Pending
{
    QList<int> parameters;
    std::optional<std::string> community; // nothing: no request can carry the record's
    int step = 0;
    PollSample sample;
    QHostAddress address;
    quint32 addressKey = 0;
    quint8 requestId = 0;
    quint64 sendSequence = 0; // tells a deadline of this request from one of an earlier request
    bool awaiting = false;
    bool holdsSlot = false;
    bool done = true;
    bool inRound = false; // the round waits for it; a trap's poll between rounds does not hold one
    qint64 startedAt = 0;
    qint64 trapPollAt = -FleetMonitor::kTrapPollGapMs; // on m_clock
};

namespace {

// The rates of the health rules need a clock that a change of the wall clock does not move.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<std::string> toLatin1(const QString &text)
{
    for (QChar ch : text) {
        if (ch.unicode() > 0xFF)
            return std::nullopt;
    }
    return text.toLatin1().toStdString();
}

int replyTimeoutMs()
{
    return std::max(snmp::SnmpEngine::kShortestTimeoutMs, platform::scaledInterval(FleetMonitor::kReplyTimeoutMs));
}

} // namespace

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
    m_clock.start();
    m_schedule->setSingleShot(true);
    m_tick->setSingleShot(true);
    m_tick->setTimerType(Qt::PreciseTimer); // slots come back on time
    connect(m_schedule, &QTimer::timeout, this, [this] {
        if (m_running && !m_paused && !m_roundActive)
            beginRound();
    });
    connect(m_tick, &QTimer::timeout, this, &FleetMonitor::onTick);
}

FleetMonitor::~FleetMonitor() = default;

void FleetMonitor::setLocalAddress(const QString &address)
{
    if (address.trimmed() == m_localAddress)
        return;
    m_localAddress = address.trimmed();
    if (m_socket && m_activePolls == 0) {
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

quint16 FleetMonitor::localPort() const
{
    return m_socket && m_socket->state() == QAbstractSocket::BoundState ? m_socket->localPort() : 0;
}

int FleetMonitor::clampInterval(int seconds)
{
    return std::clamp(seconds, kMinIntervalSeconds, kMaxIntervalSeconds);
}

void FleetMonitor::setIntervalSeconds(int seconds)
{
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
    return std::max(1, kDownBackoffCeilingSeconds / m_intervalSeconds);
}

bool FleetMonitor::pollElement(const QString &colonMac)
{
    if (m_paused || m_polls.size() != std::size_t(m_elements.size()))
        return false;
    for (int i = 0; i < m_elements.size(); ++i) {
        ElementHealth &e = m_elements[i];
        if (e.target.mac.compare(colonMac, Qt::CaseInsensitive) != 0)
            continue;
        e.downPolls = 0;
        e.roundsToSkip = 0;
        Pending &p = m_polls[std::size_t(i)];
        // A flood of traps from one device polls it once a second at most.
        const qint64 now = m_clock.elapsed();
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
    QEventLoop loop;
    const auto finished = connect(this, &FleetMonitor::roundFinished, &loop, &QEventLoop::quit);
    m_roundsLoop = &loop;
    m_roundsCancelled = false;
    if (m_roundActive)
        loop.exec();
    QElapsedTimer sinceStart;
    for (int i = 0; i < rounds && !m_roundsCancelled; ++i) {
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
        if (m_roundActive)
            loop.exec();
    }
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
        QString section, name, problems;
        PollTarget target;
    };
    QList<Read> read;
    // The same elements as the tree lists, from the one reading of the file.
    QList<store::Element> records;
    const QString unreadable = m_databasePath.isEmpty() ? QStringLiteral("no such file")
                                                        : store::ElementDatabase(m_databasePath).readExisting(records);
    // A file that cannot be read says nothing about the fleet: the last one read stays, marked
    // stale, and the operator hears it once, then once more when reading works again.
    // A station that never had a database starts with none: no fleet yet is not a lost one.
    const bool neverThere = unreadable == QLatin1String("no such file") && !m_lastDatabaseRead.isValid();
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

    QHash<QString, int> oldIndex;
    for (int i = 0; i < m_elements.size(); ++i)
        oldIndex.insert(m_elements[i].target.mac, i);
    QList<ElementHealth> elements;
    QList<HealthHistory> histories;
    bool changed = read.size() != m_elements.size();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < read.size(); ++i) {
        const Read &r = read[i];
        ElementHealth e;
        HealthHistory h;
        if (const auto it = oldIndex.constFind(r.target.mac); it != oldIndex.constEnd()) {
            e = m_elements[*it];
            h = m_histories[*it];
            const PollTarget &was = e.target;
            changed = changed || *it != i || e.name != r.name || e.problems != r.problems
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
    event.element = element.isEmpty() ? QStringLiteral("Station") : element;
    event.mac = mac;
    event.text = text;
    m_eventLog->append(event);
}

bool FleetMonitor::ensureSocket()
{
    const QHostAddress local = m_localAddress.isEmpty()
                                   ? QHostAddress(QHostAddress::AnyIPv4)
                                   : platform::hostFromDottedQuad(m_localAddress).value_or(QHostAddress());
    // Still bound where it should be; an interface chosen during a round takes effect here.
    if (m_socket && m_socket->state() == QAbstractSocket::BoundState && m_socket->localAddress() == local)
        return true;
    delete m_socket;
    m_socket = new QUdpSocket(this);
    // Port 0: the system picks a free port, so the windows' 2979 stays theirs.
    if (local.isNull() || local.protocol() != QAbstractSocket::IPv4Protocol
        || !m_socket->bind(local, 0, QAbstractSocket::DontShareAddress)) {
        const QString message = QStringLiteral("The fleet monitor cannot use the interface %1: %2")
                                    .arg(m_localAddress, local.isNull() ? QStringLiteral("not an address")
                                                                        : m_socket->errorString());
        delete m_socket;
        m_socket = nullptr;
        if (message != m_error) {
            m_error = message;
            emit socketError(message);
        }
        return false;
    }
    m_error.clear();
    // Many answers can arrive between two passes of the event loop.
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    connect(m_socket, &QUdpSocket::readyRead, this, [this] { m_batches.onReadyRead(); });
    return true;
}

void FleetMonitor::beginRound()
{
    m_schedule->stop();
    reloadElements();
    m_roundActive = true;
    m_roundClock.start();
    m_roundPolls = 0;
    if (m_polls.size() != std::size_t(m_elements.size()))
        m_polls.assign(std::size_t(m_elements.size()), Pending{});

    if (!ensureSocket()) {
        finishRound();
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < m_elements.size(); ++i) {
        const PollTarget &target = m_elements[i].target;
        Pending &p = m_polls[std::size_t(i)];
        if (!p.done) {
            // A trap's poll under way: the round takes it as its own.
            if (!p.inRound) {
                p.inRound = true;
                ++m_roundPolls;
            }
            continue;
        }
        if (!m_elements[i].problems.isEmpty()) {
            HealthHistory next;
            next.verdict = {Health::Incomplete, m_elements[i].problems};
            applyVerdict(i, next, now);
            continue;
        }
        // A complete record's address is an address or empty (store::Element lists it damaged otherwise).
        if (!target.ipv4) {
            applyVerdict(i, judgePoll(target, m_histories[i], PollSample{}, m_rules), now);
            continue;
        }
        // DOWN and left out of this round: its back-off.
        if (m_elements[i].roundsToSkip > 0) {
            --m_elements[i].roundsToSkip;
            continue;
        }
        enqueue(i, true);
    }
    if (m_roundPolls == 0) {
        finishRound();
        return;
    }
    pump();
}

void FleetMonitor::enqueue(int index, bool inRound)
{
    Pending &p = m_polls[std::size_t(index)];
    const PollTarget &target = m_elements[index].target;
    p.parameters = pollParameters(target);
    p.community = toLatin1(target.community);
    p.step = 0;
    p.sample = {};
    p.address = QHostAddress(*target.ipv4);
    p.addressKey = *target.ipv4;
    p.awaiting = false;
    p.holdsSlot = false;
    p.done = false;
    p.inRound = inRound;
    ++m_activePolls;
    m_roundPolls += inRound;
    auto &queue = m_addressQueues[p.addressKey];
    if (queue.empty())
        m_waitingAddresses.push_back(p.addressKey);
    queue.push_back(index);
}

void FleetMonitor::pump()
{
    // Polls under way first: they finish sooner and free their address for the next element.
    while (m_inFlight < m_maxInFlight && (!m_ready.empty() || !m_waitingAddresses.empty())) {
        if (!m_ready.empty()) {
            const int index = m_ready.front();
            m_ready.pop_front();
            sendNext(index);
            continue;
        }
        const quint32 key = m_waitingAddresses.front();
        m_waitingAddresses.pop_front();
        const int index = m_addressQueues[key].front();
        m_busy.insert(key, index);
        m_polls[std::size_t(index)].startedAt = m_clock.elapsed();
        sendNext(index);
    }
}

void FleetMonitor::sendNext(int index)
{
    Pending &p = m_polls[std::size_t(index)];
    const int parameter = p.parameters[p.step];
    p.requestId = m_requestIds.next();
    std::optional<snmp::Bytes> request;
    if (p.community)
        request = snmp::buildGetRequest(*p.community, std::uint8_t(parameter), p.requestId);
    p.awaiting = true;
    p.holdsSlot = true;
    ++m_inFlight;
    p.sendSequence = ++m_sendSequence;
    const bool sent = request
                      && m_socket->writeDatagram(reinterpret_cast<const char *>(request->data()),
                                                 qint64(request->size()), p.address, m_devicePort)
                             == qint64(request->size());
    // Unsent (a community no request can carry, a send refused): it times out like a lost one,
    // so the element's state follows the same rules.
    (void)sent;
    const qint64 now = m_clock.elapsed();
    m_deadlines.push_back({now + replyTimeoutMs(), index, p.sendSequence});
    m_slotDeadlines.push_back({now + kSlotHoldMs, index, p.sendSequence});
    if (!m_tick->isActive())
        armTick();
}

void FleetMonitor::releaseSlot(Pending &p)
{
    if (!p.holdsSlot)
        return;
    p.holdsSlot = false;
    --m_inFlight;
}

void FleetMonitor::armTick()
{
    qint64 next = -1;
    if (!m_slotDeadlines.empty())
        next = m_slotDeadlines.front().at;
    if (!m_deadlines.empty() && (next < 0 || m_deadlines.front().at < next))
        next = m_deadlines.front().at;
    if (next < 0)
        m_tick->stop();
    else
        m_tick->start(int(std::max<qint64>(0, next - m_clock.elapsed())));
}

void FleetMonitor::handleAnswer(std::span<const std::uint8_t> data, const QHostAddress &sender, quint16 senderPort)
{
    if (m_activePolls == 0)
        return;
    bool isV4 = false;
    const quint32 key = sender.toIPv4Address(&isV4);
    const auto busy = m_busy.constFind(key);
    if (!isV4 || busy == m_busy.constEnd())
        return;
    const int index = *busy;
    Pending &p = m_polls[std::size_t(index)];
    const int parameter = p.parameters[p.step];
    const snmp::AwaitedReply awaited{key, m_devicePort, p.requestId, std::uint8_t(parameter)};
    // A datagram that filled the buffer is bigger than any answer of ours.
    if (!p.awaiting || data.size() >= std::size_t(kReadBufferBytes) || !snmp::acceptsReply(awaited, key, senderPort, data))
        return; // not the answer to the request out: forged, late or stray
    p.awaiting = false;
    releaseSlot(p);
    const QString text = QString::fromLatin1(snmp::acceptedReplyText(data));
    storeAnswer(p.sample, parameter, text);
    advance(index);
    pump();
}

void FleetMonitor::onTick()
{
    const qint64 now = m_clock.elapsed();
    // Not answered in the slot's time: silent, most likely. It waits on for its answer, and its
    // slot goes to a device that answers.
    while (!m_slotDeadlines.empty() && m_slotDeadlines.front().at <= now) {
        const Deadline d = m_slotDeadlines.front();
        m_slotDeadlines.pop_front();
        Pending &p = m_polls[std::size_t(d.index)];
        if (p.sendSequence == d.sendSequence)
            releaseSlot(p);
    }
    // Thousands of silent devices time out together: judged a batch per turn of the event loop,
    // the rest at the next turn (armTick finds their deadlines passed).
    QElapsedTimer batch;
    batch.start();
    while (!m_deadlines.empty() && m_deadlines.front().at <= now && batch.elapsed() < kBatchMilliseconds) {
        const Deadline d = m_deadlines.front();
        m_deadlines.pop_front();
        Pending &p = m_polls[std::size_t(d.index)];
        if (p.done || !p.awaiting || p.sendSequence != d.sendSequence)
            continue;
        p.awaiting = false;
        releaseSlot(p);
        advance(d.index);
        if (m_activePolls == 0)
            break;
    }
    pump();
    armTick();
}

void FleetMonitor::advance(int index)
{
    Pending &p = m_polls[std::size_t(index)];
    const bool macStep = p.step == 0;
    // Without the MAC, or with another device's, the counters would say nothing about this element.
    if (macStep && (!p.sample.answered() || p.sample.mac->compare(m_elements[index].target.mac, Qt::CaseInsensitive) != 0)) {
        finishPoll(index);
        return;
    }
    if (++p.step >= p.parameters.size()) {
        finishPoll(index);
        return;
    }
    m_ready.push_back(index);
}

void FleetMonitor::finishPoll(int index)
{
    Pending &p = m_polls[std::size_t(index)];
    p.done = true;
    p.awaiting = false;
    releaseSlot(p);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ElementHealth &e = m_elements[index];
    e.last = p.sample;
    e.up = p.sample.answered();
    e.lastPolled = now;
    e.lastPollMs = m_clock.elapsed() - p.startedAt;
    p.sample.takenMs = steadyMs();
    applyVerdict(index, judgePoll(e.target, m_histories[index], p.sample, m_rules), now);
    scheduleBackoff(e);

    // The address is free for the next element that shares it.
    auto queue = m_addressQueues.find(p.addressKey);
    queue->pop_front();
    m_busy.remove(p.addressKey);
    if (queue->empty())
        m_addressQueues.erase(queue);
    else
        m_waitingAddresses.push_back(p.addressKey);
    if (--m_activePolls == 0) {
        // Nothing waits: what is left refers to polls already done (and to indexes a reload may change).
        m_deadlines.clear();
        m_slotDeadlines.clear();
        m_tick->stop();
    }
    if (p.inRound) {
        p.inRound = false;
        if (--m_roundPolls == 0 && m_roundActive)
            finishRound();
    }
}

void FleetMonitor::scheduleBackoff(ElementHealth &e)
{
    if (e.up || e.state() != Health::Down) {
        e.downPolls = 0;
        e.roundsToSkip = 0;
        return;
    }
    // Left out of 0, 1, 3, 7, ... rounds after each silent poll: asked again after 1, 2, 4, 8 rounds.
    ++e.downPolls;
    const int wait = std::min(1 << std::min(e.downPolls - 1, 16), downBackoffCeilingRounds());
    e.roundsToSkip = wait - 1;
}

void FleetMonitor::applyVerdict(int index, const HealthHistory &next, const QDateTime &now)
{
    ElementHealth &e = m_elements[index];
    const Health from = e.verdict.state;
    m_histories[index] = next;
    e.verdict = next.verdict;
    if (from == next.verdict.state)
        return;
    e.since = now;
    if (m_eventLog) {
        Event event;
        event.time = now;
        event.kind = QString::fromLatin1(Event::kKindState);
        event.element = e.name;
        event.mac = e.target.mac;
        event.from = healthName(from);
        event.to = healthName(e.verdict.state);
        event.text = e.verdict.reason;
        if (!m_firstJudgements.fold(event))
            m_eventLog->append(event);
    }
    emit stateChanged(e, from);
}

void FleetMonitor::abandonRound()
{
    m_roundActive = false;
    m_roundPolls = 0;
    if (m_activePolls == 0)
        return;
    m_tick->stop();
    m_deadlines.clear();
    m_slotDeadlines.clear();
    for (Pending &p : m_polls)
        p = Pending{};
    m_addressQueues.clear();
    m_waitingAddresses.clear();
    m_ready.clear();
    m_busy.clear();
    m_inFlight = 0;
    m_activePolls = 0;
}

void FleetMonitor::finishRound()
{
    m_roundActive = false;
    m_lastRoundMs = m_roundClock.elapsed();
    ++m_roundsCompleted;
    if (const auto summary = m_firstJudgements.takeSummary(QDateTime::currentDateTimeUtc()); summary && m_eventLog)
        m_eventLog->append(*summary);
    if (m_running && !m_paused)
        scheduleNext();
    emit roundFinished(m_roundsCompleted, m_lastRoundMs);
}

void FleetMonitor::scheduleNext()
{
    const qint64 sinceStart = m_roundClock.isValid() ? m_roundClock.elapsed() : 0;
    m_schedule->start(int(std::max<qint64>(0, qint64(m_intervalSeconds) * 1000 - sinceStart)));
}

QString roundTimeText(qint64 lastRoundMs, int intervalSeconds)
{
    if (lastRoundMs < 0)
        return {};
    const QString round = QStringLiteral("round %1 s").arg(double(lastRoundMs) / 1000.0, 0, 'f', 1);
    if (lastRoundMs <= qint64(intervalSeconds) * 1000)
        return round;
    return QStringLiteral("%1: longer than the %2 s interval").arg(round).arg(intervalSeconds);
}

} // namespace fleet
