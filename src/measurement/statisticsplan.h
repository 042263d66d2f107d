#pragma once

#include "store/elementrole.h"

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

// The rows to read, top to bottom, for the element's role and SFN option (the counters of
// fleet::counterPlan, with the frame counters every element has).
std::vector<StatisticsRead> statisticsPlan(store::Role role, bool sfn);

} // namespace measurement
