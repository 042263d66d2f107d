/*
 * Renders decoded traps as single-line operator text. oidLabel tries the devices' parameter
 * numbering first, then the table of well-known prefixes, and falls back to dotted decimal.
 * valueText dispatches on the BER tag and relies on bytesText, addressText, ticksText and
 * oidLabel. bytesText alone chooses between quoted text and hex and limits what is shown to
 * kMaxShownBytes.
 */
#include "snmp/traptext.h"

#include "snmp/catalogue.h"

#include <algorithm>
#include <cstdio>

namespace snmp {

namespace {

// Shown in full up to this; a longer value is cut and its size given.
constexpr std::size_t kMaxShownBytes = 64;

struct KnownName
{
    Oid prefix;
    const char *name;
    bool scalar; // the name carries an instance suffix (".0", ".2") shown after it
};

const std::vector<KnownName> &knownNames()
{
    // The first matching prefix wins. No prefix in this table is a prefix of another, so their
    // order does not change any label.
    static const std::vector<KnownName> names = {
        {{1, 3, 6, 1, 2, 1, 1, 1}, "sysDescr", true},
        {{1, 3, 6, 1, 2, 1, 1, 2}, "sysObjectID", true},
        {{1, 3, 6, 1, 2, 1, 1, 3}, "sysUpTime", true},
        {{1, 3, 6, 1, 2, 1, 1, 4}, "sysContact", true},
        {{1, 3, 6, 1, 2, 1, 1, 5}, "sysName", true},
        {{1, 3, 6, 1, 2, 1, 1, 6}, "sysLocation", true},
        {{1, 3, 6, 1, 2, 1, 2, 2, 1, 1}, "ifIndex", true},
        {{1, 3, 6, 1, 2, 1, 2, 2, 1, 2}, "ifDescr", true},
        {{1, 3, 6, 1, 2, 1, 2, 2, 1, 7}, "ifAdminStatus", true},
        {{1, 3, 6, 1, 2, 1, 2, 2, 1, 8}, "ifOperStatus", true},
        {{1, 3, 6, 1, 6, 3, 1, 1, 4, 1}, "snmpTrapOID", true},
        {{1, 3, 6, 1, 6, 3, 1, 1, 4, 3}, "snmpTrapEnterprise", true},
        {{1, 3, 6, 1, 6, 3, 18, 1, 3}, "snmpTrapAddress", true},
        {{1, 3, 6, 1, 6, 3, 18, 1, 4}, "snmpTrapCommunity", true},
        {{1, 3, 6, 1, 6, 3, 1, 1, 5, 1}, "coldStart", false},
        {{1, 3, 6, 1, 6, 3, 1, 1, 5, 2}, "warmStart", false},
        {{1, 3, 6, 1, 6, 3, 1, 1, 5, 3}, "linkDown", false},
        {{1, 3, 6, 1, 6, 3, 1, 1, 5, 4}, "linkUp", false},
        {{1, 3, 6, 1, 6, 3, 1, 1, 5, 5}, "authenticationFailure", false},
        {{1, 3, 6, 1, 6, 3, 1, 1, 5, 6}, "egpNeighborLoss", false},
    };
    return names;
}

bool startsWith(const Oid &oid, const Oid &prefix)
{
    return oid.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

std::string hexText(std::span<const std::uint8_t> bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The result is "hex" followed by two upper-case digits per byte: {0x01, 0xAB} gives "hex 01
    // AB".
    std::string out = "hex";
    for (const std::uint8_t byte : bytes) {
        out += ' ';
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
    return out;
}

bool printable(std::uint8_t byte)
{
    // This accepts ASCII 0x20 to 0x7E and Latin-1 0xA0 to 0xFF; control bytes, DEL and 0x80 to
    // 0x9F are not printable.
    return (byte >= 0x20 && byte < 0x7F) || byte >= 0xA0;
}

} // namespace

const Oid &deviceEnterpriseOid()
{
    static const Oid oid = {1, 3, 6, 1, 4, 1, 1507919};
    return oid;
}

std::optional<std::uint8_t> deviceParameter(const Oid &name)
{
    const Oid &enterprise = deviceEnterpriseOid();
    const std::size_t base = enterprise.size();
    // The name must be the enterprise, then 1, then n up to 255, and must end there or with a
    // single 0. For example, ….1.39.0 and ….1.39 give 39, while ….1.39.1 and ….1.300 give nothing.
    if (!startsWith(name, enterprise) || name.size() < base + 2 || name[base] != 1 || name[base + 1] > 255)
        return std::nullopt;
    const bool bare = name.size() == base + 2;
    const bool instance = name.size() == base + 3 && name[base + 2] == 0;
    if (!bare && !instance)
        return std::nullopt;
    return static_cast<std::uint8_t>(name[base + 1]);
}

std::string oidText(const Oid &oid)
{
    std::string out;
    for (std::size_t i = 0; i < oid.size(); ++i) {
        if (i)
            out += '.';
        out += std::to_string(oid[i]);
    }
    return out;
}

std::string oidLabel(const Oid &oid)
{
    // Device parameters are labelled before the table; the meaning is added only when
    // catalogue::meaning returns one.
    if (const auto parameter = deviceParameter(oid)) {
        std::string out = "parameter " + std::to_string(*parameter);
        if (const char *meaning = catalogue::meaning(*parameter))
            out += std::string(" (") + meaning + ")";
        return out;
    }
    for (const KnownName &known : knownNames()) {
        if (!startsWith(oid, known.prefix))
            continue;
        if (oid.size() == known.prefix.size())
            return known.name;
        // A non-scalar name with extra sub-identifiers gets no label here, so the loop goes on and
        // usually ends in dotted decimal.
        if (known.scalar)
            return known.name + ("." + oidText(Oid(oid.begin() + known.prefix.size(), oid.end())));
    }
    return oidText(oid);
}

std::string bytesText(std::span<const std::uint8_t> bytes)
{
    // Only the first 64 bytes are examined and shown.
    const std::size_t shown = std::min(bytes.size(), kMaxShownBytes);
    const auto head = bytes.first(shown);
    const auto unprintable = static_cast<std::size_t>(std::count_if(head.begin(), head.end(), [](std::uint8_t b) {
        return !printable(b);
    }));
    std::string out;
    // Hex is chosen when more than a quarter of the shown bytes are unprintable: with 64 bytes, 16
    // unprintable stays quoted and 17 turns to hex. An empty value gives "".
    if (unprintable * 4 > shown) {
        out = hexText(head);
    } else {
        out = "\"";
        for (const std::uint8_t byte : head) {
            if (byte == '"' || byte == '\\') {
                out += '\\';
                out += static_cast<char>(byte);
            } else if (byte >= 0x20 && byte < 0x7F) {
                out += static_cast<char>(byte);
            } else if (byte >= 0xA0) { // Latin-1, the devices' text, as UTF-8
                out += static_cast<char>(0xC0 | (byte >> 6));
                out += static_cast<char>(0x80 | (byte & 0x3F));
            } else {
                // The remaining control bytes are escaped, so 0x0A becomes \x0A and no line break
                // reaches the text. Five chars hold the backslash, the x, two digits and the
                // terminator.
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                out += escaped;
            }
        }
        out += '"';
    }
    // For example, a 100-byte value shows its first 64 bytes followed by " ... (100 bytes)".
    if (shown < bytes.size())
        out += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

std::string addressText(std::span<const std::uint8_t> address)
{
    std::string out;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i)
            out += '.';
        out += std::to_string(address[i]);
    }
    return out;
}

std::string ticksText(std::uint64_t hundredths)
{
    // Worked example: 9000000 hundredths is 90000 s, so hours are 25 % 24 = 1, minutes 0, seconds
    // 0 and days 1, giving "1d 01:00:00.00".
    const std::uint64_t seconds = hundredths / 100;
    char clock[48];
    std::snprintf(clock, sizeof clock, "%02llu:%02llu:%02llu.%02llu",
                  static_cast<unsigned long long>(seconds / 3600 % 24),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60),
                  static_cast<unsigned long long>(hundredths % 100));
    const std::uint64_t days = seconds / 86400;
    return days ? std::to_string(days) + "d " + clock : std::string(clock);
}

std::string valueText(const TrapValue &value)
{
    switch (value.tag) {
    case BerInteger:
        return "INTEGER " + std::to_string(value.integer);
    case BerOctetString:
        return "STRING " + bytesText(value.bytes);
    case BerNull:
        return "NULL";
    case BerObjectId:
        return "OID " + oidLabel(value.oid);
    case BerIpAddress:
        return "IpAddress " + addressText(value.bytes);
    case BerCounter32:
        return "Counter32 " + std::to_string(value.number);
    case BerGauge32:
        return "Gauge32 " + std::to_string(value.number);
    case BerTimeTicks:
        return "TimeTicks " + std::to_string(value.number) + " (" + ticksText(value.number) + ")";
    case BerOpaque:
        return "Opaque " + bytesText(value.bytes);
    case BerCounter64:
        return "Counter64 " + std::to_string(value.number);
    case BerNoSuchObject:
        return "noSuchObject";
    case BerNoSuchInstance:
        return "noSuchInstance";
    case BerEndOfMibView:
        return "endOfMibView";
    }
    // Any other tag is shown by its number.
    return "tag " + std::to_string(value.tag);
}

std::string bindingText(const TrapBinding &binding)
{
    return oidLabel(binding.name) + " = " + valueText(binding.value);
}

std::string trapKindText(std::int32_t genericTrap, std::int32_t specificTrap)
{
    static constexpr const char *kGeneric[] = {"coldStart", "warmStart", "linkDown", "linkUp",
                                               "authenticationFailure", "egpNeighborLoss"};
    // Numbers 0 to 5 index kGeneric directly and 6 adds the specific number; for example, generic
    // 9 with specific 1 gives "generic 9 specific 1".
    if (genericTrap >= ColdStart && genericTrap <= EgpNeighborLoss)
        return kGeneric[genericTrap];
    if (genericTrap == EnterpriseSpecific)
        return "enterpriseSpecific " + std::to_string(specificTrap);
    return "generic " + std::to_string(genericTrap) + " specific " + std::to_string(specificTrap);
}

std::string enterpriseText(const Oid &enterprise)
{
    std::string out = oidText(enterprise);
    // The marker is added for the devices' enterprise and for anything under it.
    if (startsWith(enterprise, deviceEnterpriseOid()))
        out += " (Korvalin)";
    return out;
}

std::string versionText(const TrapMessage &trap)
{
    if (trap.version == TrapVersion::V1)
        return "v1 trap";
    // Under v2c only the InformRequest tag reads as an inform; every other tag reads as a trap.
    return trap.pduTag == BerInformRequest ? "v2c inform" : "v2c trap";
}

} // namespace snmp
