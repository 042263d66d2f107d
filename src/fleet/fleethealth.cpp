#include "fleet/fleethealth.h"

#include "fleet/counterplan.h"

#include <QStringList>

namespace fleet {

namespace cat = snmp::catalogue;

namespace {

struct NamedState
{
    Health health;
    const char *name;
};

constexpr NamedState kNames[] = {
    {Health::WrongDevice, "WRONG DEVICE"}, {Health::Down, "DOWN"}, {Health::AudioLost, "AUDIO LOST"},
    {Health::Sync, "SYNC"},                {Health::Errors, "ERRORS"}, {Health::Ok, "OK"},
    {Health::Unknown, "UNKNOWN"},          {Health::Incomplete, "INCOMPLETE"},
};

bool readsBadSync(const PollTarget &target)
{
    return counterPlan(target.role, target.sfn).decoderSync;
}

// Growth of a counter between two polls; nothing when it went backwards (a new start).
std::optional<qint64> growth(const std::optional<qint64> &before, const std::optional<qint64> &now)
{
    if (!before || !now || *now < *before)
        return std::nullopt;
    return *now - *before;
}

QString grewText(const char *what, qint64 by)
{
    return QStringLiteral("%1 grew by %2").arg(QLatin1String(what)).arg(by);
}

QString stayedText(const char *what, qint64 at)
{
    return QStringLiteral("%1 stayed at %2").arg(QLatin1String(what)).arg(at);
}

Verdict judgeCounters(const PollTarget &target, const PollSample &before, const PollSample &now)
{
    if (growth(before.goodAudio, now.goodAudio) == 0)
        return {Health::AudioLost, stayedText("OK audio frames", *now.goodAudio)};

    QStringList sync;
    if (target.sfn && growth(before.goodSync, now.goodSync) == 0)
        sync.append(stayedText("good PTP syncs", *now.goodSync));
    if (readsBadSync(target)) {
        if (const auto by = growth(before.badSync, now.badSync); by && *by > 0)
            sync.append(grewText("bad PTP syncs", *by));
    }
    if (!sync.isEmpty())
        return {Health::Sync, sync.join(QStringLiteral("; "))};

    QStringList errors;
    if (const auto by = growth(before.badAudio, now.badAudio); by && *by > 0)
        errors.append(grewText("bad audio frames", *by));
    if (const auto by = growth(before.badRx, now.badRx); by && *by > 0)
        errors.append(grewText("bad RX frames", *by));
    if (!errors.isEmpty())
        return {Health::Errors, errors.join(QStringLiteral("; "))};

    return {Health::Ok, QStringLiteral("counters growing, no errors")};
}

QString counterName(int parameter)
{
    switch (parameter) {
    case cat::DecoderGoodAudioFrames:
    case cat::EncoderGoodAudioFrames:
        return QStringLiteral("OK audio frames");
    case cat::DecoderBadAudioFrames:
    case cat::EncoderBadAudioFrames:
        return QStringLiteral("bad audio frames");
    case cat::RxFramesBad:
        return QStringLiteral("bad RX frames");
    case cat::PtpSyncGood:
        return QStringLiteral("good PTP syncs");
    case cat::PtpSyncBad:
        return QStringLiteral("bad PTP syncs");
    default:
        return QStringLiteral("parameter %1").arg(parameter);
    }
}

// The sample's field for a counter parameter; nullptr for the MAC and anything else.
template <typename Sample>
auto counterSlot(Sample &sample, int parameter) -> decltype(&sample.goodAudio)
{
    switch (parameter) {
    case cat::DecoderGoodAudioFrames:
    case cat::EncoderGoodAudioFrames:
        return &sample.goodAudio;
    case cat::DecoderBadAudioFrames:
    case cat::EncoderBadAudioFrames:
        return &sample.badAudio;
    case cat::RxFramesBad:
        return &sample.badRx;
    case cat::PtpSyncGood:
        return &sample.goodSync;
    case cat::PtpSyncBad:
        return &sample.badSync;
    default:
        return nullptr;
    }
}

} // namespace

QString healthName(Health health)
{
    for (const NamedState &n : kNames) {
        if (n.health == health)
            return QString::fromLatin1(n.name);
    }
    return {};
}

std::optional<Health> healthFromName(const QString &name)
{
    for (const NamedState &n : kNames) {
        if (name == QLatin1String(n.name))
            return n.health;
    }
    return std::nullopt;
}

QList<Health> allHealthStates()
{
    QList<Health> states;
    for (const NamedState &n : kNames)
        states.append(n.health);
    return states;
}

QList<int> pollParameters(const PollTarget &target)
{
    const CounterPlan plan = counterPlan(target.role, target.sfn);
    QList<int> parameters{cat::MacAddress, plan.goodAudio, plan.badAudio, cat::RxFramesBad};
    if (plan.goodSync)
        parameters << cat::PtpSyncGood;
    if (plan.decoderSync)
        parameters << cat::PtpSyncBad;
    return parameters;
}

bool PollSample::complete(const PollTarget &target) const
{
    if (!answered())
        return false;
    for (const int parameter : pollParameters(target)) {
        if (const auto *slot = counterSlot(*this, parameter); slot && !slot->has_value())
            return false;
    }
    return true;
}

void storeAnswer(PollSample &sample, int parameter, const QString &text)
{
    if (parameter == cat::MacAddress) {
        if (!text.isEmpty())
            sample.mac = text.toUpper();
        return;
    }
    auto *slot = counterSlot(sample, parameter);
    if (!slot)
        return;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (ok)
        *slot = value;
}

HealthHistory judgePoll(const PollTarget &target, const HealthHistory &before, const PollSample &poll)
{
    HealthHistory next = before;
    if (target.address.trimmed().isEmpty()) {
        next = {};
        next.verdict = {Health::Unknown, QStringLiteral("no address in the record")};
        return next;
    }
    if (!poll.answered()) {
        next.incompletePolls = 0;
        ++next.missedPolls;
        if (next.missedPolls >= 2)
            next.verdict = {Health::Down, QStringLiteral("no answer from %1 on %2 polls in a row")
                                              .arg(target.address.trimmed())
                                              .arg(next.missedPolls)};
        return next; // a single lost datagram keeps the state as it was
    }
    next.missedPolls = 0;
    if (poll.mac->compare(target.mac, Qt::CaseInsensitive) != 0) {
        // Another device: its counters say nothing about this element, so forget the baseline.
        next.baseline.reset();
        next.incompletePolls = 0;
        next.verdict = {Health::WrongDevice, QStringLiteral("answers as %1").arg(*poll.mac)};
        return next;
    }
    if (!poll.complete(target)) {
        ++next.incompletePolls;
        if (next.incompletePolls >= 2 || before.verdict.state == Health::WrongDevice
            || before.verdict.state == Health::Down) {
            QStringList missing;
            for (const int parameter : pollParameters(target)) {
                if (const auto *slot = counterSlot(poll, parameter); slot && !slot->has_value())
                    missing.append(counterName(parameter));
            }
            next.verdict = {Health::Unknown, QStringLiteral("no answer about %1").arg(missing.join(QStringLiteral(", ")))};
        }
        return next;
    }
    next.incompletePolls = 0;
    if (!before.baseline) {
        next.baseline = poll;
        next.verdict = {Health::Unknown, QStringLiteral("first reading; the counters need a second")};
        return next;
    }
    next.verdict = judgeCounters(target, *before.baseline, poll);
    next.baseline = poll;
    return next;
}

QString summaryText(const QMap<Health, int> &counts)
{
    static const Health bestFirst[] = {Health::Ok,   Health::Unknown,   Health::Incomplete, Health::Errors,
                                       Health::Sync, Health::AudioLost, Health::Down,       Health::WrongDevice};
    QStringList parts;
    for (const Health health : bestFirst) {
        if (const int n = counts.value(health); n > 0)
            parts.append(QStringLiteral("%1 %2").arg(n).arg(healthName(health)));
    }
    return parts.isEmpty() ? QStringLiteral("no elements") : parts.join(QStringLiteral(", "));
}

} // namespace fleet
