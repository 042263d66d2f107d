/*
 * Each reader passes the text through one ASCII-digit check, tests the range, and on refusal
 * writes one line naming the option, the text and the bounds into error, which must then not be
 * null.
 */
#include "platform/commandline.h"

#include "platform/dottedquad.h"

#include <algorithm>

namespace platform {

namespace {

// Digits 0-9 only: QChar::isDigit also takes other scripts' digits, which toInt then refuses.
std::optional<qint64> asciiWhole(const QString &text)
{
    // Nine digits at most keeps every accepted value below 10^9, so toLongLong cannot overflow; an
    // empty text is refused too.
    if (text.isEmpty() || text.size() > 9
        || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return text.toLongLong();
}

} // namespace

std::optional<quint16> parsePort(const QString &option, const QString &text, QString *error, bool zeroMeansAny)
{
    const std::optional<qint64> value = asciiWhole(text);
    // With zeroMeansAny, "0" passes and a refusal reads "0 to 65535"; without it "0" fails with "1
    // to 65535".
    const int lowest = zeroMeansAny ? 0 : 1;
    if (value && *value >= lowest && *value <= 65535)
        return quint16(*value);
    *error = QStringLiteral("%1: \"%2\" is not a port number (%3 to 65535)").arg(option, text).arg(lowest);
    return std::nullopt;
}

std::optional<int> parseInterval(const QString &option, const QString &text, int minimum, int maximum,
                                 QString *error)
{
    const std::optional<qint64> value = asciiWhole(text);
    // Leading zeros are only digits: "030" with bounds 1 and 3600 gives 30.
    if (value && *value >= minimum && *value <= maximum)
        return int(*value);
    *error = QStringLiteral("%1: \"%2\" is not a whole number of seconds from %3 to %4")
                 .arg(option, text)
                 .arg(minimum)
                 .arg(maximum);
    return std::nullopt;
}

std::optional<int> parseNumber(const QString &what, const QString &text, int minimum, int maximum, QString *error)
{
    const std::optional<qint64> value = asciiWhole(text);
    if (value && *value >= minimum && *value <= maximum)
        return int(*value);
    *error = QStringLiteral("%1: \"%2\" is not a whole number from %3 to %4").arg(what, text).arg(minimum).arg(maximum);
    return std::nullopt;
}

std::optional<QString> parseAddress(const QString &option, const QString &text, QString *error)
{
    if (const std::optional<std::uint32_t> address = parseDottedQuad(QStringView(text)))
        return dottedQuadText(*address);
    *error = QStringLiteral("%1: \"%2\" is not an IPv4 address (four numbers 0..255)").arg(option, text);
    return std::nullopt;
}

QString needsValueMessage(const QString &option)
{
    return QStringLiteral("%1 needs a value").arg(option);
}

QString unknownOptionMessage(const QString &option)
{
    return QStringLiteral("unknown option %1").arg(option);
}

} // namespace platform
