/*
 * Keeps each traffic counter as a stored base plus its rate times the seconds since the last fold,
 * and computes the PTP clock difference, measured delay and servo correction from the model's
 * clock and repeatable noise. foldCounters moves the elapsed time into the bases. It must run
 * before anything that changes a rate (the SFN option, traffic faults, a counter set), so the time
 * so far stays at the old rate. followFaultChanges compares the live faults with the copy the
 * rates use and adopts any change. faults() folds first and marks a change as made at that moment.
 */
#include "devicemodel.h"

#include "ber.h"
#include "parameterforms.h"
#include "snmp/catalogue.h"

#include <QElapsedTimer>

#include <cmath>

// Counters and wandering values: they follow the model's clock rather than timers, so a device
// costs nothing between requests and a test can fix the time.
namespace devsim {

namespace {

namespace cat = snmp::catalogue;

// The counters that foldCounters and resetStatistics walk together; they share one fold time, so
// each counter with a rate has to be listed here.
constexpr int kCounters[] = {3, 4, 5, 6, 16, 17, 19, 20, 21, 23};

// Repeatable noise in [-1, 1] for a seed and a time bucket, so wandering values do not need timers.
double noise(std::uint64_t seed, std::int64_t bucket)
{
    // Adds the bucket, scaled by an odd constant, to the seed and mixes the bits, so neighbouring
    // buckets give unrelated values while the same seed and bucket always give the same result.
    std::uint64_t z = seed + static_cast<std::uint64_t>(bucket) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // z % 2000001 lies in 0..2000000, so the result runs from -1.0 (at 0) to 1.0 (at 2000000) in
    // steps of one millionth.
    return static_cast<double>(z % 2000001) / 1000000.0 - 1.0;
}

} // namespace

Clock systemClock()
{
    return [] {
        // A function-local static started on the first call of any clock systemClock returns, so
        // all such clocks share one timeline that begins near 0 ms.
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return timer.elapsed();
    };
}

void DeviceModel::foldCounters() const
{
    const qint64 t = now();
    // Example: folded at 1000 ms and now at 3000 ms gives 2 s, so a good audio counter at base 100
    // and rate 750 becomes 1600; the fmod keeps each base below kCounterModulus.
    const double seconds = static_cast<double>(t - m_foldedAt) / 1000.0;
    for (int c : kCounters)
        m_counterBase[c] = std::fmod(m_counterBase[c] + counterRate(c) * seconds, double(kCounterModulus));
    m_foldedAt = t;
}

Faults &DeviceModel::faults()
{
    // Takes in a change made earlier through a kept reference at the old rates before this fold.
    followFaultChanges();
    foldCounters();
    // Tells the next followFaultChanges that any change it finds was made at this fold.
    m_faultsOpened = true;
    return m_config.faults;
}

void DeviceModel::followFaultChanges() const
{
    const Faults &f = m_config.faults;
    const Faults &was = m_ratesFaults;
    const bool same = f.audioStopped == was.audioStopped && f.syncStopped == was.syncStopped
                      && f.badAudioPerSecond == was.badAudioPerSecond && f.badRxPerSecond == was.badRxPerSecond
                      && f.badSyncPerSecond == was.badSyncPerSecond;
    if (!same) {
        // Changed after faults() folded: the new rates count from then. Changed some other way
        // (a reference kept across reads): from now, the time so far at the old rates.
        if (!m_faultsOpened)
            foldCounters();
        // Must come after the fold: foldCounters uses counterRate, which reads m_ratesFaults, so
        // the time so far is counted at the old rates.
        m_ratesFaults = f;
    }
    // Cleared on every check, so a later change through a kept reference is counted from the
    // moment it is noticed.
    m_faultsOpened = false;
}

double DeviceModel::counterRate(int parameter) const
{
    const bool sfn = m_values.count(cat::SfnOption) && m_values.at(cat::SfnOption).at(0) == 1;
    // Rates follow m_ratesFaults rather than the live faults, so a change counts only once
    // followFaultChanges has taken it in.
    const Faults &f = m_ratesFaults;
    const bool audio = !f.audioStopped;
    // Encoder and Any roles send, Decoder and Any receive; a stopped audio fault turns both off.
    const bool sends = m_config.role != Role::Decoder && audio;
    const bool receives = m_config.role != Role::Encoder && audio;
    // Per second: the default 0.1 a minute gives one background error every 600 s.
    const double background = m_config.backgroundErrorsPerMinute / 60;
    // Frames per second: 750 audio frames, the Ethernet frames that carry them, 8 PTP syncs with SFN.
    switch (parameter) {
    case cat::DecoderBadAudioFrames:
    case cat::EncoderBadAudioFrames:
        return background + f.badAudioPerSecond;
    case cat::DecoderGoodAudioFrames:
        return audio ? 750 : 0;
    case cat::EncoderGoodAudioFrames:
        return audio ? 750 : 0;
    case cat::RxFramesBad:
        return background + f.badRxPerSecond;
    case cat::RxFramesGood:
        // Example: a decoder with SFN on and audio running gets 760 + 8 = 768 good RX frames a
        // second and 12 + 2 = 14 good TX frames.
        return (receives ? 760 : 12) + (sfn ? 8 : 0);
    case cat::TxFramesBad:
        return 0;
    case cat::TxFramesGood:
        return (sends ? 760 : 12) + (sfn ? 2 : 0);
    case cat::PtpSyncBad:
        return (sfn ? background : 0) + f.badSyncPerSecond;
    case cat::PtpSyncGood:
        return sfn && !f.syncStopped ? 8 : 0;
    default:
        return 0;
    }
}

std::uint32_t DeviceModel::counterValue(int parameter) const
{
    followFaultChanges();
    // Reads without folding: the base plus the time since the last fold at the current rate; a
    // counter never set or folded starts from 0.
    const double seconds = static_cast<double>(now() - m_foldedAt) / 1000.0;
    const auto it = m_counterBase.find(parameter);
    const double base = it == m_counterBase.end() ? 0.0 : it->second;
    return static_cast<std::uint32_t>(std::fmod(base + counterRate(parameter) * seconds, double(kCounterModulus)));
}

std::int32_t DeviceModel::clockDifferenceNs() const
{
    if (m_values.count(cat::PtpClockDifference))
        return static_cast<std::int32_t>(ber::readUnsigned(m_values.at(cat::PtpClockDifference)).value_or(0));
    if (valueText(cat::SfnOption) != QLatin1String("1"))
        return 0;
    const double t = static_cast<double>(now()) / 1000.0;
    // A slow sine of amplitude 30 ns plus noise up to 12 ns that changes once a second (bucket
    // now/1000), so the value stays within ±42 ns; the MAC seed gives each device its own noise.
    return static_cast<std::int32_t>(std::lround(30 * std::sin(t / 11) + 12 * noise(seedOf(m_mac), now() / 1000)));
}

std::int32_t DeviceModel::measuredDelayNs() const
{
    if (m_values.count(cat::PtpMeasuredDelay))
        return static_cast<std::int32_t>(ber::readUnsigned(m_values.at(cat::PtpMeasuredDelay)).value_or(0));
    if (valueText(cat::SfnOption) != QLatin1String("1"))
        return 0;
    return static_cast<std::int32_t>(
        std::lround(m_config.propagationDelayNs + m_config.jitterNs * 0.5 * noise(seedOf(m_mac) + 1, now() / 1000)));
}

std::int32_t DeviceModel::servoCorrectionNs() const
{
    if (!m_autoServo)
        return 0;
    const double t = static_cast<double>(now()) / 1000.0;
    // Swings between -140 and -20 ns on a slow sine while auto servo is on.
    return static_cast<std::int32_t>(std::lround(-80 + 60 * std::sin(t / 17)));
}

void DeviceModel::resetStatistics()
{
    // Folds first so m_foldedAt is now; the zeroed bases then count from this moment rather than
    // from the previous fold.
    foldCounters();
    for (int c : kCounters)
        m_counterBase[c] = 0;
    m_sampleCount = 0;
    m_sampleSum = 0;
    m_sampleMin = m_sampleMax = 0;
    m_lastSampleAt = now();
}

} // namespace devsim
