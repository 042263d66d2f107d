/*
 * Fuzzes the delay reply parser and its helpers on arbitrary datagrams, trapping whenever an
 * invariant fails: parse succeeds only at the exact reply length, delay steps and scroll position
 * stay in range, a servo that is off has no correction, and a request built from the reply carries
 * its delay bytes back unchanged.
 */
#include "measurement/delayprotocol.h"

#include <cstddef>
#include <cstdint>

using namespace measurement;

// A delay reply comes from whatever sends to port 2978: every field may hold anything.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView datagram(data, qsizetype(size));
    const auto reply = parseDelayReply(datagram);
    // Any length other than kDelayReplyLength must be rejected, and that exact length must always
    // parse.
    if (bool(reply) != (size == std::size_t(kDelayReplyLength)))
        __builtin_trap();
    if (!reply)
        return 0;
    const double steps = additionalDelaySteps(reply->additionalDelay);
    const int position = scrollPositionFor(steps);
    if (steps < 0 || steps > kAdditionalDelayMaxSteps || position < 0 || position > kAdditionalDelayMaxSteps)
        __builtin_trap();
    const ServoState servo = servoStateOf(*reply);
    if (!servo.on && servo.correction != 0)
        __builtin_trap();
    for (const qint32 field : {reply->delayAverage, reply->delayMinimum, reply->delayMaximum}) {
        if (const auto row = latencyRow(field, reply->additionalDelay, servo.correction)) {
            // Widened before subtracting so the difference between the latency figures cannot
            // overflow.
            if (qint64(row->summary) - row->network != kFixedLatencyNs)
                __builtin_trap();
            (void)Format_Latency(row->network);
            (void)Format_Latency(row->summary);
        }
    }
    // The request built from what the reply says must carry it back unchanged.
    const QByteArray request = setDelayRequest(reply->additionalDelay, servo.on);
    // The four delay bytes must be the reply's bytes 52 to 55.
    if (request.size() != 6 || request[0] != 'S' || request[5] != char(servo.on ? 1 : 0)
        || request.mid(1, 4) != datagram.sliced(52, 4).toByteArray())
        __builtin_trap();
    return 0;
}
