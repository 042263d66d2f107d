#include "measurement/statisticsplan.h"

#include "snmp/catalogue.h"
#include "store/elementrole.h"

namespace measurement {

bool readsAsNumber(const QString &stored, int number)
{
    bool ok = false;
    const double value = stored.trimmed().toDouble(&ok);
    return ok && value == double(number);
}

std::vector<StatisticsRead> statisticsPlan(const QString &storedRole, const QString &storedSfn)
{
    using namespace snmp::catalogue;
    const bool decoder = store::roleFromStored(storedRole) == store::Role::Decoder;
    const bool sfn = readsAsNumber(storedSfn, 1);
    std::vector<StatisticsRead> plan{
        {0, TxFramesGood},
        {1, TxFramesBad},
        {2, RxFramesGood},
        {3, RxFramesBad},
        // Anything not a DECODER, an element without a role included, counts as an ENCODER here.
        {4, decoder ? DecoderGoodAudioFrames : EncoderGoodAudioFrames},
        {5, decoder ? DecoderBadAudioFrames : EncoderBadAudioFrames},
    };
    if (sfn)
        plan.push_back({6, PtpSyncGood});
    if (sfn && decoder) {
        plan.push_back({7, PtpSyncBad});
        plan.push_back({8, PtpClockDifference});
        plan.push_back({9, PtpMeasuredDelay});
    }
    return plan;
}

} // namespace measurement
