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


} // namespace fleet
