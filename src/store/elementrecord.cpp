#include "store/elementrecord.h"

#include "platform/dottedquad.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace store {

namespace {

struct Default
{
    const char *key;
    const char *value;
};

constexpr Default kDefaults[] = {
    {key::ver, "2.00"},     {key::bound, "0"}, {key::multi, "239.255.255.239"}, {key::remote, "192.168.1.91"},
    {key::att, "0"},        {key::buf, "1"},   {key::sdl, "37"},                {key::sdt, "43"},
    {key::sdm, "0"},        {key::sfn, "0"},   {key::llo, "0"},                 {key::dly, "0"},
    {key::srv, "0"},
};

QString &configuredPath()
{
    static QString path;
    return path;
}

// Without a QCoreApplication the program's folder still comes from the running executable.
QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString target = self.symLinkTarget();
    if (!target.isEmpty())
        return QFileInfo(target).absolutePath();
    return QDir::currentPath();
}

} // namespace

QString recordDefault(const QString &key)
{
    for (const Default &d : kDefaults)
        if (key.compare(QLatin1String(d.key), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(d.value);
    return QString();
}

bool IsRecordWithinLimit(const QString &strSection, const QString &strfullpath)
{
    return GetSectionKeyCount(strSection, strfullpath) <= kMaxRecordEntries;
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
    // Upper-casing can lengthen a text (ß becomes SS), so cut after it as well as before.
    QString name = srcName.left(kLength).toUpper().left(kLength);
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

QString NmsIniPath()
{
    const QString &configured = configuredPath();
    if (!configured.isEmpty())
        return configured;
    return programFolder() + QStringLiteral("/nms.ini");
}

void setNmsIniPath(const QString &path)
{
    // Made absolute now, so a later change of the working folder does not move the database.
    configuredPath() = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

} // namespace store
