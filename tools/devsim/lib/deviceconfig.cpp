/*
 * Turns "ROLE@ADDRESS,key=value,..." device specs into a DeviceConfig. roleName and roleFromName
 * convert roles to and from text. parameterForKey maps record keys to catalogue parameter numbers.
 * parseDevice checks the role and the address, then passes each key=value field to applyKey.
 * applyKey checks the value's form and range, then fills a config field, a fault entry or, for
 * catalogue keys, a raw text value. The first error stops parsing; ParsedDevice then carries only
 * the error text and no config.
 */
#include "deviceconfig.h"

#include "platform/dottedquad.h"
#include "snmp/catalogue.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace devsim {

QString roleName(Role role)
{
    switch (role) {
    case Role::Encoder:
        return QStringLiteral("encoder");
    case Role::Decoder:
        return QStringLiteral("decoder");
    case Role::Any:
        return QStringLiteral("any");
    }
    // A value outside the three roles gives an empty name.
    return {};
}

std::optional<Role> roleFromName(const QString &name)
{
    // Case and surrounding spaces are ignored. Example: " Decoder " gives Role::Decoder.
    const QString lower = name.trimmed().toLower();
    if (lower == QLatin1String("encoder"))
        return Role::Encoder;
    if (lower == QLatin1String("decoder"))
        return Role::Decoder;
    if (lower == QLatin1String("any"))
        return Role::Any;
    return std::nullopt;
}

int parameterForKey(const QString &key)
{
    // Keys the record shares between parameters, or keeps under other names, come first.
    if (key == QLatin1String("ver"))
        return snmp::catalogue::DspVersion;
    if (key == QLatin1String("ip"))
        return snmp::catalogue::IpAddress;
    // The first catalogue entry whose key matches wins; entries without a key are skipped. A
    // result of 0 means the key is unknown.
    for (const auto &p : snmp::catalogue::allParameters()) {
        if (p.key && key == QLatin1String(p.key))
            return p.number;
    }
    return 0;
}

namespace {

std::optional<int> parseInt(const QString &text, int min, int max)
{
    bool ok = false;
    // Non-numbers and values outside min..max both give nullopt. Example: "0" with min 1 fails.
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<QList<int>> parseParameterList(const QString &text)
{
    QList<int> numbers;
    // Every part must be a number from 1 to 127. Empty text, "3::7" and a trailing ':' all fail;
    // duplicate numbers are kept.
    for (const QString &part : text.split(QLatin1Char(':'))) {
        const auto n = parseInt(part, 1, 127);
        if (!n)
            return std::nullopt;
        numbers.append(*n);
    }
    return numbers;
}

bool isIpv4(const QString &text)
{
    return platform::isDottedQuad(text);
}

QString applyKey(DeviceConfig &config, const QString &key, const QString &value)
{
    if (key == QLatin1String("mac")) {
        // Lower-case hex is accepted and stored in upper case.
        const QString upper = value.trimmed().toUpper();
        static const QRegularExpression macForm(QStringLiteral("^([0-9A-F]{2}:){5}[0-9A-F]{2}$"));
        if (!macForm.match(upper).hasMatch())
            return QStringLiteral("mac must be six hexadecimal pairs joined by ':'");
        config.mac = upper;
    } else if (key == QLatin1String("ro") || key == QLatin1String("snmpro")) {
        // The community is not trimmed, so spaces count toward the 8-character limit.
        if (value.isEmpty() || value.size() > 8)
            return QStringLiteral("%1 must be 1 to 8 characters").arg(key);
        config.readCommunity = value;
    } else if (key == QLatin1String("rw") || key == QLatin1String("snmprw")) {
        if (value.isEmpty() || value.size() > 8)
            return QStringLiteral("%1 must be 1 to 8 characters").arg(key);
        config.writeCommunity = value;
    } else if (key == QLatin1String("audio") || key == QLatin1String("ip")) {
        // "ip" lands here and sets the audio address, so it never reaches the raw values list.
        if (!isIpv4(value))
            return QStringLiteral("%1 is not an IPv4 address: %2").arg(key, value);
        config.audioAddress = value;
    } else if (key == QLatin1String("silent")) {
        const auto list = parseParameterList(value);
        if (!list)
            return QStringLiteral("silent wants parameter numbers 1 to 127 joined by ':'");
        // Numbers are added to the existing set, so repeated silent keys accumulate.
        for (int n : *list)
            config.faults.silent.insert(n);
    } else if (key == QLatin1String("error")) {
        const QStringList parts = value.split(QLatin1Char(':'));
        // Exactly two parts, both in range, are required. Example: "12:2" gives parameter 12 and
        // status 2, while "12:2:1" fails.
        const auto n = parts.size() == 2 ? parseInt(parts[0], 1, 127) : std::nullopt;
        const auto status = parts.size() == 2 ? parseInt(parts[1], 1, 5) : std::nullopt;
        if (!n || !status)
            return QStringLiteral("error wants PARAMETER:STATUS with a status 1 to 5");
        config.faults.errorStatus.insert(*n, *status);
    } else if (key == QLatin1String("wrong")) {
        const auto list = parseParameterList(value);
        if (!list)
            return QStringLiteral("wrong wants parameter numbers 1 to 127 joined by ':'");
        for (int n : *list)
            config.faults.wrong.insert(n);
    } else if (key == QLatin1String("stall")) {
        const QStringList parts = value.split(QLatin1Char(':'));
        const auto n = parts.size() == 2 ? parseInt(parts[0], 1, 127) : std::nullopt;
        const auto ms = parts.size() == 2 ? parseInt(parts[1], 1, 60000) : std::nullopt;
        if (!n || !ms)
            return QStringLiteral("stall wants PARAMETER:MS with 1 to 60000 milliseconds");
        config.faults.stallOnSet.insert(*n, *ms);
    } else if (key == QLatin1String("answerfrom")) {
        if (!isIpv4(value))
            return QStringLiteral("answerfrom is not an IPv4 address: %1").arg(value);
        // The address is stored in the form plainDottedQuad gives it.
        config.faults.answerFrom = platform::plainDottedQuad(value);
    } else if (key == QLatin1String("delay")) {
        const auto ms = parseInt(value, 0, 60000);
        if (!ms)
            return QStringLiteral("delay wants milliseconds 0 to 60000");
        config.faults.delayMs = *ms;
    } else if (key == QLatin1String("drop")) {
        const auto percent = parseInt(value, 0, 100);
        if (!percent)
            return QStringLiteral("drop wants a percentage 0 to 100");
        config.faults.dropPercent = *percent;
    } else if (key == QLatin1String("audiostop") || key == QLatin1String("syncstop")) {
        const auto on = parseInt(value, 0, 1);
        if (!on)
            return QStringLiteral("%1 wants 0 or 1").arg(key);
        (key == QLatin1String("audiostop") ? config.faults.audioStopped : config.faults.syncStopped) = *on == 1;
    } else if (key == QLatin1String("badaudio") || key == QLatin1String("badrx") || key == QLatin1String("badsync")) {
        const auto perSecond = parseInt(value, 0, 100000);
        if (!perSecond)
            return QStringLiteral("%1 wants frames per second 0 to 100000").arg(key);
        int &rate = key == QLatin1String("badaudio") ? config.faults.badAudioPerSecond
                    : key == QLatin1String("badrx")  ? config.faults.badRxPerSecond
                                                     : config.faults.badSyncPerSecond;
        rate = *perSecond;
    } else if (key == QLatin1String("background")) {
        // Digits and one point only: no exponents, "inf" or "nan".
        static const QRegularExpression number(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,6})?$"));
        // Text the pattern rejects becomes -1 and fails the range check. Example: "0.1" passes,
        // while "1e3" and "nan" fail.
        const double perMinute = number.match(value).hasMatch() ? value.toDouble() : -1;
        if (perMinute < 0 || perMinute > kMaxBackgroundErrorsPerMinute)
            return QStringLiteral("background wants errors per minute 0 to %1 (e.g. 0.1)").arg(kMaxBackgroundErrorsPerMinute);
        config.backgroundErrorsPerMinute = perMinute;
    } else if (key == QLatin1String("pdelay")) {
        const auto ns = parseInt(value, 0, 100000000);
        if (!ns)
            return QStringLiteral("pdelay wants nanoseconds 0 to 100000000");
        config.propagationDelayNs = *ns;
    } else if (key == QLatin1String("jitter")) {
        const auto ns = parseInt(value, 0, 10000000);
        if (!ns)
            return QStringLiteral("jitter wants nanoseconds 0 to 10000000");
        config.jitterNs = *ns;
    } else if (key == QLatin1String("dly")) {
        // In steps of 100 ns, as the station keeps it.
        const auto steps = parseInt(value, 0, 25000);
        if (!steps)
            return QStringLiteral("dly wants steps of 100 ns, 0 to 25000");
        // Example: dly=12 gives 1200 ns; the maximum, 25000 steps, gives 2500000 ns.
        config.additionalDelayNs = *steps * 100;
    } else if (key == QLatin1String("srv")) {
        const auto on = parseInt(value, 0, 1);
        if (!on)
            return QStringLiteral("srv wants 0 or 1");
        config.autoServo = *on == 1;
    } else if (parameterForKey(key) != 0) {
        config.values.append({key, value});
    } else {
        return QStringLiteral("unknown key '%1'").arg(key);
    }
    return {};
}

} // namespace

ParsedDevice parseDevice(const QString &text)
{
    ParsedDevice result;
    const QString trimmed = text.trimmed();
    const qsizetype at = trimmed.indexOf(QLatin1Char('@'));
    // at is -1 when there is no '@' and 0 when the role is empty; both are rejected.
    if (at <= 0) {
        result.error = QStringLiteral("expected ROLE@ADDRESS[,key=value...]");
        return result;
    }
    const auto role = roleFromName(trimmed.left(at));
    if (!role) {
        result.error = QStringLiteral("unknown role '%1' (encoder, decoder or any)").arg(trimmed.left(at));
        return result;
    }
    // Only the first '@' separates the role, so any later '@' stays in the address or value
    // fields.
    const QStringList fields = trimmed.mid(at + 1).split(QLatin1Char(','));
    DeviceConfig config;
    config.role = *role;
    config.address = fields.first().trimmed();
    if (!isIpv4(config.address)) {
        result.error = QStringLiteral("'%1' is not an IPv4 address").arg(config.address);
        return result;
    }
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const qsizetype eq = fields[i].indexOf(QLatin1Char('='));
        // An empty field, such as the one after a trailing comma, has no '=' and fails here, as
        // does an empty key.
        if (eq <= 0) {
            result.error = QStringLiteral("expected key=value, got '%1'").arg(fields[i]);
            return result;
        }
        // The key is trimmed and lower-cased, but the value is passed as written; each branch of
        // applyKey decides whether to trim it.
        const QString error = applyKey(config, fields[i].left(eq).trimmed().toLower(), fields[i].mid(eq + 1));
        if (!error.isEmpty()) {
            result.error = error;
            return result;
        }
    }
    // The config is stored only when every field was accepted.
    result.config = config;
    return result;
}

} // namespace devsim
