#pragma once

#include <cstdint>

// The device's parameter numbers and the order the add-element probe reads them, fixed by the
// firmware. Header-only and free of Qt, so the codec (and its fuzz targets, built on their own)
// shares it with the catalogue and the probe.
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

// The read order of the add-element probe: the MAC first, on its own (it names the record), then
// one row each. The probe's rows are checked against this when the probe is compiled.
inline constexpr Param kProbeOrder[] = {
    MacAddress, DeviceName, IpAddress, Gateway, NetworkMask, SfnOption, SilenceMode, LowLatency, AudioFormat,
    AudioSource, AudioAttenuation, TxType, RemoteAddress, MulticastAddress, BufferSize, SilenceThreshold,
    SilenceTimeout, DspVersion, DspRevision, SerialNumber, WriteCommunity, AgentMaskInForce, AgentGatewayInForce,
    AgentDnsInForce, TrapDestination,
};

} // namespace snmp::catalogue
