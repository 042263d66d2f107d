#include "store/elementdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace store {

namespace {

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

ElementDatabase::ElementDatabase()
    : m_path(inProgramFolder())
{
}

ElementDatabase::ElementDatabase(const QString &path)
    : m_path(path.isEmpty() ? inProgramFolder() : QFileInfo(path).absoluteFilePath())
{
}

bool ElementDatabase::exists() const
{
    return QFileInfo::exists(m_path);
}

QString ElementDatabase::inProgramFolder()
{
    return programFolder() + QStringLiteral("/nms.ini");
}

} // namespace store
