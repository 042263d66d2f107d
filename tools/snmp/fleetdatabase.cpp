#include "fleetdatabase.h"

#include "platform/profilefile.h"
#include "station/startupoptions.h"
#include "store/elementrecord.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace snmptool {

QString fleetDatabasePath(const QString &given)
{
    if (!given.isEmpty())
        return QFileInfo(given).absoluteFilePath();
    // As the station chooses when none is named, so an installed copy in /usr/bin watches the
    // operator's database. Only read here: no folder is made.
    return station::defaultDatabasePath();
}

QString databaseUnreadable(const QString &path)
{
    const QString reason = platform::readExistingProfile(path, [](const platform::ProfileDocument &) {});
    return reason.isEmpty() ? QString() : QStringLiteral("cannot read the database %1: %2").arg(path, reason);
}

QString macArgument(const QString &text)
{
    QString digits = text.trimmed();
    digits.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{12}$"));
    if (!hex.match(digits).hasMatch())
        return {};
    const QString mac = store::Decode_MAC(digits.toUpper());
    return store::isColonMac(mac) ? mac : QString();
}

QString elementArgumentText(const QString &name, const QString &mac)
{
    return name.trimmed().isEmpty() ? mac : QStringLiteral("%1 [%2]").arg(name.trimmed(), mac);
}

} // namespace snmptool
