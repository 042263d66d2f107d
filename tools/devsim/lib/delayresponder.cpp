/*
 * Answers the delay-responder datagrams for one device model. The request is matched by its exact
 * bytes: "RstStats", a six-byte set request starting with 'S', or "GetDel"; anything else is
 * ignored. Before each "GetDel" reply, sampleDelays adds one simulated path-delay sample for each
 * whole second since the last query. The samples feed the running count, sum, minimum and maximum
 * that the reply reports next to the shared counters.
 */
#include "devicemodel.h"

#include "parameterforms.h"
#include "snmp/catalogue.h"

#include <algorithm>
#include <cmath>

// The delay responder: "GetDel" answered with the shared counters and the measured delay
// statistics, the set-delay request and "RstStats" taken without a reply.
namespace devsim {

namespace {

namespace cat = snmp::catalogue;

} // namespace

void DeviceModel::sampleDelays()
{
    // One measurement per second since the last query, as the PTP path delay is measured continuously.
    const qint64 t = now();
    // Whole seconds since the last sample, capped at 60; only those seconds are consumed, so the
    // remainder carries over. Example: last at 10000 ms and now 13500 ms gives count 3 and a new
    // mark of 13000 ms.
    qint64 count = std::clamp<qint64>((t - m_lastSampleAt) / 1000, 0, 60);
    m_lastSampleAt += count * 1000;
    // The very first query gets one sample even within a second, so minimum and maximum are never
    // reported unset.
    if (count == 0 && m_sampleCount == 0)
        count = 1;
    // After a gap longer than the cap, the rest of the gap is dropped. Example: a 200 s gap takes
    // 60 samples, and the mark then jumps to now instead of catching up on later queries.
    if (t - m_lastSampleAt > 60000)
        m_lastSampleAt = t;
    for (qint64 i = 0; i < count; ++i) {
        // Three uniform draws sum to 0..3 around 1.5, so this spread lies in -1..1 with a peak at
        // 0, and no sample strays beyond one jitter from the propagation delay.
        const double spread = (m_random.generateDouble() + m_random.generateDouble() + m_random.generateDouble()
                               - 1.5) / 1.5;
        // Example: pdelay 5000, jitter 200 and spread 0.5 give 5000 + 100 = 5100 ns.
        const auto sample = static_cast<std::int32_t>(std::lround(m_config.propagationDelayNs + m_config.jitterNs * spread));
        if (m_sampleCount == 0) {
            m_sampleMin = m_sampleMax = sample;
        } else {
            m_sampleMin = std::min(m_sampleMin, sample);
            m_sampleMax = std::max(m_sampleMax, sample);
        }
        m_sampleSum += sample;
        ++m_sampleCount;
    }
}

std::optional<QByteArray> DeviceModel::handleDelay(const QByteArray &datagram)
{
    if (datagram == QByteArrayLiteral("RstStats")) {
        resetStatistics();
        return std::nullopt;
    }
    // Layout: 'S', four bytes of added delay with the most significant byte first, then the servo
    // byte.
    if (datagram.size() == 6 && datagram.at(0) == 'S') {
        std::uint32_t ns = 0;
        for (int i = 1; i <= 4; ++i)
            ns = (ns << 8) | static_cast<std::uint8_t>(datagram[i]);
        m_additionalDelayNs = static_cast<std::int32_t>(ns);
        // Only a servo byte of exactly 1 turns the servo on; any other value turns it off.
        m_autoServo = datagram.at(5) == 1;
        return std::nullopt;
    }
    if (datagram != QByteArrayLiteral("GetDel"))
        return std::nullopt;

    sampleDelays();
    // Encoders report 0 for both decoder audio-frame fields.
    const bool receives = m_config.role != Role::Encoder;
    const std::int32_t fields[] = {
        static_cast<std::int32_t>(counterValue(cat::TxFramesGood)),
        static_cast<std::int32_t>(counterValue(cat::RxFramesGood)),
        static_cast<std::int32_t>(counterValue(cat::TxFramesBad)),
        static_cast<std::int32_t>(counterValue(cat::RxFramesBad)),
        static_cast<std::int32_t>(counterValue(cat::PtpSyncGood)),
        static_cast<std::int32_t>(counterValue(cat::PtpSyncBad)),
        clockDifferenceNs(),
        measuredDelayNs(),
        receives ? static_cast<std::int32_t>(counterValue(cat::DecoderGoodAudioFrames)) : 0,
        receives ? static_cast<std::int32_t>(counterValue(cat::DecoderBadAudioFrames)) : 0,
        static_cast<std::int32_t>(m_sampleCount ? m_sampleSum / m_sampleCount : 0),
        m_sampleMin,
        m_sampleMax,
        m_additionalDelayNs,
        servoCorrectionNs(),
    };
    QByteArray reply;
    for (const std::int32_t field : fields)
        reply += int32Bytes(field);
    reply.append(static_cast<char>(m_autoServo ? 1 : 0));
    return reply; // 15 fields of 4 bytes and the servo byte: 61 bytes
}

} // namespace devsim
