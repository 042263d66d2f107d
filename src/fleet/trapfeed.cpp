#include "fleet/trapfeed.h"

#include "snmp/traptext.h"
#include "fleet/trapreceiver.h"

#include <QElapsedTimer>
#include <QTimer>

namespace fleet {

Event trapLogEvent(const TrapEvent &trap)
{
    Event event;
    event.time = trap.time;
    event.kind = QString::fromLatin1(kEventKindTrap);
    event.element = trap.element ? trap.element->name : QStringLiteral("unknown sender ") + trap.sender;
    event.mac = trap.element ? trap.element->mac : QString();
    event.text = trap.kind + QStringLiteral(" (") + trap.version + QStringLiteral(" from ") + trap.source
                 + QStringLiteral(", community ") + trap.community + QStringLiteral(", enterprise ") + trap.enterprise
                 + QStringLiteral(", uptime ") + QString::fromStdString(snmp::ticksText(trap.uptime)) + QLatin1Char(')');
    if (!trap.bindings.isEmpty())
        event.text += QStringLiteral(": ") + trap.bindings.join(QStringLiteral("; "));
    return event;
}

TrapFeed::TrapFeed(TrapReceiver &receiver, EventLog &log, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_summaryTimer(new QTimer(this))
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    m_clock = [] { return started.elapsed(); };
    m_summaryTimer->setInterval(kSummaryMs);
    connect(m_summaryTimer, &QTimer::timeout, this, &TrapFeed::flushSummaries);
    connect(&receiver, &TrapReceiver::trapReceived, this, &TrapFeed::add);
    connect(&receiver, &TrapReceiver::listenFailed, this, [this](const QString &message) {
        Event event;
        event.time = QDateTime::currentDateTimeUtc();
        event.kind = QString::fromLatin1(kEventKindTrapReceiver);
        event.element = QStringLiteral("Station");
        event.text = message;
        m_log.append(event);
    });
}

bool TrapFeed::take(Bucket &bucket, int burst, int perSecond, qint64 now)
{
    bucket.tokens = std::min<double>(burst, bucket.tokens + double(now - bucket.at) * perSecond / 1000.0);
    bucket.at = now;
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}

void TrapFeed::add(const TrapEvent &trap)
{
    const qint64 now = m_clock();
    // By the datagram's source, never the agent address a v1 trap claims: anyone may name a real
    // device there, and its flood would use up that device's allowance.
    auto it = m_buckets.find(trap.sourceAddress);
    // Forged sources by the thousand share the common allowance only, so a flood cannot make the
    // feed hold a bucket for each of them.
    if (it == m_buckets.end() && m_buckets.size() < kMaxSenders)
        it = m_buckets.insert(trap.sourceAddress, Bucket{kBurst, now});
    const bool ownRoom = it != m_buckets.end() && take(*it, kBurst, kPerSecond, now);
    // Both must have room; a sender over its own share does not use up everyone else's.
    if (ownRoom && take(m_all, kAllBurst, kAllPerSecond, now)) {
        m_log.append(trapLogEvent(trap));
        return;
    }
    ++m_notListed;
    if (m_held.contains(trap.sourceAddress) || m_held.size() < kSummarySenders) {
        Held &held = m_held[trap.sourceAddress];
        held.last = trap;
        ++held.count;
    } else {
        ++m_heldElsewhere;
    }
    if (!m_summaryTimer->isActive())
        m_summaryTimer->start();
}

void TrapFeed::flushSummaries()
{
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        Event event = trapLogEvent(it->last);
        event.time = QDateTime::currentDateTimeUtc();
        event.text = QStringLiteral("%1 more traps not listed (more than %2 a second), the last: %3")
                         .arg(it->count)
                         .arg(kPerSecond)
                         .arg(event.text);
        m_log.append(event);
    }
    m_held.clear();
    if (m_heldElsewhere) {
        Event event;
        event.time = QDateTime::currentDateTimeUtc();
        event.kind = QString::fromLatin1(kEventKindTrap);
        event.element = QStringLiteral("other senders");
        event.text = QStringLiteral("%1 more traps not listed (more than %2 a second from all senders)")
                         .arg(m_heldElsewhere)
                         .arg(kAllPerSecond);
        m_log.append(event);
        m_heldElsewhere = 0;
    }
    // Senders quiet long enough to be full again need no bucket.
    const qint64 now = m_clock();
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        if (now - it->at > 1000 * kBurst / kPerSecond)
            it = m_buckets.erase(it);
        else
            ++it;
    }
    m_summaryTimer->stop();
}

} // namespace fleet
