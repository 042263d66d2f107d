/*
 * Lists the reads for the statistics window: the four frame rows and the counter plan's two audio
 * counters always, then PTP rows only as the role's counter plan enables them.
 */
#include "measurement/statisticsplan.h"

#include "fleet/counterplan.h"
#include "snmp/catalogue.h"

namespace measurement {

std::vector<StatisticsRead> statisticsPlan(store::Role role, bool sfn)
{
    using namespace snmp::catalogue;
    const fleet::CounterPlan counters = fleet::counterPlan(role, sfn);
    std::vector<StatisticsRead> plan{
        {0, TxFramesGood},
        {1, TxFramesBad},
        {2, RxFramesGood},
        {3, RxFramesBad},
        {4, counters.goodAudio},
        {5, counters.badAudio},
    };
    if (counters.goodSync)
        plan.push_back({6, PtpSyncGood});
    // One flag brings rows 7 to 9 together.
    if (counters.decoderSync) {
        plan.push_back({7, PtpSyncBad});
        plan.push_back({8, PtpClockDifference});
        plan.push_back({9, PtpMeasuredDelay});
    }
    return plan;
}

} // namespace measurement
