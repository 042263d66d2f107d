#include "devicemodel.h"

#include "ber.h"
#include "snmp/catalogue.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>

#include <algorithm>
#include <cmath>

namespace devsim {

namespace {

namespace cat = snmp::catalogue;

constexpr std::uint32_t kEnterprise = 1507919;
constexpr std::uint32_t kCounterModulus = 0x80000000u; // counters stay positive in four bytes

// How the device holds and checks each parameter.
enum class Form { Byte, Ip, Name, Community, Mac, Text, Counter, Signed, Delay };

struct Spec
{
    int number;
    Form form;
    int min = 0;
    int max = 255;
    bool writable = false;
};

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

const Spec *specFor(int number)
{
    for (const Spec &s : kSpecs) {
        if (s.number == number)
            return &s;
    }
    return nullptr;
}

constexpr int kCounters[] = {3, 4, 5, 6, 16, 17, 19, 20, 21, 23};

std::uint8_t tagFor(Form form)
{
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
    for (const char b : bytes)
        parts.append(QString::number(static_cast<std::uint8_t>(b)));
    return parts.join(QLatin1Char('.'));
}

QByteArray padded(const QByteArray &bytes, int size, char pad)
{
    return bytes + QByteArray(size - bytes.size(), pad);
}

QByteArray int32Bytes(std::int32_t value)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((static_cast<std::uint32_t>(value) >> shift) & 0xFF));
    return out;
}

// Repeatable noise in [-1, 1] for a seed and a time bucket, so wandering values do not need timers.
double noise(std::uint64_t seed, std::int64_t bucket)
{
    std::uint64_t z = seed + static_cast<std::uint64_t>(bucket) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z % 2000001) / 1000000.0 - 1.0;
}

std::uint64_t seedOf(const QString &mac)
{
    return static_cast<std::uint64_t>(qHash(mac, 0x7A3B));
}

QString deriveMac(const QString &address)
{
    const QHostAddress host(address);
    const quint32 v = host.toIPv4Address();
    return QStringLiteral("2E:8B:F2:%1:%2:%3")
        .arg((v >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((v >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(v & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString macTail(const QString &mac)
{
    return mac.right(8).remove(QLatin1Char(':'));
}

} // namespace

Clock systemClock()
{
    return [] {
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return timer.elapsed();
    };
}

DeviceModel::DeviceModel(const DeviceConfig &config, Clock clock)
    : m_config(config)
    , m_clock(std::move(clock))
{
}

std::optional<DeviceModel> DeviceModel::create(const DeviceConfig &config, Clock clock, QString *error)
{
    const auto failWith = [error](const QString &text) -> std::optional<DeviceModel> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (!ipBytes(config.address))
        return failWith(QStringLiteral("'%1' is not an IPv4 address").arg(config.address));
    DeviceModel model(config, clock ? std::move(clock) : systemClock());
    model.m_mac = config.mac.isEmpty() ? deriveMac(config.address) : config.mac.toUpper();
    model.m_random.seed(static_cast<quint32>(seedOf(model.m_mac)));
    model.m_startedAt = model.now();
    model.m_foldedAt = model.m_startedAt;
    model.m_lastSampleAt = model.m_startedAt;
    model.m_additionalDelayNs = config.additionalDelayNs;
    model.m_autoServo = config.autoServo;

    const QString audio = config.audioAddress.isEmpty() ? config.address : config.audioAddress;
    QHostAddress host(config.address);
    const quint32 a = host.toIPv4Address();
    const QString gateway = QHostAddress((a & 0xFFFFFF00u) | 0xFEu).toString();
    const QString rolePrefix = config.role == Role::Encoder   ? QStringLiteral("ENCODER-")
                               : config.role == Role::Decoder ? QStringLiteral("DECODER-")
                                                              : QStringLiteral("UNIT-");
    // Factory values; anything the configuration names comes after and wins.
    const QList<QPair<int, QString>> factory = {
        {cat::AudioAttenuation, QStringLiteral("128")},
        {cat::BufferSize, QStringLiteral("4")},
        {cat::AudioSource, QStringLiteral("0")},
        {cat::AudioFormat, QStringLiteral("0")},
        {cat::LowLatency, QStringLiteral("0")},
        {cat::MulticastAddress, QStringLiteral("239.10.0.1")},
        {cat::RemoteAddress, QStringLiteral("127.0.0.1")},
        {cat::TxType, QStringLiteral("0")},
        {cat::Gateway, gateway},
        {cat::IpAddress, audio},
        {cat::MacAddress, model.m_mac},
        {cat::NetworkMask, QStringLiteral("255.0.0.0")},
        {cat::SfnOption, QStringLiteral("0")},
        {cat::SilenceMode, QStringLiteral("0")},
        {cat::SilenceThreshold, QStringLiteral("37")},
        {cat::SilenceTimeout, QStringLiteral("43")},
        {cat::DeviceName, rolePrefix + macTail(model.m_mac)},
        {cat::DspVersion, QStringLiteral("4")},
        {cat::DspRevision, QStringLiteral("12")},
        {cat::SerialNumber, QStringLiteral("TRM") + macTail(model.m_mac)},
        {cat::TrapDestination, QStringLiteral("0.0.0.0")},
        {cat::ReadCommunity, config.readCommunity},
        {cat::WriteCommunity, config.writeCommunity},
        {cat::AgentMaskInForce, QStringLiteral("255.0.0.0")},
        {cat::AgentGatewayInForce, gateway},
        {cat::AgentDnsInForce, gateway},
        {cat::AgentApply, QStringLiteral("0")},
    };
    for (const auto &[number, text] : factory) {
        if (!model.hasParameter(number))
            continue;
        if (const QString e = model.setValueText(number, text); !e.isEmpty())
            return failWith(e);
    }
    // Staged agent settings start as the ones in force, so applying one change keeps the others.
    model.m_values[cat::AgentMaskPending] = model.m_values[cat::AgentMaskInForce];
    model.m_values[cat::AgentGatewayPending] = model.m_values[cat::AgentGatewayInForce];
    model.m_values[cat::AgentDnsPending] = model.m_values[cat::AgentDnsInForce];
    model.m_values[cat::AgentIpPending] = *ipBytes(config.address);

    for (const auto &[key, text] : config.values) {
        if (key == QLatin1String("ver")) {
            // "4.12": version 4, revision 12, as the station puts them together.
            const QStringList parts = text.split(QLatin1Char('.'));
            if (parts.size() != 2)
                return failWith(QStringLiteral("ver wants VERSION.REVISION, got '%1'").arg(text));
            for (int i = 0; i < 2; ++i) {
                if (const QString e = model.setValueText(i == 0 ? cat::DspVersion : cat::DspRevision, parts[i]);
                    !e.isEmpty())
                    return failWith(QStringLiteral("ver: ") + e);
            }
            continue;
        }
        const int number = parameterForKey(key);
        if (const QString e = model.setValueText(number, text); !e.isEmpty())
            return failWith(QStringLiteral("%1: %2").arg(key, e));
    }
    return model;
}

QString DeviceModel::readCommunity() const
{
    return QString::fromLatin1(m_values.at(cat::ReadCommunity));
}

QString DeviceModel::writeCommunity() const
{
    return QString::fromLatin1(m_values.at(cat::WriteCommunity));
}

bool DeviceModel::hasParameter(int parameter) const
{
    const auto *p = cat::find(static_cast<std::uint8_t>(parameter));
    if (!p || parameter < 1 || parameter > 127 || !specFor(parameter))
        return false;
    switch (m_config.role) {
    case Role::Any:
        return true;
    case Role::Encoder:
        return cat::roleHas(p->roles, cat::Role::Encoder);
    case Role::Decoder:
        return cat::roleHas(p->roles, cat::Role::Decoder);
    }
    return false;
}

std::uint8_t DeviceModel::valueTag(int parameter) const
{
    const Spec *spec = specFor(parameter);
    return spec ? tagFor(spec->form) : std::uint8_t(ber::Null);
}

void DeviceModel::foldCounters()
{
    const qint64 t = now();
    const double seconds = static_cast<double>(t - m_foldedAt) / 1000.0;
    for (int c : kCounters)
        m_counterBase[c] = std::fmod(m_counterBase[c] + counterRate(c) * seconds, double(kCounterModulus));
    m_foldedAt = t;
}

double DeviceModel::counterRate(int parameter) const
{
    const bool sfn = m_values.count(cat::SfnOption) && m_values.at(cat::SfnOption).at(0) == 1;
    const bool sends = m_config.role != Role::Decoder;
    const bool receives = m_config.role != Role::Encoder;
    // Frames per second: 750 audio frames, the Ethernet frames that carry them, 8 PTP syncs with SFN.
    switch (parameter) {
    case cat::DecoderBadAudioFrames:
        return 1.0 / 600;
    case cat::DecoderGoodAudioFrames:
        return 750;
    case cat::EncoderBadAudioFrames:
        return 1.0 / 900;
    case cat::EncoderGoodAudioFrames:
        return 750;
    case cat::RxFramesBad:
        return 1.0 / 1200;
    case cat::RxFramesGood:
        return (receives ? 760 : 12) + (sfn ? 8 : 0);
    case cat::TxFramesBad:
        return 0;
    case cat::TxFramesGood:
        return (sends ? 760 : 12) + (sfn ? 2 : 0);
    case cat::PtpSyncBad:
        return sfn ? 1.0 / 300 : 0;
    case cat::PtpSyncGood:
        return sfn ? 8 : 0;
    default:
        return 0;
    }
}

std::uint32_t DeviceModel::counterValue(int parameter) const
{
    const double seconds = static_cast<double>(now() - m_foldedAt) / 1000.0;
    const auto it = m_counterBase.find(parameter);
    const double base = it == m_counterBase.end() ? 0.0 : it->second;
    return static_cast<std::uint32_t>(std::fmod(base + counterRate(parameter) * seconds, double(kCounterModulus)));
}

std::int32_t DeviceModel::clockDifferenceNs() const
{
    if (m_values.count(cat::PtpClockDifference))
        return static_cast<std::int32_t>(ber::readUnsigned(m_values.at(cat::PtpClockDifference)).value_or(0));
    if (valueText(cat::SfnOption) != QLatin1String("1"))
        return 0;
    const double t = static_cast<double>(now()) / 1000.0;
    return static_cast<std::int32_t>(std::lround(30 * std::sin(t / 11) + 12 * noise(seedOf(m_mac), now() / 1000)));
}

std::int32_t DeviceModel::measuredDelayNs() const
{
    if (m_values.count(cat::PtpMeasuredDelay))
        return static_cast<std::int32_t>(ber::readUnsigned(m_values.at(cat::PtpMeasuredDelay)).value_or(0));
    if (valueText(cat::SfnOption) != QLatin1String("1"))
        return 0;
    return static_cast<std::int32_t>(
        std::lround(m_config.propagationDelayNs + m_config.jitterNs * 0.5 * noise(seedOf(m_mac) + 1, now() / 1000)));
}

std::int32_t DeviceModel::servoCorrectionNs() const
{
    if (!m_autoServo)
        return 0;
    const double t = static_cast<double>(now()) / 1000.0;
    return static_cast<std::int32_t>(std::lround(-80 + 60 * std::sin(t / 17)));
}

QByteArray DeviceModel::valueBytes(int parameter) const
{
    const Spec *spec = specFor(parameter);
    if (!spec || !hasParameter(parameter))
        return {};
    switch (spec->form) {
    case Form::Counter:
        return ber::integerContent(counterValue(parameter));
    case Form::Signed:
        // Always four bytes, so a negative difference reads back as negative.
        return int32Bytes(clockDifferenceNs());
    case Form::Delay:
        return ber::integerContent(measuredDelayNs());
    default:
        break;
    }
    const auto it = m_values.find(parameter);
    return it == m_values.end() ? QByteArray() : it->second;
}

QString DeviceModel::valueText(int parameter) const
{
    const Spec *spec = specFor(parameter);
    if (!spec || !hasParameter(parameter))
        return {};
    const QByteArray bytes = valueBytes(parameter);
    switch (spec->form) {
    case Form::Byte:
        return bytes.isEmpty() ? QString() : QString::number(static_cast<std::uint8_t>(bytes[0]));
    case Form::Ip:
        return ipText(bytes);
    case Form::Mac: {
        QStringList pairs;
        for (const char b : bytes)
            pairs.append(QStringLiteral("%1").arg(static_cast<std::uint8_t>(b), 2, 16, QLatin1Char('0')).toUpper());
        return pairs.join(QLatin1Char(':'));
    }
    case Form::Name:
    case Form::Text:
    case Form::Community:
        return QString::fromLatin1(bytes).trimmed();
    case Form::Counter:
        return QString::number(counterValue(parameter));
    case Form::Signed:
        return QString::number(clockDifferenceNs());
    case Form::Delay:
        return QString::number(measuredDelayNs());
    }
    return {};
}

QString DeviceModel::setValueText(int parameter, const QString &text)
{
    const Spec *spec = specFor(parameter);
    if (!spec || !hasParameter(parameter))
        return QStringLiteral("the %1 has no parameter %2").arg(roleName(m_config.role)).arg(parameter);
    const auto latin1 = [&text]() -> std::optional<QByteArray> {
        for (QChar ch : text) {
            if (ch.unicode() > 0xFF)
                return std::nullopt;
        }
        return text.toLatin1();
    }();
    if (!latin1)
        return QStringLiteral("'%1' has characters that do not fit in one byte").arg(text);
    switch (spec->form) {
    case Form::Byte: {
        bool ok = false;
        const int n = text.trimmed().toInt(&ok);
        if (!ok || n < spec->min || n > spec->max)
            return QStringLiteral("wants a number %1 to %2, got '%3'").arg(spec->min).arg(spec->max).arg(text);
        if (parameter == cat::SfnOption)
            foldCounters(); // the PTP and frame rates change from here on
        m_values[parameter] = QByteArray(1, static_cast<char>(n));
        return {};
    }
    case Form::Ip: {
        const auto bytes = ipBytes(text);
        if (!bytes)
            return QStringLiteral("'%1' is not a dotted-quad address").arg(text);
        m_values[parameter] = *bytes;
        return {};
    }
    case Form::Name:
        if (latin1->size() > 16)
            return QStringLiteral("a name has at most 16 characters");
        m_values[parameter] = padded(*latin1, 16, ' ');
        return {};
    case Form::Community:
        if (latin1->isEmpty() || latin1->size() > 8)
            return QStringLiteral("a community has 1 to 8 characters");
        m_values[parameter] = padded(*latin1, 8, '!');
        return {};
    case Form::Text:
        if (latin1->size() > 32)
            return QStringLiteral("at most 32 characters");
        m_values[parameter] = *latin1;
        return {};
    case Form::Mac: {
        QByteArray bytes = QByteArray::fromHex(latin1->trimmed().replace(':', ""));
        if (bytes.size() != 6 || text.trimmed().size() != 17)
            return QStringLiteral("'%1' is not a MAC address").arg(text);
        m_values[parameter] = bytes;
        return {};
    }
    case Form::Counter: {
        bool ok = false;
        const qint64 n = text.trimmed().toLongLong(&ok);
        if (!ok || n < 0 || n >= kCounterModulus)
            return QStringLiteral("wants a count 0 to %1").arg(kCounterModulus - 1);
        foldCounters();
        m_counterBase[parameter] = static_cast<double>(n);
        return {};
    }
    case Form::Signed:
    case Form::Delay: {
        // Pins a wandering value; it keeps that value from then on.
        bool ok = false;
        const int n = text.trimmed().toInt(&ok);
        if (!ok)
            return QStringLiteral("wants a whole number of nanoseconds");
        m_values[parameter] = int32Bytes(n);
        return {};
    }
    }
    return {};
}

QString DeviceModel::applyStagedAgent()
{
    m_values[cat::AgentMaskInForce] = m_values[cat::AgentMaskPending];
    m_values[cat::AgentGatewayInForce] = m_values[cat::AgentGatewayPending];
    m_values[cat::AgentDnsInForce] = m_values[cat::AgentDnsPending];
    return ipText(m_values[cat::AgentIpPending]);
}

std::optional<QByteArray> DeviceModel::acceptValue(int parameter, std::uint8_t tag, const QByteArray &content) const
{
    const Spec *spec = specFor(parameter);
    if (!spec || tag != tagFor(spec->form))
        return std::nullopt;
    switch (spec->form) {
    case Form::Byte: {
        // The station sends 128..255 as one byte, generic clients with a leading zero: both unsigned.
        const auto n = ber::readUnsigned(content);
        if (!n || *n < std::uint32_t(spec->min) || *n > std::uint32_t(spec->max))
            return std::nullopt;
        return QByteArray(1, static_cast<char>(*n));
    }
    case Form::Ip:
        if (content.size() != 4)
            return std::nullopt;
        return content;
    case Form::Name:
        if (content.isEmpty() || content.size() > 16)
            return std::nullopt;
        return padded(content, 16, ' ');
    case Form::Community:
        if (content.isEmpty() || content.size() > 8)
            return std::nullopt;
        return padded(content, 8, '!');
    default:
        return std::nullopt;
    }
}

QByteArray DeviceModel::mutatedEcho(int parameter, const QByteArray &wanted) const
{
    QByteArray echo = wanted.isEmpty() ? valueBytes(parameter) : wanted;
    if (echo.isEmpty())
        return QByteArray(1, '\x01');
    // Change the byte the station compares first: the last octet of an address, the one number,
    // the first character of a text.
    const qsizetype at = valueTag(parameter) == ber::IpAddress ? echo.size() - 1 : 0;
    if (valueTag(parameter) == ber::OctetString)
        echo[at] = echo[at] == 'X' ? 'Y' : 'X';
    else
        echo[at] = static_cast<char>(echo[at] ^ 1);
    return echo;
}

bool DeviceModel::shouldDrop()
{
    const int percent = m_config.faults.dropPercent;
    return percent > 0 && static_cast<int>(m_random.bounded(100)) < percent;
}

namespace {

struct VarBind
{
    QByteArray oidRaw;
    std::vector<std::uint32_t> oid;
    ber::Tlv value;
    int parameter = 0; // 0 when the OID is not 1.3.6.1.4.1.1507919.1.n.0
};

int parameterOf(const std::vector<std::uint32_t> &oid)
{
    static const std::vector<std::uint32_t> prefix = {1, 3, 6, 1, 4, 1, kEnterprise, 1};
    if (oid.size() != prefix.size() + 2 || !std::equal(prefix.begin(), prefix.end(), oid.begin()) || oid.back() != 0)
        return 0;
    const std::uint32_t n = oid[prefix.size()];
    return n >= 1 && n <= 127 ? static_cast<int>(n) : 0;
}

std::vector<std::uint32_t> oidOf(int parameter)
{
    return {1, 3, 6, 1, 4, 1, kEnterprise, 1, static_cast<std::uint32_t>(parameter), 0};
}

QByteArray encodeOid(const std::vector<std::uint32_t> &oid)
{
    QByteArray content;
    content.append(static_cast<char>(oid[0] * 40 + oid[1]));
    for (std::size_t i = 2; i < oid.size(); ++i) {
        QByteArray sub;
        std::uint32_t v = oid[i];
        sub.prepend(static_cast<char>(v & 0x7F));
        while (v >>= 7)
            sub.prepend(static_cast<char>(0x80 | (v & 0x7F)));
        content.append(sub);
    }
    return ber::encode(ber::ObjectId, content);
}

enum ErrorStatus { NoError = 0, TooBig = 1, NoSuchName = 2, BadValue = 3, ReadOnly = 4, GenErr = 5 };

struct Request
{
    QByteArray versionRaw;
    QByteArray community;
    std::uint8_t pduTag = 0;
    QByteArray requestIdRaw;
    std::vector<VarBind> bindings;
};

std::optional<Request> parseRequest(const QByteArray &datagram)
{
    ber::Reader top(datagram);
    const auto message = top.readTlv(ber::Sequence);
    if (!message || !top.atEnd())
        return std::nullopt;
    Request request;
    ber::Reader m(message->content);
    const auto version = m.readTlv(ber::Integer);
    const auto community = m.readTlv(ber::OctetString);
    const auto pdu = m.readTlv();
    if (m.failed() || !m.atEnd())
        return std::nullopt;
    request.versionRaw = version->raw;
    request.community = community->content;
    request.pduTag = pdu->tag;

    ber::Reader p(pdu->content);
    const auto requestId = p.readTlv(ber::Integer);
    p.readInt(); // error-status and error-index of a request carry nothing
    p.readInt();
    const auto list = p.readTlv(ber::Sequence);
    if (p.failed() || !p.atEnd())
        return std::nullopt;
    request.requestIdRaw = requestId->raw;

    ber::Reader l(list->content);
    while (!l.atEnd()) {
        const auto vb = l.readTlv(ber::Sequence);
        if (!vb)
            return std::nullopt;
        ber::Reader b(vb->content);
        const auto oid = b.readTlv(ber::ObjectId);
        const auto value = b.readTlv();
        if (b.failed() || !b.atEnd())
            return std::nullopt;
        const auto ids = ber::decodeOid(oid->content);
        if (!ids)
            return std::nullopt;
        request.bindings.push_back({oid->raw, *ids, *value, parameterOf(*ids)});
    }
    return request;
}

QByteArray buildResponse(const Request &request, int status, int index, const QByteArray &bindings)
{
    QByteArray pdu = request.requestIdRaw + ber::encodeInt(status) + ber::encodeInt(index)
                     + ber::encode(ber::Sequence, bindings);
    QByteArray message = request.versionRaw + ber::encode(ber::OctetString, request.community)
                         + ber::encode(ber::GetResponse, pdu);
    return ber::encode(ber::Sequence, message);
}

QByteArray echoBindings(const Request &request)
{
    QByteArray out;
    for (const VarBind &vb : request.bindings)
        out += ber::encode(ber::Sequence, vb.oidRaw + vb.value.raw);
    return out;
}

} // namespace

std::optional<QByteArray> DeviceModel::handleSnmp(const QByteArray &datagram, SnmpEffects *effects)
{
    const auto request = parseRequest(datagram);
    if (!request)
        return std::nullopt;
    ber::Reader versionReader(request->versionRaw);
    if (versionReader.readInt() != 0)
        return std::nullopt; // SNMPv1 only; other versions are not ours to answer
    if (request->pduTag != ber::GetRequest && request->pduTag != ber::GetNextRequest
        && request->pduTag != ber::SetRequest)
        return std::nullopt;
    // A community is held "!"-padded to 8 bytes; a client may give it with or without the padding.
    const auto matches = [&request](const QByteArray &held) {
        QByteArray bare = held;
        while (bare.endsWith('!'))
            bare.chop(1);
        return request->community == held || (!bare.isEmpty() && request->community == bare);
    };
    const bool readWrite = matches(m_values.at(cat::WriteCommunity));
    const bool readOnly = matches(m_values.at(cat::ReadCommunity));
    // A wrong community, or a Set with the read-only one, gets no answer at all, as v1 agents do.
    if (!readWrite && (!readOnly || request->pduTag == ber::SetRequest))
        return std::nullopt;

    const Faults &f = m_config.faults;
    for (std::size_t i = 0; i < request->bindings.size(); ++i) {
        if (f.silent.contains(request->bindings[i].parameter))
            return std::nullopt;
    }
    for (std::size_t i = 0; i < request->bindings.size(); ++i) {
        const auto it = f.errorStatus.find(request->bindings[i].parameter);
        if (it != f.errorStatus.end())
            return buildResponse(*request, it.value(), int(i) + 1, echoBindings(*request));
    }

    QByteArray bindings;
    if (request->pduTag == ber::GetRequest || request->pduTag == ber::GetNextRequest) {
        for (std::size_t i = 0; i < request->bindings.size(); ++i) {
            const VarBind &vb = request->bindings[i];
            int parameter = vb.parameter;
            QByteArray oidRaw = vb.oidRaw;
            if (request->pduTag == ber::GetNextRequest) {
                // The first parameter of this device whose OID sorts after the one asked for.
                parameter = 0;
                for (int n = 1; n <= 127 && parameter == 0; ++n) {
                    const auto candidate = oidOf(n);
                    if (hasParameter(n) && std::lexicographical_compare(vb.oid.begin(), vb.oid.end(),
                                                                        candidate.begin(), candidate.end()))
                        parameter = n;
                }
                if (parameter)
                    oidRaw = encodeOid(oidOf(parameter));
            }
            if (!parameter || !hasParameter(parameter))
                return buildResponse(*request, NoSuchName, int(i) + 1, echoBindings(*request));
            bindings += ber::encode(ber::Sequence,
                                    oidRaw + ber::encode(valueTag(parameter), valueBytes(parameter)));
        }
        return buildResponse(*request, NoError, 0, bindings);
    }

    // Set: every binding is checked before any is applied, so a refused request changes nothing.
    std::vector<QByteArray> accepted;
    for (std::size_t i = 0; i < request->bindings.size(); ++i) {
        const VarBind &vb = request->bindings[i];
        const Spec *spec = specFor(vb.parameter);
        // v1 has no notWritable: a parameter that cannot be set is noSuchName for a Set.
        if (!vb.parameter || !hasParameter(vb.parameter) || !spec || !spec->writable)
            return buildResponse(*request, NoSuchName, int(i) + 1, echoBindings(*request));
        const auto value = acceptValue(vb.parameter, vb.value.tag, vb.value.content);
        if (!value)
            return buildResponse(*request, BadValue, int(i) + 1, echoBindings(*request));
        accepted.push_back(*value);
    }
    for (std::size_t i = 0; i < request->bindings.size(); ++i) {
        const VarBind &vb = request->bindings[i];
        QByteArray echo;
        if (f.wrong.contains(vb.parameter)) {
            echo = mutatedEcho(vb.parameter, accepted[i]);
        } else {
            if (vb.parameter == cat::SfnOption)
                foldCounters();
            const bool moved = vb.parameter == cat::IpAddress && m_values[cat::IpAddress] != accepted[i];
            m_values[vb.parameter] = accepted[i];
            echo = accepted[i];
            m_setLog.append({vb.parameter, valueText(vb.parameter)});
            if (effects && moved)
                effects->audioMoved = true;
            if (effects && vb.parameter == cat::AgentApply && accepted[i].at(0) == 1)
                effects->applyAgent = true;
        }
        bindings += ber::encode(ber::Sequence, vb.oidRaw + ber::encode(valueTag(vb.parameter), echo));
    }
    if (m_values.count(cat::AgentApply))
        m_values[cat::AgentApply] = QByteArray(1, '\0'); // the apply is an action, not a setting
    return buildResponse(*request, NoError, 0, bindings);
}

void DeviceModel::resetStatistics()
{
    foldCounters();
    for (int c : kCounters)
        m_counterBase[c] = 0;
    m_sampleCount = 0;
    m_sampleSum = 0;
    m_sampleMin = m_sampleMax = 0;
    m_lastSampleAt = now();
}

void DeviceModel::sampleDelays()
{
    // One measurement per second since the last query, as the PTP path delay is measured continuously.
    const qint64 t = now();
    qint64 count = std::clamp<qint64>((t - m_lastSampleAt) / 1000, 0, 60);
    m_lastSampleAt += count * 1000;
    if (count == 0 && m_sampleCount == 0)
        count = 1;
    if (t - m_lastSampleAt > 60000)
        m_lastSampleAt = t;
    for (qint64 i = 0; i < count; ++i) {
        const double spread = (m_random.generateDouble() + m_random.generateDouble() + m_random.generateDouble()
                               - 1.5) / 1.5;
        const auto sample = static_cast<std::int32_t>(std::lround(m_config.propagationDelayNs + m_config.jitterNs * spread));
        if (m_sampleCount == 0) {
            m_sampleMin = m_sampleMax = sample;
        } else {
            m_sampleMin = std::min(m_sampleMin, sample);
            m_sampleMax = std::max(m_sampleMax, sample);
        }
        m_sampleSum += sample;
        ++m_sampleCount;
    }
}

std::optional<QByteArray> DeviceModel::handleDelay(const QByteArray &datagram)
{
    if (datagram == QByteArrayLiteral("RstStats")) {
        resetStatistics();
        return std::nullopt;
    }
    if (datagram.size() == 6 && datagram.at(0) == 'S') {
        std::uint32_t ns = 0;
        for (int i = 1; i <= 4; ++i)
            ns = (ns << 8) | static_cast<std::uint8_t>(datagram[i]);
        m_additionalDelayNs = static_cast<std::int32_t>(ns);
        m_autoServo = datagram.at(5) == 1;
        return std::nullopt;
    }
    if (datagram != QByteArrayLiteral("GetDel"))
        return std::nullopt;

    sampleDelays();
    const bool receives = m_config.role != Role::Encoder;
    const std::int32_t fields[] = {
        static_cast<std::int32_t>(counterValue(cat::TxFramesGood)),
        static_cast<std::int32_t>(counterValue(cat::RxFramesGood)),
        static_cast<std::int32_t>(counterValue(cat::TxFramesBad)),
        static_cast<std::int32_t>(counterValue(cat::RxFramesBad)),
        static_cast<std::int32_t>(counterValue(cat::PtpSyncGood)),
        static_cast<std::int32_t>(counterValue(cat::PtpSyncBad)),
        clockDifferenceNs(),
        measuredDelayNs(),
        receives ? static_cast<std::int32_t>(counterValue(cat::DecoderGoodAudioFrames)) : 0,
        receives ? static_cast<std::int32_t>(counterValue(cat::DecoderBadAudioFrames)) : 0,
        static_cast<std::int32_t>(m_sampleCount ? m_sampleSum / m_sampleCount : 0),
        m_sampleMin,
        m_sampleMax,
        m_additionalDelayNs,
        servoCorrectionNs(),
    };
    QByteArray reply;
    for (const std::int32_t field : fields)
        reply += int32Bytes(field);
    reply.append(static_cast<char>(m_autoServo ? 1 : 0));
    return reply; // 15 fields of 4 bytes and the servo byte: 61 bytes
}

namespace {

QString describeValue(const ber::Tlv &value)
{
    switch (value.tag) {
    case ber::Null:
        return QStringLiteral("NULL");
    case ber::OctetString: {
        bool printable = true;
        for (const char ch : value.content)
            printable = printable && ch >= 0x20 && ch < 0x7F;
        return printable ? QStringLiteral("OCTET STRING \"%1\"").arg(QString::fromLatin1(value.content))
                         : QStringLiteral("OCTET STRING 0x%1").arg(QString::fromLatin1(value.content.toHex()));
    }
    case ber::IpAddress:
        return QStringLiteral("IpAddress %1").arg(ipText(value.content));
    case ber::Gauge:
        return QStringLiteral("Gauge %1 (0x%2)")
            .arg(ber::readUnsigned(value.content).value_or(0))
            .arg(QString::fromLatin1(value.content.toHex()));
    case ber::Integer: {
        ber::Reader r(value.raw);
        return QStringLiteral("INTEGER %1").arg(r.readInt().value_or(0));
    }
    default:
        return QStringLiteral("tag 0x%1 0x%2")
            .arg(value.tag, 2, 16, QLatin1Char('0'))
            .arg(QString::fromLatin1(value.content.toHex()));
    }
}

QString pduName(std::uint8_t tag)
{
    switch (tag) {
    case ber::GetRequest:
        return QStringLiteral("GetRequest");
    case ber::GetNextRequest:
        return QStringLiteral("GetNextRequest");
    case ber::GetResponse:
        return QStringLiteral("GetResponse");
    case ber::SetRequest:
        return QStringLiteral("SetRequest");
    default:
        return QStringLiteral("PDU 0x%1").arg(tag, 2, 16, QLatin1Char('0'));
    }
}

} // namespace

QString describeSnmp(const QByteArray &datagram)
{
    ber::Reader top(datagram);
    const auto message = top.readTlv(ber::Sequence);
    if (!message)
        return QStringLiteral("not an SNMP message");
    ber::Reader m(message->content);
    const auto version = m.readInt();
    const auto community = m.readTlv(ber::OctetString);
    const auto pdu = m.readTlv();
    if (m.failed())
        return QStringLiteral("malformed SNMP message");
    ber::Reader p(pdu->content);
    const auto id = p.readInt();
    const auto status = p.readInt();
    const auto index = p.readInt();
    const auto list = p.readTlv(ber::Sequence);
    if (p.failed())
        return QStringLiteral("malformed %1").arg(pduName(pdu->tag));
    QStringList bindings;
    ber::Reader l(list->content);
    while (!l.atEnd() && !l.failed()) {
        const auto vb = l.readTlv(ber::Sequence);
        if (!vb)
            break;
        ber::Reader b(vb->content);
        const auto oid = b.readTlv(ber::ObjectId);
        const auto value = b.readTlv();
        if (b.failed())
            break;
        QStringList arcs;
        for (std::uint32_t arc : ber::decodeOid(oid->content).value_or(std::vector<std::uint32_t>{}))
            arcs.append(QString::number(arc));
        bindings.append(arcs.join(QLatin1Char('.')) + QStringLiteral(" = ") + describeValue(*value));
    }
    return QStringLiteral("version=%1 community=\"%2\" %3 request-id=%4 error-status=%5 error-index=%6 [%7]")
        .arg(*version)
        .arg(QString::fromLatin1(community->content), pduName(pdu->tag))
        .arg(*id)
        .arg(*status)
        .arg(*index)
        .arg(bindings.join(QStringLiteral("; ")));
}

QString describeDelay(const QByteArray &datagram)
{
    if (datagram == QByteArrayLiteral("GetDel"))
        return QStringLiteral("delay query \"GetDel\"");
    if (datagram == QByteArrayLiteral("RstStats"))
        return QStringLiteral("counter reset \"RstStats\"");
    const auto int32At = [&datagram](int offset) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<std::uint8_t>(datagram[offset + i]);
        return static_cast<std::int32_t>(v);
    };
    if (datagram.size() == 6 && datagram.at(0) == 'S')
        return QStringLiteral("set delay: additional=%1 ns servo=%2").arg(int32At(1)).arg(int(datagram.at(5)));
    if (datagram.size() == 61) {
        static const char *const names[] = {"tx-ok", "rx-ok", "tx-err", "rx-err", "ptp-ok", "ptp-err",
                                            "clock-diff", "measured-delay", "audio-ok", "audio-err", "avg",
                                            "min", "max", "additional", "correction"};
        QStringList fields;
        for (int i = 0; i < 15; ++i)
            fields.append(QStringLiteral("%1=%2").arg(QLatin1String(names[i])).arg(int32At(i * 4)));
        fields.append(QStringLiteral("servo=%1").arg(int(datagram.at(60))));
        return QStringLiteral("delay reply: ") + fields.join(QLatin1Char(' '));
    }
    return QStringLiteral("ignored datagram of %1 bytes").arg(datagram.size());
}

} // namespace devsim
