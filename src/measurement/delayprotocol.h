#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The delay-adjustment protocol of a DECODER's audio interface (UDP 2978) and the arithmetic
// frmAdjust applies to its replies. Every 4-byte field is signed 32-bit, most significant first.
namespace measurement {

inline constexpr quint16 kDelayPort = 2978;
inline constexpr int kDelayReplyLength = 61;
inline constexpr qint32 kMacInterfaceLatencyNs = 265;
inline constexpr qint32 kAudioInterfaceLatencyNs = 395833;
inline constexpr qint32 kFixedLatencyNs = kMacInterfaceLatencyNs + kAudioInterfaceLatencyNs; // 396098
// scrlAdditionalDelay: steps of 100 ns, 0 to 2.5 ms.
inline constexpr int kAdditionalDelayStepNs = 100;
inline constexpr int kAdditionalDelayMaxSteps = 25000;

// "2 mS, 500 uS, 0 nS", "395 uS, 833 nS", "-1 uS, 500 nS", "0 nS".
QString Format_Latency(qint32 nanoseconds);

QByteArray delayQueryRequest();   // "GetDel"
QByteArray counterResetRequest(); // "RstStats"
// 'S', the additional delay in ns (signed 32-bit, big-endian), auto servo 1 or 0.
QByteArray setDelayRequest(qint32 additionalDelayNs, bool autoServo);

struct DelayReply
{
    qint32 txFramesOk = 0;
    qint32 rxFramesOk = 0;
    qint32 txFramesErr = 0;
    qint32 rxFramesErr = 0;
    qint32 ptpSyncOk = 0;
    qint32 ptpSyncErr = 0;
    qint32 ptpClockDifference = 0;
    qint32 ptpMeasuredDelay = 0;
    qint32 audioFramesOk = 0;
    qint32 audioFramesErr = 0;
    qint32 delayAverage = 0;
    qint32 delayMinimum = 0;
    qint32 delayMaximum = 0;
    qint32 additionalDelay = 0; // in force on the device, ns
    qint32 servoCorrection = 0; // ns, meaningful when autoServo == 1
    quint8 autoServo = 0;
};

// Nothing for a datagram of any length but 61.
std::optional<DelayReply> parseDelayReply(QByteArrayView datagram);

// The device's additional delay in scroll-bar steps: ns / 100 clamped to 0..25000, unrounded.
double additionalDelaySteps(qint32 additionalDelayNs);
// The scroll bar position for it: halves go to the even neighbour (1.5 -> 2, 2.5 -> 2).
int scrollPositionFor(double steps);

// Auto servo as a reply reports it: the correction counts only while the servo is on.
struct ServoState
{
    bool on = false;
    qint32 correction = 0;
    QString caption; // "Auto servo" or "Auto servo (-120 nS)"
};
ServoState servoStateOf(const DelayReply &reply);

// One row of the measurements: the field plus the device's additional delay (unclamped) plus
// the servo correction, and that plus both fixed latencies. Nothing when either leaves the
// signed 32-bit range the device's numbers live in.
struct LatencyRow
{
    qint32 network = 0;
    qint32 summary = 0;
};
std::optional<LatencyRow> latencyRow(qint32 propagationDelay, qint32 additionalDelay, qint32 correction);

// How a stored "sfn" reads for the reply handling: on, off, or not a number (an error).
// The session takes it from the element's record (DelaySession), so this file needs Qt Core alone.
enum class SfnReading { On, Off, NotANumber };

// A stored "dly" as a scroll bar position: a whole number of steps, kept within 0..25000;
// anything else reads as 0.
int storedDelayPosition(const QString &storedDly);

} // namespace measurement
