/*
 * Judges each element's health from successive polls of its counters. pollParameters lists what to
 * ask by the CounterPlan, storeAnswer files each answer into a PollSample, and judgePoll compares
 * that sample with the element's HealthHistory to give the next verdict. The history holds the
 * last complete poll as the baseline and error marks spanning about a minute. The file also maps
 * Health to and from display names, parses typed rate limits and summarises counts per state.
 */
#include "fleet/fleethealth.h"

#include "fleet/counterplan.h"

#include <QStringList>

#include <algorithm>

namespace fleet {

namespace cat = snmp::catalogue;

namespace {

struct NamedState
{
    Health health;
    const char *name;
};

// One table serves both name lookups and the order of allHealthStates(). A Health value missing
// here gets an empty name and cannot be parsed back.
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
    // A missing or backwards value gives nothing, while equal values give 0. judgeCounters tests
    // that 0 to find a stalled counter.
    if (!before || !now || *now < *before)
        return std::nullopt;
    return *now - *before;
}

QString stayedText(const char *what, qint64 at)
{
    return QStringLiteral("%1 stayed at %2").arg(QLatin1String(what)).arg(at);
}

ErrorMark markOf(const PollSample &poll)
{
    return {poll.takenMs, poll.badAudio, poll.badRx, poll.badSync};
}

bool wentBack(const ErrorMark &before, const ErrorMark &now)
{
    // A counter counts as going back only when both marks hold it, so a value missing on either
    // side is ignored.
    const auto back = [](const std::optional<qint64> &a, const std::optional<qint64> &b) { return a && b && *b < *a; };
    // A time earlier than the previous mark also counts as going back, which restarts the rates.
    return now.takenMs < before.takenMs || back(before.badAudio, now.badAudio) || back(before.badRx, now.badRx)
           || back(before.badSync, now.badSync);
}

// Per minute since `from`, the time taken as a minute when shorter; nothing without growth.
std::optional<double> ratePerMinute(const std::optional<qint64> &from, qint64 fromMs, const std::optional<qint64> &now,
                                    qint64 nowMs)
{
    const auto by = growth(from, now);
    if (!by || *by <= 0)
        return std::nullopt;
    // The span is floored at the window so short spans are not inflated. Growth of 3 over 30 s
    // gives 3.0/min rather than 6.
    const qint64 span = std::max(nowMs - fromMs, HealthRules::kWindowMs);
    return double(*by) * 60000.0 / double(span);
}

QString perMinuteText(double value)
{
    // One decimal below 10 and none above: 3.0, but 12.
    return QString::number(value, 'f', value < 10 ? 1 : 0);
}

// "bad audio frames at 3.0/min (above 2/min)" when the counter came faster than `limit`.
void checkRate(QStringList &faults, const char *what, const std::optional<qint64> &from, qint64 fromMs,
               const std::optional<qint64> &now, qint64 nowMs, double limit)
{
    // Only a rate strictly above the limit is a fault; a rate equal to the limit passes.
    if (const auto rate = ratePerMinute(from, fromMs, now, nowMs); rate && *rate > limit) {
        faults.append(QStringLiteral("%1 at %2/min (above %3/min)")
                          .arg(QLatin1String(what), perMinuteText(*rate), QString::number(limit, 'g', 6)));
    }
}

Verdict judgeCounters(const PollTarget &target, const PollSample &before, const ErrorMark *oldest,
                      const PollSample &now, const HealthRules &rules)
{
    // Checks run in order: audio, then sync, then errors, and the first class that finds anything
    // is the verdict. An element with stalled audio and a high error rate is therefore AUDIO LOST
    // only. A result of 0 means both values were present, so *now.goodAudio holds a value.
    if (growth(before.goodAudio, now.goodAudio) == 0)
        return {Health::AudioLost, stayedText("OK audio frames", *now.goodAudio)};

    QStringList sync;
    // Stalled good syncs need the SFN option. The bad-sync rate needs an SFN DECODER and an oldest
    // mark, so it is not checked right after marks are reset.
    if (target.sfn && growth(before.goodSync, now.goodSync) == 0)
        sync.append(stayedText("good PTP syncs", *now.goodSync));
    if (readsBadSync(target) && oldest)
        checkRate(sync, "bad PTP syncs", oldest->badSync, oldest->takenMs, now.badSync, now.takenMs,
                  rules.badSyncsPerMinute);
    if (!sync.isEmpty())
        return {Health::Sync, sync.join(QStringLiteral("; "))};

    QStringList errors;
    // Without an oldest mark there is no starting point for a rate, so the error counters are not
    // judged on this poll.
    if (oldest) {
        checkRate(errors, "bad audio frames", oldest->badAudio, oldest->takenMs, now.badAudio, now.takenMs,
                  rules.badFramesPerMinute);
        checkRate(errors, "bad RX frames", oldest->badRx, oldest->takenMs, now.badRx, now.takenMs,
                  rules.badFramesPerMinute);
    }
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
    // A template so that a const sample gives a const pointer and a mutable one a writable
    // pointer.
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

bool isProblem(Health health)
{
    // Incomplete counts as a problem, while Ok and Unknown do not.
    return health != Health::Ok && health != Health::Unknown;
}

QList<int> pollParameters(const PollTarget &target)
{
    const CounterPlan plan = counterPlan(target.role, target.sfn);
    // MAC, the role's two audio counters and bad RX frames are always asked; the sync counters are
    // added as the plan says.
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
        // The MAC has no slot and is skipped here; a poll is complete only when every listed
        // counter holds a value.
        if (const auto *slot = counterSlot(*this, parameter); slot && !slot->has_value())
            return false;
    }
    return true;
}

void storeAnswer(PollSample &sample, int parameter, const QString &text)
{
    if (parameter == cat::MacAddress) {
        // Empty MAC text leaves the stored MAC unchanged.
        if (!text.isEmpty())
            sample.mac = text.toUpper();
        return;
    }
    auto *slot = counterSlot(sample, parameter);
    if (!slot)
        return;
    bool ok = false;
    // Text that is not a whole number leaves the slot empty, and complete() then reports the poll
    // as incomplete.
    const qint64 value = text.toLongLong(&ok);
    if (ok)
        *slot = value;
}

std::optional<double> parseRatePerMinute(const QString &text)
{
    // Only digits and one point: Qt's conversion would take "inf", "nan" and exponents.
    const QString t = text.trimmed();
    // The length cap, the single point and the digit check below refuse "1e3", "-1" and "inf" but
    // accept "2.5" and "3.".
    if (t.isEmpty() || t.size() > 16 || t.count(QLatin1Char('.')) > 1 || t == QLatin1String("."))
        return std::nullopt;
    for (const QChar ch : t) {
        if (ch != QLatin1Char('.') && (ch < QLatin1Char('0') || ch > QLatin1Char('9')))
            return std::nullopt;
    }
    bool ok = false;
    const double value = t.toDouble(&ok);
    // Even digits-only text must stay within kMaxPerMinute.
    if (!ok || value < 0 || value > HealthRules::kMaxPerMinute)
        return std::nullopt;
    return value;
}

HealthHistory judgePoll(const PollTarget &target, const HealthHistory &before, const PollSample &poll,
                        const HealthRules &rules)
{
    HealthHistory next = before;
    // A record without an address drops the whole history, so polling starts over once an address
    // is set.
    if (target.address.trimmed().isEmpty()) {
        next = {};
        next.verdict = {Health::Unknown, QStringLiteral("no address in the record")};
        return next;
    }
    if (!poll.answered()) {
        next.incompletePolls = 0;
        ++next.missedPolls;
        // One missed poll keeps the verdict, and only the second in a row gives DOWN. The
        // missed-poll count is held while incomplete polls restart.
        if (next.missedPolls >= 2)
            next.verdict = {Health::Down, QStringLiteral("no answer from %1 on %2 polls in a row")
                                              .arg(target.address.trimmed())
                                              .arg(next.missedPolls)};
        return next; // a single lost datagram keeps the state as it was
    }
    next.missedPolls = 0;
    // A different MAC clears the baseline and marks, so the next matching poll begins again as a
    // first reading.
    if (poll.mac->compare(target.mac, Qt::CaseInsensitive) != 0) {
        // Another device: its counters say nothing about this element, so forget the baseline.
        next.baseline.reset();
        next.marks.clear();
        next.incompletePolls = 0;
        next.verdict = {Health::WrongDevice, QStringLiteral("answers as %1").arg(*poll.mac)};
        return next;
    }
    if (!poll.complete(target)) {
        ++next.incompletePolls;
        // One incomplete poll keeps the verdict and baseline. A second in a row, or any incomplete
        // poll right after WRONG DEVICE or DOWN, gives UNKNOWN.
        if (next.incompletePolls >= 2 || before.verdict.state == Health::WrongDevice
            || before.verdict.state == Health::Down) {
            QStringList missing;
            for (const int parameter : pollParameters(target)) {
                if (const auto *slot = counterSlot(poll, parameter); slot && !slot->has_value())
                    missing.append(counterName(parameter));
            }
            // Names each missing counter, for example "no answer about good PTP syncs, bad PTP
            // syncs".
            next.verdict = {Health::Unknown, QStringLiteral("no answer about %1").arg(missing.join(QStringLiteral(", ")))};
        }
        return next;
    }
    next.incompletePolls = 0;
    // The first complete poll becomes both the baseline and the first mark, and the verdict stays
    // UNKNOWN until a second poll gives growth.
    if (!before.baseline) {
        next.baseline = poll;
        next.marks = {markOf(poll)};
        next.verdict = {Health::Unknown, QStringLiteral("first reading; the counters need a second")};
        return next;
    }
    std::deque<ErrorMark> &marks = next.marks;
    if (marks.empty())
        marks.push_back(markOf(*before.baseline));
    const ErrorMark mark = markOf(poll);
    // A device restart or a wrap starts the rates afresh, as it does the comparisons.
    if (wentBack(marks.back(), mark))
        marks.clear();
    // The newest mark at least a minute old is where the rates start.
    while (marks.size() >= 2 && marks[1].takenMs <= mark.takenMs - HealthRules::kWindowMs)
        marks.pop_front();
    // Stalls are judged against the previous complete poll, and rates against the front mark; the
    // new mark is added only afterwards.
    next.verdict = judgeCounters(target, *before.baseline, marks.empty() ? nullptr : &marks.front(), poll, rules);
    marks.push_back(mark);
    next.baseline = poll;
    return next;
}

QString summaryText(const QMap<Health, int> &counts)
{
    // Best state first, so counts {OK: 5, DOWN: 1} read "5 OK, 1 DOWN".
    static const Health bestFirst[] = {Health::Ok,   Health::Unknown,   Health::Incomplete, Health::Errors,
                                       Health::Sync, Health::AudioLost, Health::Down,       Health::WrongDevice};
    QStringList parts;
    for (const Health health : bestFirst) {
        if (const int n = counts.value(health); n > 0)
            parts.append(QStringLiteral("%1 %2").arg(n).arg(healthName(health)));
    }
    // An empty map, or one whose counts are all 0, gives "no elements".
    return parts.isEmpty() ? QStringLiteral("no elements") : parts.join(QStringLiteral(", "));
}

} // namespace fleet
