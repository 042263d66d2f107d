/*
 * Reads an element's record from a profile document into an Element. Each key of kRecordKeys is
 * looked up once and kept as stored text. The fields the station uses are then derived from that
 * text: name, communities, group, role, sfn flag and management address. Missing enrolment keys
 * and unusable values are listed rather than guessed. Strict parsers for stored numbers, flags and
 * whole numbers, and the checks for group names, sit beside it. readElements applies readElement
 * to each section whose name decodes to a MAC not yet seen.
 */
#include "store/element.h"

#include "platform/dottedquad.h"
#include "platform/profiledocument.h"
#include "store/elementrecord.h"

#include <QSet>

#include <cmath>

namespace store {

namespace {

// A constexpr string compare, so static_assert can check key names at compile time. A match needs
// both strings to end together, so "sf" does not match "sfn"; an unknown key gives -1.
constexpr int indexOf(const char *key)
{
    for (std::size_t i = 0; i < kRecordKeyCount; ++i) {
        const char *a = kRecordKeys[i].name;
        const char *b = key;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b)
            return int(i);
    }
    return -1;
}

static_assert(indexOf(key::sfn) >= 0 && indexOf(key::snmpip) >= 0 && indexOf("nokey") < 0);

QString upperName(const char *key)
{
    return QString::fromLatin1(key).toUpper();
}

} // namespace

std::optional<double> numberFromStored(const QString &stored)
{
    // Only what a decimal number is made of: Qt's conversion stops at a NUL byte ("1\0x" is 1).
    const QString text = stored.trimmed();
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E'))
            return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<bool> flagFromStored(const QString &stored)
{
    const auto number = numberFromStored(stored);
    // "1", "1.0", "1e0" and "+1" read as on; "0.5" or "2" is nothing.
    if (number && *number == 1.0)
        return true;
    if (number && *number == 0.0)
        return false;
    return std::nullopt;
}

std::optional<qint64> wholeFromStored(const QString &stored)
{
    // Only signs and ASCII digits: Qt's conversion stops at a NUL byte, so "2\0x" would pass as 2.
    const QString text = stored.trimmed();
    // "1.5" fails on the '.', and a number beyond 64 bits makes toLongLong fail.
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

namespace {

bool isControl(QChar c)
{
    const ushort u = c.unicode();
    // C0 controls, DEL and the C1 range.
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
}

bool isGroupMark(QChar c)
{
    return isControl(c) || c == u'=' || c == u'[' || c == u']';
}

} // namespace

std::optional<QString> groupFromInput(const QString &typed, QString *problem)
{
    // `problem` is written without a check, so it must point to a string. Line breaks are tested
    // before the other controls so they get their own message.
    for (const QChar c : typed) {
        if (c == u'\n' || c == u'\r') {
            *problem = QStringLiteral("a group name is one line");
            return std::nullopt;
        }
        if (isGroupMark(c)) {
            *problem = isControl(c) ? QStringLiteral("a group name cannot hold control characters")
                           : QStringLiteral("a group name cannot hold '=', '[' or ']'");
            return std::nullopt;
        }
    }
    // Simplified only after the checks. Tabs are controls and were already refused, and the length
    // limit counts the collapsed name: "  a   b " counts as 3.
    const QString name = typed.simplified();
    if (name.size() > kMaxGroupLength) {
        *problem = QStringLiteral("a group name is at most %1 characters").arg(kMaxGroupLength);
        return std::nullopt;
    }
    // Any reason the document gives is reported as the Latin-1 message.
    if (const QString why = platform::ProfileDocument::checkValue(name); !why.isEmpty()) {
        *problem = QStringLiteral("a group name cannot hold characters outside Latin-1");
        return std::nullopt;
    }
    return name;
}

QString groupFromStored(const QString &stored)
{
    QString name = stored.trimmed();
    for (QChar &c : name)
        if (isGroupMark(c))
            c = QChar::ReplacementCharacter;
    return name;
}

bool Element::hasKey(const char *key) const
{
    const int i = indexOf(key);
    return i >= 0 && values[std::size_t(i)].has_value();
}

std::optional<QString> Element::stored(const char *key) const
{
    const int i = indexOf(key);
    return i >= 0 ? values[std::size_t(i)] : std::nullopt;
}

QString Element::value(const char *key) const
{
    const int i = indexOf(key);
    if (i < 0)
        return QString();
    // An unknown key reads as empty; a known but missing key reads as its table default.
    return values[std::size_t(i)].value_or(QString::fromLatin1(kRecordKeys[std::size_t(i)].defaultValue));
}

QString Element::problemText() const
{
    QStringList parts;
    if (!missing.isEmpty()) {
        QStringList names;
        for (const char *key : missing)
            names << upperName(key);
        parts << QStringLiteral("missing ") + names.join(QStringLiteral(", "));
    }
    if (!damaged.isEmpty()) {
        QStringList names;
        for (const DamagedKey &d : damaged)
            names << QStringLiteral("%1 \"%2\"").arg(upperName(d.key), d.stored);
        parts << QStringLiteral("damaged ") + names.join(QStringLiteral(", "));
    }
    return parts.join(QStringLiteral("; "));
}

Element readElement(const platform::ProfileDocument &document, const QString &section)
{
    Element e;
    e.section = section;
    e.mac = Decode_MAC(section);
    e.entryCount = document.entryCount(section);
    for (std::size_t i = 0; i < kRecordKeyCount; ++i)
        e.values[i] = document.value(section, QString::fromLatin1(kRecordKeys[i].name));

    e.name = e.value(key::name);
    // The group is read straight from the document; a missing one leaves the group empty.
    if (const auto group = document.value(section, QString::fromLatin1(key::group)))
        e.group = groupFromStored(*group);
    e.readCommunity = e.value(key::snmpro);
    e.writeCommunity = e.value(key::snmprw);
    // Listed in kEnrolmentKeys order.
    for (const char *k : kEnrolmentKeys)
        if (!e.hasKey(k))
            e.missing.append(k);

    if (const auto role = e.stored(key::role)) {
        e.role = roleFromStored(*role);
        // A role is damaged only when present and unreadable; an absent role is listed as missing
        // instead.
        if (e.role == Role::Unknown)
            e.damaged.append({key::role, *role});
    }
    if (const auto sfn = e.stored(key::sfn)) {
        const auto flag = flagFromStored(*sfn);
        // A damaged sfn reads as off and is also listed.
        e.sfn = flag.value_or(false);
        if (!flag)
            e.damaged.append({key::sfn, *sfn});
    }
    // A blank snmpip means no address, not damage; an unparsable one is damaged and snmpAddress
    // stays empty.
    if (const auto address = e.stored(key::snmpip); address && !address->trimmed().isEmpty()) {
        e.snmpAddress = platform::parseDottedQuad(QStringView(*address));
        if (!e.snmpAddress)
            e.damaged.append({key::snmpip, *address});
    }
    return e;
}

QList<Element> readElements(const platform::ProfileDocument &document)
{
    QList<Element> elements;
    const QStringList sections = document.sectionNames();
    elements.reserve(sections.size());
    QSet<QString> seen;
    for (const QString &section : sections) {
        const QString mac = Decode_MAC(section);
        // Sections that decode to no MAC are skipped. The first section for a MAC wins and later
        // repeats are dropped, so file order is kept.
        if (mac.isEmpty() || seen.contains(mac))
            continue;
        seen.insert(mac);
        elements.append(readElement(document, section));
    }
    return elements;
}

} // namespace store
