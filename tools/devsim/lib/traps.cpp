/*
 * Holds the table of fault traps and builds SNMPv1 trap datagrams. Each table entry pairs a
 * fault's on and off codes with a test on Faults and the parameter number of the counter bound
 * into the trap for each role, where 0 means that role has no such counter. buildV1Trap encodes
 * each binding under the enterprise OID with its parameter number and a .0 suffix. It then wraps
 * enterprise, agent address, generic and specific codes, uptime and bindings into a Trap-PDU
 * inside a version-0 message.
 */
#include "traps.h"

#include "ber.h"
#include "deviceconfig.h"

namespace devsim {

using ber::kEnterprise;

const QList<FaultTrap> &faultTraps()
{
    // Built once on the first call and kept for the life of the program; the PTP sync errors entry
    // has no encoder counter, hence its 0.
    static const QList<FaultTrap> traps = {
        {"audio lost", AudioLostOn, AudioLostOff, [](const Faults &f) { return f.audioStopped; }, 6, 4},
        {"PTP sync lost", SyncLostOn, SyncLostOff, [](const Faults &f) { return f.syncStopped; }, 23, 23},
        {"audio errors", AudioErrorsOn, AudioErrorsOff, [](const Faults &f) { return f.badAudioPerSecond > 0; }, 5, 3},
        {"RX errors", RxErrorsOn, RxErrorsOff, [](const Faults &f) { return f.badRxPerSecond > 0; }, 16, 16},
        {"PTP sync errors", SyncErrorsOn, SyncErrorsOff, [](const Faults &f) { return f.badSyncPerSecond > 0; }, 0, 21},
    };
    return traps;
}

QByteArray buildV1Trap(const QByteArray &community, const QByteArray &agentAddress, int generic, int specific,
                       std::uint32_t uptimeHundredths, const QList<TrapBinding> &bindings)
{
    QByteArray list;
    for (const TrapBinding &binding : bindings) {
        const QByteArray name =
            ber::encodeOid({1, 3, 6, 1, 4, 1, kEnterprise, 1, static_cast<std::uint32_t>(binding.parameter), 0});
        list += ber::encode(ber::Sequence, name + ber::encode(binding.tag, binding.value));
    }
    const QByteArray pdu = ber::encodeOid({1, 3, 6, 1, 4, 1, kEnterprise, 1}) // enterprise
                           + ber::encode(ber::IpAddress, agentAddress)                                 // agent-addr
                           + ber::encodeInt(generic)                                                   // generic-trap
                           + ber::encodeInt(specific)                                                  // specific-trap
                           + ber::encode(ber::TimeTicks, ber::integerContent(uptimeHundredths))        // time-stamp
                           + ber::encode(ber::Sequence, list);                                         // variable-bindings
    // Version 0 marks SNMPv1; the community goes out exactly as given, padding included.
    return ber::encode(ber::Sequence, ber::encodeInt(0) + ber::encode(ber::OctetString, community)
                                          + ber::encode(ber::TrapV1, pdu));
}

} // namespace devsim
