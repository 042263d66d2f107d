/*
 * Describes how each parameter is held and carried on the wire. A table of Specs maps a parameter
 * number to its form and, for Byte parameters, the accepted range; tagFor maps a form to its BER
 * tag. The remaining helpers convert between dotted-quad text and four bytes, pad held text to a
 * fixed width, write a signed value as four bytes and turn a MAC into a seed. The device model
 * uses them both when setting and when reading values.
 */
#include "parameterforms.h"

#include "ber.h"
#include "snmp/catalogue.h"

#include <QStringList>

namespace devsim {

namespace {

namespace cat = snmp::catalogue;

// A parameter missing here is absent for every role, since hasParameter requires a Spec. Byte
// limits bind both text and SNMP sets: AudioAttenuation accepts 14 to 255, so its factory 128
// passes and 10 is refused.
constexpr Spec kSpecs[] = {
    {cat::AudioAttenuation, Form::Byte, 14, 255, true},
    {cat::BufferSize, Form::Byte, 0, 23, true},
    {cat::DecoderBadAudioFrames, Form::Counter},
    {cat::DecoderGoodAudioFrames, Form::Counter},
    {cat::EncoderBadAudioFrames, Form::Counter},
    {cat::EncoderGoodAudioFrames, Form::Counter},
    {cat::AudioSource, Form::Byte, 0, 1, true},
    {cat::AudioFormat, Form::Byte, 0, 1, true},
    {cat::LowLatency, Form::Byte, 0, 1, true},
    {cat::MulticastAddress, Form::Ip, 0, 0, true},
    {cat::RemoteAddress, Form::Ip, 0, 0, true},
    {cat::TxType, Form::Byte, 0, 1, true},
    {cat::Gateway, Form::Ip, 0, 0, true},
    {cat::IpAddress, Form::Ip, 0, 0, true},
    {cat::MacAddress, Form::Mac},
    {cat::RxFramesBad, Form::Counter},
    {cat::RxFramesGood, Form::Counter},
    {cat::NetworkMask, Form::Ip, 0, 0, true},
    {cat::TxFramesBad, Form::Counter},
    {cat::TxFramesGood, Form::Counter},
    {cat::PtpSyncBad, Form::Counter},
    {cat::PtpClockDifference, Form::Signed},
    {cat::PtpSyncGood, Form::Counter},
    {cat::PtpMeasuredDelay, Form::Delay},
    {cat::SfnOption, Form::Byte, 0, 1, true},
    {cat::SilenceMode, Form::Byte, 0, 2, true},
    {cat::SilenceThreshold, Form::Byte, 1, 154, true},
    {cat::SilenceTimeout, Form::Byte, 1, 220, true},
    {cat::DeviceName, Form::Name, 0, 0, true},
    {cat::DspVersion, Form::Byte},
    {cat::DspRevision, Form::Byte},
    {cat::SerialNumber, Form::Text},
    {cat::TrapDestination, Form::Ip, 0, 0, true},
    {cat::ReadCommunity, Form::Community, 0, 0, true},
    {cat::WriteCommunity, Form::Community, 0, 0, true},
    {cat::AgentMaskInForce, Form::Ip},
    {cat::AgentGatewayInForce, Form::Ip},
    {cat::AgentDnsInForce, Form::Ip},
    {cat::AgentMaskPending, Form::Ip, 0, 0, true},
    {cat::AgentGatewayPending, Form::Ip, 0, 0, true},
    {cat::AgentIpPending, Form::Ip, 0, 0, true},
    {cat::AgentDnsPending, Form::Ip, 0, 0, true},
    {cat::AgentApply, Form::Byte, 0, 1, true},
};

} // namespace

const Spec *specFor(int number)
{
    // Linear scan returning the first matching entry, nullptr when the number is not listed.
    for (const Spec &s : kSpecs) {
        if (s.number == number)
            return &s;
    }
    return nullptr;
}

std::uint8_t tagFor(Form form)
{
    // Every numeric form, Signed included, goes under the Gauge tag; MAC and the text-like forms
    // go as octet strings.
    switch (form) {
    case Form::Ip:
        return ber::IpAddress;
    case Form::Name:
    case Form::Community:
    case Form::Mac:
    case Form::Text:
        return ber::OctetString;
    case Form::Byte:
    case Form::Counter:
    case Form::Signed:
    case Form::Delay:
        return ber::Gauge;
    }
    // Reached only for a form value outside the enum.
    return ber::Null;
}

std::optional<QByteArray> ipBytes(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    QByteArray bytes;
    for (const QString &part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n < 0 || n > 255 || part.isEmpty())
            return std::nullopt;
        bytes.append(static_cast<char>(n));
    }
    return bytes;
}

QString ipText(const QByteArray &bytes)
{
    QStringList parts;
    // Each byte in decimal, joined by dots; works for any length, and empty bytes give an empty
    // string.
    for (const char b : bytes)
        parts.append(QString::number(static_cast<std::uint8_t>(b)));
    return parts.join(QLatin1Char('.'));
}

QByteArray padded(const QByteArray &bytes, int size, char pad)
{
    // Appends pad bytes up to size; setValueText and acceptValue check the length first, so size -
    // bytes.size() is not negative there.
    return bytes + QByteArray(size - bytes.size(), pad);
}

QByteArray int32Bytes(std::int32_t value)
{
    QByteArray out;
    // Big-endian two's complement, always four bytes: -1 gives FF FF FF FF, 258 gives 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((static_cast<std::uint32_t>(value) >> shift) & 0xFF));
    return out;
}

std::uint64_t seedOf(const QString &mac)
{
    // A fixed hash seed makes the same MAC give the same value, so noise and random draws follow
    // the device's MAC.
    return static_cast<std::uint64_t>(qHash(mac, 0x7A3B));
}

} // namespace devsim
