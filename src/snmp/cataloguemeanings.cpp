/*
 * Gives each parameter number an operator-readable meaning by scanning one fixed table of number
 * and text pairs. The table lists every enumerated parameter, including the frame and PTP
 * counters, so any number the enum names has text. A number the enum skips, such as 24 or 31,
 * finds no entry and gives null.
 */
#include "snmp/catalogue.h"

#include <algorithm>
#include <utility>

namespace snmp::catalogue {

namespace {

// Apart from the parameter table so the counters, which the station never stores or writes, are
// named too.
constexpr std::pair<Param, const char *> kMeanings[] = {
    {AudioAttenuation, "audio attenuation"},
    {BufferSize, "buffer size"},
    {DecoderBadAudioFrames, "bad audio frames (decoder)"},
    {DecoderGoodAudioFrames, "good audio frames (decoder)"},
    {EncoderBadAudioFrames, "bad audio frames (encoder)"},
    {EncoderGoodAudioFrames, "good audio frames (encoder)"},
    {AudioSource, "audio source"},
    {AudioFormat, "audio format"},
    {LowLatency, "low-latency option"},
    {MulticastAddress, "multicast group address"},
    {RemoteAddress, "remote address"},
    {TxType, "TX type"},
    {Gateway, "Ethernet gateway"},
    {IpAddress, "Ethernet IP address"},
    {MacAddress, "MAC address"},
    {RxFramesBad, "Ethernet frames received with errors"},
    {RxFramesGood, "Ethernet frames received without errors"},
    {NetworkMask, "Ethernet network mask"},
    {TxFramesBad, "Ethernet frames sent with errors"},
    {TxFramesGood, "Ethernet frames sent without errors"},
    {PtpSyncBad, "bad PTP synchronisation messages"},
    {PtpClockDifference, "PTP clock difference"},
    {PtpSyncGood, "good PTP synchronisation messages"},
    {PtpMeasuredDelay, "measured PTP path delay"},
    {SfnOption, "SFN option"},
    {SilenceMode, "audio routing (silence-detector mode)"},
    {SilenceThreshold, "silence-detector threshold"},
    {SilenceTimeout, "silence-detector timeout"},
    {DeviceName, "device name"},
    {DspVersion, "DSP firmware version"},
    {DspRevision, "DSP firmware revision"},
    {SerialNumber, "serial number"},
    {TrapDestination, "trap destination address"},
    {ReadCommunity, "read-only community"},
    {WriteCommunity, "read-write community"},
    {AgentMaskInForce, "agent network mask, in force"},
    {AgentGatewayInForce, "agent gateway, in force"},
    {AgentDnsInForce, "agent DNS server, in force"},
    {AgentMaskPending, "agent network mask, pending"},
    {AgentGatewayPending, "agent gateway, pending"},
    {AgentIpPending, "agent IP address, pending"},
    {AgentDnsPending, "agent DNS server, pending"},
    {AgentApply, "apply pending agent settings"},
};

} // namespace

// Linear search in table order: the first pair whose Param equals `number` wins, so a duplicated
// entry would hide any later one. For example, meaning(27) gives "measured PTP path delay" and
// meaning(24) gives nullptr, which every caller must handle before printing.
const char *meaning(std::uint8_t number)
{
    // The comparison uses the enum's uint8_t value, so a raw 15 from a reply matches MacAddress
    // without any cast by the caller.
    const auto it = std::find_if(std::begin(kMeanings), std::end(kMeanings),
                                 [number](const auto &entry) { return entry.first == number; });
    return it == std::end(kMeanings) ? nullptr : it->second;
}

} // namespace snmp::catalogue
