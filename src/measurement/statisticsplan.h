#pragma once

#include <QString>

#include <array>
#include <vector>

// Which counters frmStatistics reads for an element, by its stored role and SFN option.
namespace measurement {

struct StatisticsRow
{
    const char *caption;
    const char *valueLabel; // objectName of the value label
};

inline constexpr std::array<StatisticsRow, 10> kStatisticsRows{{
    {"Good TX Frames:", "lblMACTxOK"},
    {"Bad TX Frames:", "lblMACTxErr"},
    {"Good RX Frames:", "lblMACRxOK"},
    {"Bad RX Frames:", "lblMACRxErr"},
    {"OK Audio Frames:", "lblAudioRxFramesOK"},
    {"Bad Audio Frames:", "lblAudioRxFramesErr"},
    {"Good PTP Sync:", "lblPTPRxOK"},
    {"Bad PTP Sync:", "lblPTPRxErr"},
    {"Clock Difference:", "lblPTPClkAdj"},
    {"Measured delay:", "lblPTPLatency"},
}};

struct StatisticsRead
{
    int row;        // index into kStatisticsRows
    quint8 byteOID; // parameter asked for
};

// True when the stored text reads as that number ("1", " 1", "1.0"); empty or non-numeric
// text never matches. The role is read by store::roleFromStored instead.
bool readsAsNumber(const QString &stored, int number);

// The rows to read, top to bottom, for the stored "role" and "sfn".
std::vector<StatisticsRead> statisticsPlan(const QString &storedRole, const QString &storedSfn);

} // namespace measurement
