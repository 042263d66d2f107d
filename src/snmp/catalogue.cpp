/*
 * Holds the fixed table of device parameters and answers questions about it: lookup by number,
 * whether a role has a parameter, the probe's read order, and whether a set's echo counts as
 * verified. Lookups scan the table in order; nothing here changes after start.
 */
#include "snmp/catalogue.h"

#include "store/recordkeys.h"

#include <algorithm>

namespace snmp::catalogue {

namespace {

using R = Roles;
namespace k = store::key;

// Entries with set type 0 are only read; a nullptr key means the value has no record key of its
// own. DspVersion and DspRevision share one key, and the Agent...Pending entries and AgentApply
// can be set but have no key.
constexpr Parameter kParameters[] = {
    {AudioAttenuation, R::Decoder, 66, k::att},
    {BufferSize, R::Decoder, 66, k::buf},
    {DecoderBadAudioFrames, R::Decoder, 0, nullptr},
    {DecoderGoodAudioFrames, R::Decoder, 0, nullptr},
    {EncoderBadAudioFrames, R::Encoder, 0, nullptr},
    {EncoderGoodAudioFrames, R::Encoder, 0, nullptr},
    {AudioSource, R::Encoder, 66, k::input},
    {AudioFormat, R::Both, 66, k::type},
    {LowLatency, R::Both, 66, k::llo},
    {MulticastAddress, R::Both, 64, k::multi}, // an ENCODER only with TX type 1
    {RemoteAddress, R::Encoder, 64, k::remote},   // an ENCODER with TX type 0
    {TxType, R::Encoder, 66, k::tx},
    {Gateway, R::Both, 64, k::gw},
    {IpAddress, R::Both, 64, k::ip},
    {MacAddress, R::Both, 0, nullptr},
    {RxFramesBad, R::Both, 0, nullptr},
    {RxFramesGood, R::Both, 0, nullptr},
    {NetworkMask, R::Both, 64, k::mask},
    {TxFramesBad, R::Both, 0, nullptr},
    {TxFramesGood, R::Both, 0, nullptr},
    {PtpSyncBad, R::Decoder, 0, nullptr},
    {PtpClockDifference, R::Decoder, 0, nullptr},
    {PtpSyncGood, R::Both, 0, nullptr},
    {PtpMeasuredDelay, R::Decoder, 0, nullptr},
    {SfnOption, R::Both, 66, k::sfn},
    {SilenceMode, R::Decoder, 66, k::sdm},
    {SilenceThreshold, R::Decoder, 66, k::sdl},
    {SilenceTimeout, R::Decoder, 66, k::sdt},
    {DeviceName, R::Both, 4, k::name},
    {DspVersion, R::Both, 0, k::ver},
    {DspRevision, R::Both, 0, k::ver},
    {SerialNumber, R::Both, 0, k::sn},
    {TrapDestination, R::Both, 64, k::snmptr},
    {ReadCommunity, R::Both, 4, k::snmpro},
    {WriteCommunity, R::Both, 4, k::snmprw},
    {AgentMaskInForce, R::Both, 0, k::snmpnm},
    {AgentGatewayInForce, R::Both, 0, k::snmpgw},
    {AgentDnsInForce, R::Both, 0, k::snmpdn},
    {AgentMaskPending, R::Both, 64, nullptr},
    {AgentGatewayPending, R::Both, 64, nullptr},
    {AgentIpPending, R::Both, 64, nullptr},
    {AgentDnsPending, R::Both, 64, nullptr},
    {AgentApply, R::Both, 66, nullptr},
};


} // namespace

std::span<const Parameter> allParameters()
{
    return kParameters;
}

const Parameter *find(std::uint8_t number)
{
    // A linear scan; the first entry with the number wins, nullptr when none has it.
    const auto it = std::find_if(std::begin(kParameters), std::end(kParameters),
                                 [number](const Parameter &p) { return p.number == number; });
    return it == std::end(kParameters) ? nullptr : it;
}

bool roleHas(Roles roles, Role role)
{
    switch (role) {
    case Role::Encoder:
        // Roles is a bit set, so Both (3) answers true for either role, while Encoder (1) asked
        // about Decoder answers false.
        return (static_cast<int>(roles) & static_cast<int>(Roles::Encoder)) != 0;
    case Role::Decoder:
        return (static_cast<int>(roles) & static_cast<int>(Roles::Decoder)) != 0;
    case Role::Unknown:
        return false;
    }
    return false;
}

std::span<const Param> probeOrder()
{
    return kProbeOrder;
}

bool echoVerifies(std::uint8_t setType, const QString &sent, const QString &echo)
{
    if (echo.isEmpty())
        return false;
    // Type 66 compares numbers after trimming, so "5" and " 5.0" verify, while any text that does
    // not parse fails on either side.
    if (setType == 66) {
        bool sentOk = false;
        bool echoOk = false;
        const double sentNumber = sent.trimmed().toDouble(&sentOk);
        const double echoNumber = echo.trimmed().toDouble(&echoOk);
        return sentOk && echoOk && sentNumber == echoNumber;
    }
    // Other types need identical text, blanks included: " 5" does not verify "5".
    return sent == echo;
}

} // namespace snmp::catalogue
