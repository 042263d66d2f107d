#include "fleetdatabase.h"

#include "platform/profilefile.h"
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
    const QString reason = platform::readExistingProfile(path, [](const platform::ProfileDocument &) {});
    return reason.isEmpty() ? QString() : QStringLiteral("cannot read the database %1: %2").arg(path, reason);
}

} // namespace snmptool
