#pragma once

#include "store/elementrole.h"

#include <QString>

#include <cstdint>
#include <span>

// The device parameters: numbers, value forms, record keys and role rules, fixed by the firmware.
// The rest of the station takes parameter numbers from here and nowhere else.
namespace snmp::catalogue {

enum Param : std::uint8_t {
    AudioAttenuation = 1,
    BufferSize = 2,
    DecoderBadAudioFrames = 3,
    DecoderGoodAudioFrames = 4,
    EncoderBadAudioFrames = 5,
    EncoderGoodAudioFrames = 6,
    AudioSource = 7,
    AudioFormat = 8,
    LowLatency = 9,
    MulticastAddress = 10,
    RemoteAddress = 11,
    TxType = 12,
    Gateway = 13,
    IpAddress = 14,
    MacAddress = 15,
    RxFramesBad = 16,
    RxFramesGood = 17,
    NetworkMask = 18,
    TxFramesBad = 19,
    TxFramesGood = 20,
    PtpSyncBad = 21,
    PtpClockDifference = 22,
    PtpSyncGood = 23,
    PtpMeasuredDelay = 27,
    SfnOption = 30,
    SilenceMode = 32,
    SilenceThreshold = 33,
    SilenceTimeout = 34,
    DeviceName = 35,
    DspVersion = 36,
    DspRevision = 37,
    SerialNumber = 38,
    TrapDestination = 39,
    ReadCommunity = 40,
    WriteCommunity = 41,
    AgentMaskInForce = 42,
    AgentGatewayInForce = 43,
    AgentDnsInForce = 45,
    AgentMaskPending = 46,
    AgentGatewayPending = 47,
    AgentIpPending = 48,
    AgentDnsPending = 49,
    AgentApply = 50,
};

enum class Roles : std::uint8_t { Encoder = 1, Decoder = 2, Both = 3 };
// The one role enum; the record reads and writes it (store/elementrole.h).
using store::Role;

struct Parameter
{
    Param number;
    Roles roles;         // which devices have it
    std::uint8_t setType; // 4, 64, 66; 0 when the station never writes it
    const char *key;     // record key, nullptr when not stored under a key of its own
    const char *defaultValue;
};

// Every parameter the station uses, by number.
std::span<const Parameter> allParameters();
const Parameter *find(std::uint8_t number);
bool roleHas(Roles roles, Role role);

// The read order of the add-element probe.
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
