#include "store/elementdatabase.h"

#include "platform/profiledocument.h"
#include "platform/profilefile.h"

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

namespace {

const char kElementsView = 0; // its address tells the element list apart from other views of the file

std::shared_ptr<const void> deriveElements(const platform::ProfileDocument &doc)
{
    return std::make_shared<const QList<Element>>(readElements(doc));
}

} // namespace

QList<Element> ElementDatabase::elements() const
{
    const auto view = platform::readProfileView(m_path, &kElementsView, deriveElements);
    return *static_cast<const QList<Element> *>(view.get());
}

Element ElementDatabase::element(const QString &section) const
{
    for (const Element &e : elements())
        if (platform::ProfileDocument::namesMatch(e.section, section))
            return e;
    // Not an element the list holds (no such section, or a name that is no element key): read it
    // as the store reads any section, so a missing record gives the defaults.
    Element e;
    platform::readProfile(m_path, [&](const platform::ProfileDocument &doc) { e = readElement(doc, section); });
    return e;
}

QString ElementDatabase::readExisting(QList<Element> &elements) const
{
    QString reason;
    const auto view = platform::readExistingProfileView(m_path, &kElementsView, deriveElements, reason);
    if (view)
        elements = *static_cast<const QList<Element> *>(view.get());
    return reason;
}

StoreResult ElementDatabase::setGroup(const QString &section, const QString &typed) const
{
    QString problem;
    const std::optional<QString> group = groupFromInput(typed, &problem);
    if (!group)
        return StoreResult::failure(QStringLiteral("the group is refused: %1").arg(problem));
    if (!CheckIfIniSectionExists(section, m_path))
        return StoreResult::failure(QStringLiteral("%1 holds no element %2").arg(m_path, section));
    if (group->isEmpty())
        return DeleteIniKey(section, QLatin1String(key::group), m_path);
    return WriteToINI(section, QLatin1String(key::group), *group, m_path);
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
