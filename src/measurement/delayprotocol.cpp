/*
 * Encodes the delay requests and decodes the 61-byte reply into fifteen big-endian signed 32-bit
 * fields plus the auto-servo byte. It then turns reply values into scroll positions, servo
 * captions and latency sums. The sums are formed in 64 bits and refused when the result leaves the
 * 32-bit range, so they never wrap.
 */
#include "measurement/delayprotocol.h"

#include "store/element.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace measurement {

namespace {

// The caller must keep offset+3 inside data; parseDelayReply does so by checking the length before
// reading.
qint32 readInt32(QByteArrayView data, qsizetype offset)
{
    const auto byte = [&](qsizetype i) { return quint32(quint8(data[offset + i])); };
    return qint32(byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3));
}

std::optional<qint32> toInt32(qint64 value)
{
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

} // namespace

QString Format_Latency(qint32 nanoseconds)
{
    const bool negative = nanoseconds < 0;
    const qint64 v = std::abs(qint64(nanoseconds)); // 64-bit: the most negative value has no 32-bit opposite
    const qint64 ms = v / 1000000;
    // Worked example: 2500000 ns gives ms 2, us 2500 - 2000 = 500 and ns 0, so the text is "2 mS,
    // 500 uS, 0 nS".
    const qint64 us = v / 1000 - ms * 1000;
    const qint64 ns = v - us * 1000 - ms * 1000000;
    QString text;
    if (ms > 0)
        text += QString::number(ms) + QStringLiteral(" mS, ");
    // Microseconds are shown whenever milliseconds were, even at zero, so units are never skipped:
    // 1000000 gives "1 mS, 0 uS, 0 nS".
    if (!text.isEmpty() || us >= 1)
        text += QString::number(us) + QStringLiteral(" uS, ");
    text += QString::number(ns) + QStringLiteral(" nS");
    return negative ? QLatin1Char('-') + text : text;
}

QByteArray delayQueryRequest()
{
    return QByteArrayLiteral("GetDel");
}

QByteArray counterResetRequest()
{
    return QByteArrayLiteral("RstStats");
}

QByteArray setDelayRequest(qint32 additionalDelayNs, bool autoServo)
{
    // The unsigned cast keeps the two's-complement bits, so shifting a negative delay is well
    // defined.
    const auto v = quint32(additionalDelayNs);
    QByteArray request(6, '\0');
    request[0] = 'S';
    request[1] = char(v >> 24);
    request[2] = char(v >> 16);
    request[3] = char(v >> 8);
    request[4] = char(v);
    request[5] = autoServo ? 1 : 0;
    return request;
}

std::optional<DelayReply> parseDelayReply(QByteArrayView datagram)
{
    if (datagram.size() != kDelayReplyLength)
        return std::nullopt;
    DelayReply reply;
    reply.txFramesOk = readInt32(datagram, 0);
    reply.rxFramesOk = readInt32(datagram, 4);
    reply.txFramesErr = readInt32(datagram, 8);
    reply.rxFramesErr = readInt32(datagram, 12);
    reply.ptpSyncOk = readInt32(datagram, 16);
    reply.ptpSyncErr = readInt32(datagram, 20);
    reply.ptpClockDifference = readInt32(datagram, 24);
    reply.ptpMeasuredDelay = readInt32(datagram, 28);
    reply.audioFramesOk = readInt32(datagram, 32);
    reply.audioFramesErr = readInt32(datagram, 36);
    reply.delayAverage = readInt32(datagram, 40);
    reply.delayMinimum = readInt32(datagram, 44);
    reply.delayMaximum = readInt32(datagram, 48);
    reply.additionalDelay = readInt32(datagram, 52);
    reply.servoCorrection = readInt32(datagram, 56);
    reply.autoServo = quint8(datagram[60]);
    return reply;
}

double additionalDelaySteps(qint32 additionalDelayNs)
{
    // For example 1250 ns gives 12.5 steps; negative delays clamp to 0 and anything over 2.5 ms to
    // 25000.
    return std::clamp(double(additionalDelayNs) / kAdditionalDelayStepNs, 0.0, double(kAdditionalDelayMaxSteps));
}

int scrollPositionFor(double steps)
{
    const double whole = std::floor(steps);
    const double fraction = steps - whole;
    // Exact halves are handled apart because adding 0.5 and flooring would always round them up:
    // 2.5 goes to 2 and 3.5 to 4.
    if (fraction != 0.5)
        return int(std::floor(steps + 0.5));
    return std::fmod(whole, 2.0) == 0.0 ? int(whole) : int(whole) + 1;
}

ServoState servoStateOf(const DelayReply &reply)
{
    if (reply.autoServo != 1)
        return {false, 0, QStringLiteral("Auto servo")};
    return {true, reply.servoCorrection,
            QStringLiteral("Auto servo (") + QString::number(reply.servoCorrection) + QStringLiteral(" nS)")};
}

std::optional<LatencyRow> latencyRow(qint32 propagationDelay, qint32 additionalDelay, qint32 correction)
{
    // The sum is widened to 64 bits so it cannot wrap before toInt32 checks it.
    const auto network = toInt32(qint64(propagationDelay) + additionalDelay + correction);
    if (!network)
        return std::nullopt;
    const auto summary = toInt32(qint64(*network) + kFixedLatencyNs);
    if (!summary)
        return std::nullopt;
    return LatencyRow{*network, *summary};
}

int storedDelayPosition(const QString &storedDly)
{
    const std::optional<qint64> steps = store::wholeFromStored(storedDly);
    // Counts are clamped to the scroll range: 30000 becomes 25000 and a negative count becomes 0.
    if (!steps)
        return 0;
    return int(std::clamp<qint64>(*steps, 0, kAdditionalDelayMaxSteps));
}

} // namespace measurement
