#include "fleetdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace snmptool {

QString fleetDatabasePath(const QString &given)
{
    if (!given.isEmpty())
        return QFileInfo(given).absoluteFilePath();
    // As the station chooses when none is named, so an installed copy in /usr/bin watches the
    // operator's database: nms.ini in the program's folder when it is there or the folder is
    // writable, else the user's data folder. Only read here: no folder is made.
    const QString folder = QCoreApplication::applicationDirPath();
    const QString inFolder = folder + QStringLiteral("/nms.ini");
    if (QFileInfo::exists(inFolder) || QFileInfo(folder).isWritable() || QDir::homePath().isEmpty())
        return inFolder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/tramelon-nms/nms.ini");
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
