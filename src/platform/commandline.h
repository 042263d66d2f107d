#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The one reader of option values on the programs' command lines, so tramelon-nms, tramelon-snmp
// and tramelon-devsim accept and refuse the same texts with the same words. Each reader returns
// the value, or nothing with one line in `error` that names the option and the text.
namespace platform {

// A port is ASCII digits only, 1 to 65535 (0 too when `zeroMeansAny`: a listener takes a free
// port). No sign, blank, "0x" or exponent: toInt would take " 161" and "+161", and a typo in a
// script must fail loudly, not talk to another port.
std::optional<quint16> parsePort(const QString &option, const QString &text, QString *error,
                                 bool zeroMeansAny = false);

// Whole seconds from `minimum` to `maximum`, ASCII digits only as for ports.
std::optional<int> parseInterval(const QString &option, const QString &text, int minimum, int maximum,
                                 QString *error);

// A whole number from `minimum` to `maximum` (a parameter number, a value type), by the same rule.
std::optional<int> parseNumber(const QString &what, const QString &text, int minimum, int maximum, QString *error);

// An IPv4 address by the station's one dotted-quad reader; its plain form ("127.0.0.021" gives
// "127.0.0.21").
std::optional<QString> parseAddress(const QString &option, const QString &text, QString *error);

QString needsValueMessage(const QString &option);
QString unknownOptionMessage(const QString &option);

} // namespace platform
