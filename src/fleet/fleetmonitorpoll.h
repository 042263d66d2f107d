#pragma once

// What the fleet monitor's two halves share: the state of one element's poll and small helpers.
// Private to src/fleet (fleetmonitor.cpp schedules rounds, fleetmonitorexchanges.cpp runs them).
#include "fleet/fleetmonitor.h"

#include "platform/timing.h"
#include "snmp/snmpengine.h"

#include <QHostAddress>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace fleet {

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

namespace monitordetail {

// The rates of the health rules need a clock that a change of the wall clock does not move.
inline qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline std::optional<std::string> toLatin1(const QString &text)
{
    for (QChar ch : text) {
        if (ch.unicode() > 0xFF)
            return std::nullopt;
    }
    return text.toLatin1().toStdString();
}

inline int replyTimeoutMs()
{
    return std::max(snmp::SnmpEngine::kShortestTimeoutMs, platform::scaledInterval(FleetMonitor::kReplyTimeoutMs));
}

} // namespace monitordetail

} // namespace fleet
