/*
 * Chooses the audio frame counter parameters by whether the role is DECODER, and turns the SFN
 * option into the two PTP sync flags.
 */
#include "fleet/counterplan.h"

#include "snmp/catalogue.h"

namespace fleet {

CounterPlan counterPlan(store::Role role, bool sfn)
{
    namespace cat = snmp::catalogue;
    const bool decoder = role == store::Role::Decoder;
    CounterPlan plan;
    plan.goodAudio = decoder ? cat::DecoderGoodAudioFrames : cat::EncoderGoodAudioFrames;
    plan.badAudio = decoder ? cat::DecoderBadAudioFrames : cat::EncoderBadAudioFrames;
    plan.goodSync = sfn;
    plan.decoderSync = sfn && decoder;
    return plan;
}

} // namespace fleet
