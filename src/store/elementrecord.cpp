#include "store/elementrecord.h"

#include "platform/dottedquad.h"

namespace store {

QString recordDefault(const QString &key)
{
    for (const RecordKey &k : kRecordKeys)
        if (key.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(k.defaultValue);
    return QString();
}

bool IsRecordWithinLimit(const QString &strSection, const QString &strfullpath)
{
    return GetSectionKeyCount(strSection, strfullpath) <= kMaxRecordEntries;
}

bool isColonMac(const QString &text)
{
    if (text.size() != 17)
        return false;
    for (int i = 0; i < 17; ++i) {
        const QChar c = text.at(i);
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
        if (i % 3 == 2 ? c != u':' : !hex)
            return false;
    }
    return true;
}

QString Encode_MAC(const QString &srcMAC)
{
    if (srcMAC.size() != 17)
        return QString();
    QString key = srcMAC;
    key.remove(u':');
    return key.toUpper();
}

QString Decode_MAC(const QString &elementKey)
{
    if (elementKey.size() != 12)
        return QString();
    QStringList pairs;
    for (int i = 0; i < 12; i += 2)
        pairs.append(elementKey.mid(i, 2).toUpper());
    return pairs.join(u':');
}

QString Encode_Name(const QString &srcName)
{
    constexpr int kLength = 16;
    // Names travel one byte per character: a letter is upper-cased only where its capital is one
    // character that one byte still holds ("é" to "É"); "ÿ", "µ" and "ß" stay as they are, since
    // their capitals (U+0178, U+039C, "SS") could never be sent back to the device.
    QString name = srcName.left(kLength);
    for (QChar &ch : name) {
        const QString upper = QString(ch).toUpper();
        if (upper.size() == 1 && (ch.unicode() > 0xFF || upper.at(0).unicode() <= 0xFF))
            ch = upper.at(0);
    }
    if (name.size() == kLength && name.back().isHighSurrogate())
        name.chop(1);
    return name.leftJustified(kLength, u' ');
}

bool IsValidIPAddress(const QString &strIPAddress)
{
    return platform::isDottedQuad(strIPAddress);
}

QStringList Split_IP(const QString &strIPAddress)
{
    if (strIPAddress.isEmpty())
        return {};
    return strIPAddress.split(u'.');
}

} // namespace store
