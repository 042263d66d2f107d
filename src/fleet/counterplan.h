#pragma once

#include "store/elementrole.h"

#include <QtGlobal>

// Which of a device's counters speak for an element, by its role and SFN option: the one plan the
// fleet monitor's polls and the statistics window both follow.
namespace fleet {

struct CounterPlan
{
    quint8 goodAudio = 0; // parameter numbers of the role's audio frame counters
    quint8 badAudio = 0;
    bool goodSync = false;  // PTP syncs received: any element with the SFN option
    bool decoderSync = false; // bad PTP syncs, clock difference, measured delay: an SFN DECODER
};

// An element that is not a DECODER (one without a known role included) has the ENCODER's audio
// counters; callers that must not guess a role check the record first (store::Element::complete).
CounterPlan counterPlan(store::Role role, bool sfn);

} // namespace fleet
