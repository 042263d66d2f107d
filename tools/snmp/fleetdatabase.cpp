#include "fleetdatabase.h"

#include "station/startupoptions.h"

#include <QFile>
#include <QFileInfo>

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
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("cannot read the database %1: no such file").arg(path);
    if (info.isDir())
        return QStringLiteral("cannot read the database %1: it is a folder").arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the database %1: %2").arg(path, file.errorString());
    return {};
}

} // namespace snmptool
