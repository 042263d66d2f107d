#include "fleet/trapfeed.h"

#include "snmp/traptext.h"
#include "fleet/trapreceiver.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>

#include <algorithm>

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
    event.detail = trap.details().join(QLatin1Char('\n'));
    return event;
}

namespace {

// Names as an operator reads them: runs of digits by their value (SITE-2 before SITE-10), the rest
// without regard to case. QCollator's numeric mode needs ICU, which not every Qt build has.
int naturalCompare(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i, endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            // Leading zeros say nothing about the value.
            qsizetype startA = i, startB = j;
            while (startA + 1 < endA && a[startA] == QLatin1Char('0'))
                ++startA;
            while (startB + 1 < endB && b[startB] == QLatin1Char('0'))
                ++startB;
            if (endA - startA != endB - startB)
                return endA - startA < endB - startB ? -1 : 1;
            if (const int order = QStringView(a).sliced(startA, endA - startA).compare(QStringView(b).sliced(startB, endB - startB)))
                return order;
            i = endA;
            j = endB;
            continue;
        }
        const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}

} // namespace

QString TrapFeed::restartBurstText(QList<TrapElement> elements)
{
    std::sort(elements.begin(), elements.end(), [](const TrapElement &a, const TrapElement &b) {
        const int order = naturalCompare(a.name, b.name);
        return order != 0 ? order < 0 : a.mac < b.mac;
    });
    QStringList names;
    names.reserve(elements.size());
    for (const TrapElement &element : elements)
        names.append(element.name.isEmpty() ? element.mac : element.name);
    // Grouped the same on every system: the line also goes to the log file.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("%1 %2 restarted: %3")
        .arg(english.toString(elements.size()),
             elements.size() == 1 ? QStringLiteral("element") : QStringLiteral("elements"),
             names.join(QStringLiteral(", ")));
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
    // Only an element speaking from its own address: a v1 trap may name any agent, and one source
    // must not make the line tell of a whole fleet restarting.
    const bool ownRestart = trap.restart && trap.element && trap.sender == trap.sourceAddress;
    if (ownRestart)
        noteRestart(trap, now);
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
    if (ownRestart) {
        ++m_restarts.held;
        if (!m_summaryTimer->isActive())
            m_summaryTimer->start();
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

void TrapFeed::noteRestart(const TrapEvent &trap, qint64 now)
{
    // A burst that went quiet without its line being written (no timer ran) ends here.
    flushRestarts(now);
    if (m_restarts.elements.isEmpty())
        m_restarts.firstAt = now;
    m_restarts.lastAt = now;
    m_restarts.elements.insert(trap.element->mac, *trap.element);
    m_restarts.sources.insert(trap.element->mac, trap.sourceAddress);
}

void TrapFeed::flushRestarts(qint64 now)
{
    if (m_restarts.elements.isEmpty()
        || (now - m_restarts.lastAt < kRestartQuietMs && now - m_restarts.firstAt < kRestartLongestMs))
        return;
    // Every restart had its own line: nothing to add.
    if (m_restarts.held > 0) {
        QList<TrapElement> elements = m_restarts.elements.values();
        Event event;
        event.time = QDateTime::currentDateTimeUtc();
        event.kind = QString::fromLatin1(kEventKindTrap);
        event.element = QStringLiteral("restart burst");
        event.text = restartBurstText(elements);
        std::sort(elements.begin(), elements.end(),
                  [](const TrapElement &a, const TrapElement &b) { return a.mac < b.mac; });
        QStringList lines;
        lines.reserve(elements.size());
        for (const TrapElement &element : elements)
            lines.append(element.name + QStringLiteral(" [") + element.mac + QStringLiteral("] from ")
                         + m_restarts.sources.value(element.mac));
        event.detail = lines.join(QLatin1Char('\n'));
        m_log.append(event);
    }
    m_restarts = {};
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
    const qint64 now = m_clock();
    flushRestarts(now);
    // Senders quiet long enough to be full again need no bucket.
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        if (now - it->at > 1000 * kBurst / kPerSecond)
            it = m_buckets.erase(it);
        else
            ++it;
    }
    // A burst still going on is told once it is over.
    if (m_restarts.elements.isEmpty())
        m_summaryTimer->stop();
}

} // namespace fleet
