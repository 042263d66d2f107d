/*
 * Builds a device model from its configuration and holds its static parameter values as the raw
 * bytes the agent sends. create checks the address, derives the MAC, random seed and start times,
 * writes factory values through setValueText for each parameter the role has, copies the in-force
 * agent settings into the staged ones, then applies the configured values so they win. valueBytes
 * and valueText read the held bytes or, for counters and wandering values, compute them at each
 * read. setValueText checks text, and acceptValue checks SNMP content, against the parameter's
 * Spec and store it in held form (names space-padded to 16, communities '!'-padded to 8).
 */
#include "devicemodel.h"

#include "ber.h"
#include "parameterforms.h"
#include "platform/dottedquad.h"
#include "snmp/catalogue.h"

#include <QHostAddress>

namespace devsim {

namespace {

namespace cat = snmp::catalogue;

QString deriveMac(const QString &address)
{
    const quint32 v = platform::parseDottedQuad(QStringView(address)).value_or(0);
    return QStringLiteral("2E:8B:F2:%1:%2:%3")
        .arg((v >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((v >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(v & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString macTail(const QString &mac)
{
    // The last three pairs without colons: "2E:8B:F2:01:02:03" gives "010203", used in the factory
    // device name and serial number.
    return mac.right(8).remove(QLatin1Char(':'));
}

} // namespace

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
    // Checked before anything else, so the later value_or(0) and the dereference of ipBytes on the
    // same address always see a valid address.
    if (!ipBytes(config.address))
        return failWith(QStringLiteral("'%1' is not an IPv4 address").arg(config.address));
    // A null clock falls back to the shared system clock.
    DeviceModel model(config, clock ? std::move(clock) : systemClock());
    model.m_mac = config.mac.isEmpty() ? deriveMac(config.address) : config.mac.toUpper();
    // Seeding from the MAC gives every model with the same MAC the same random draws.
    model.m_random.seed(static_cast<quint32>(seedOf(model.m_mac)));
    // Counters, the fold time and delay sampling all start from this one clock reading.
    model.m_startedAt = model.now();
    model.m_foldedAt = model.m_startedAt;
    // The rates start on the configured faults, so followFaultChanges finds no change until the
    // faults are modified.
    model.m_ratesFaults = config.faults;
    model.m_lastSampleAt = model.m_startedAt;
    model.m_additionalDelayNs = config.additionalDelayNs;
    model.m_autoServo = config.autoServo;

    const QString audio = config.audioAddress.isEmpty() ? config.address : config.audioAddress;
    const quint32 a = platform::parseDottedQuad(QStringView(config.address)).value_or(0);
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
    // Parameters the role lacks are skipped, so one list serves every role; a value that fails,
    // such as a configured community longer than 8 characters, aborts create.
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
    // The staged agent address starts as the management address, not the audio address.
    model.m_values[cat::AgentIpPending] = *ipBytes(config.address);

    // Applied in order after the factory values, so a key given twice keeps its last value.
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
        // An unknown key maps to 0, which no role has, so setValueText fails and the key is put in
        // front of its error.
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
    // The catalogue lookup takes one byte, so the range 1 to 127 and a Spec are checked as well.
    if (!p || parameter < 1 || parameter > 127 || !specFor(parameter))
        return false;
    // Any accepts every catalogued parameter with a Spec; the trailing false covers a role value
    // outside the three.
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

QByteArray DeviceModel::valueBytes(int parameter) const
{
    const Spec *spec = specFor(parameter);
    if (!spec || !hasParameter(parameter))
        return {};
    // Counters and the two wandering values are computed at each read; every other form comes from
    // m_values.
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
    // Empty when the role has the parameter but no value was ever stored.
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
        // The first byte as unsigned decimal, so 0x80 shows as 128.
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
        // trimmed() removes only whitespace: a name's space padding goes, a community's '!'
        // padding stays.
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
    // One character above U+00FF refuses the whole text, before anything is stored.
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
        // counterRate reads the SFN option from m_values, so the time so far is folded at the old
        // rates before the byte changes.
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
        // Held at exactly 16 bytes: "ENCODER-010203" (14 characters) gets two trailing spaces.
        m_values[parameter] = padded(*latin1, 16, ' ');
        return {};
    case Form::Community:
        if (latin1->isEmpty() || latin1->size() > 8)
            return QStringLiteral("a community has 1 to 8 characters");
        // Held at exactly 8 bytes: a 5-character community gets three '!'.
        m_values[parameter] = padded(*latin1, 8, '!');
        return {};
    case Form::Text:
        if (latin1->size() > 32)
            return QStringLiteral("at most 32 characters");
        m_values[parameter] = *latin1;
        return {};
    case Form::Mac: {
        QByteArray bytes = QByteArray::fromHex(latin1->trimmed().replace(':', ""));
        // Both checks count: six hex bytes and exactly 17 characters, the colon form;
        // "2E8BF2010203" decodes to six bytes but is refused.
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
        // Folding first brings every counter up to now; this base is then the value at now and
        // grows from there at its rate.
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
        // Held as four big-endian bytes in m_values, which clockDifferenceNs and measuredDelayNs
        // check before computing.
        m_values[parameter] = int32Bytes(n);
        return {};
    }
    }
    return {};
}

QString DeviceModel::applyStagedAgent()
{
    // The staged values stay as they are, so a second apply changes nothing.
    m_values[cat::AgentMaskInForce] = m_values[cat::AgentMaskPending];
    m_values[cat::AgentGatewayInForce] = m_values[cat::AgentGatewayPending];
    m_values[cat::AgentDnsInForce] = m_values[cat::AgentDnsPending];
    // m_config.address and the staged IP are left unchanged; only the returned text carries the
    // new address.
    return ipText(m_values[cat::AgentIpPending]);
}

std::optional<QByteArray> DeviceModel::acceptValue(int parameter, std::uint8_t tag, const QByteArray &content) const
{
    const Spec *spec = specFor(parameter);
    // The SNMP tag must be the one tagFor gives the parameter's form; any other tag returns
    // nothing.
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
        // Unlike setValueText, an empty name is refused here.
        if (content.isEmpty() || content.size() > 16)
            return std::nullopt;
        return padded(content, 16, ' ');
    case Form::Community:
        if (content.isEmpty() || content.size() > 8)
            return std::nullopt;
        return padded(content, 8, '!');
    // Counters, MAC, text and the wandering values are not taken from a SetRequest.
    default:
        return std::nullopt;
    }
}

} // namespace devsim
