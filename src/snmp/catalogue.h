#pragma once

#include "snmp/parameters.h"
#include "store/elementrole.h"

#include <QString>

#include <cstdint>
#include <span>

// The device parameters: value forms, record keys and role rules, fixed by the firmware; their
// numbers and the probe's read order are in snmp/parameters.h. The rest of the station takes
// parameter numbers from there and nowhere else.
namespace snmp::catalogue {

enum class Roles : std::uint8_t { Encoder = 1, Decoder = 2, Both = 3 };
// The one role enum; the record reads and writes it (store/elementrole.h).
using store::Role;

struct Parameter
{
    Param number;
    Roles roles;         // which devices have it
    std::uint8_t setType; // 4, 64, 66; 0 when the station never writes it
    const char *key;     // record key, nullptr when not stored under a key of its own (its
                         // default is the record's: store::kRecordKeys)
};

// Every parameter the station uses, by number.
std::span<const Parameter> allParameters();
const Parameter *find(std::uint8_t number);
bool roleHas(Roles roles, Role role);

// The read order of the add-element probe (kProbeOrder).
std::span<const Param> probeOrder();

// Role from which of the probe's parameters answered:
// none of 32, 1, 2, 34 -> ENCODER; neither 7 nor 12 -> DECODER; anything else -> Unknown.
// `answered` tells whether the device answered a parameter number.
template <typename Answered>
Role decideRole(Answered answered)
{
    const bool answeredDecoderParam = answered(SilenceMode) || answered(AudioAttenuation) || answered(BufferSize)
                                      || answered(SilenceTimeout);
    const bool answeredEncoderParam = answered(AudioSource) || answered(TxType);
    if (!answeredDecoderParam) // tested first: a device answering none of the six is an ENCODER
        return Role::Encoder;
    if (!answeredEncoderParam)
        return Role::Decoder;
    return Role::Unknown;
}

// A write is verified when the echo equals what was sent: as text for types 4 and 64,
// as a number for type 66. An empty echo never verifies.
bool echoVerifies(std::uint8_t setType, const QString &sent, const QString &echo);

// What a parameter number means, in a few words ("trap destination address"); nullptr for a
// number the firmware does not use.
const char *meaning(std::uint8_t number);

} // namespace snmp::catalogue
