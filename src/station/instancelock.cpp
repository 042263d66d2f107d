#include "station/instancelock.h"

#include "platform/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

#include <sys/stat.h>
#include <unistd.h>

namespace station {

InstanceLock::InstanceLock(QString path)
    : m_path(std::move(path))
{
}

InstanceLock::~InstanceLock() = default;

InstanceLock::Outcome InstanceLock::acquire()
{
    if (isHeld())
        return Outcome::Acquired;
    if (m_path.isEmpty()) {
        m_path = defaultPath(&m_problem);
        if (m_path.isEmpty())
            return Outcome::CheckOff;
    }
    // Something other than a lock file at the path (a folder, a socket) is no station running.
    struct stat st;
    if (::lstat(QFile::encodeName(m_path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_problem = QStringLiteral("%1 is not a lock file").arg(m_path);
        return Outcome::CheckOff;
    }
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(m_path);
        // The lock lives as long as the station runs, so age must never make it look abandoned.
        m_lock->setStaleLockTime(0);
    }
    // Clears a lock whose owner process is gone before giving up.
    if (m_lock->tryLock(0)) {
        m_problem.clear();
        return Outcome::Acquired;
    }
    switch (m_lock->error()) {
    case QLockFile::LockFailedError:
        return Outcome::HeldByAnother;
    case QLockFile::PermissionError:
        m_problem = QStringLiteral("%1 cannot be created").arg(m_path);
        return Outcome::CheckOff;
    default:
        m_problem = QStringLiteral("%1 cannot be used as a lock").arg(m_path);
        return Outcome::CheckOff;
    }
}

bool InstanceLock::isHeld() const
{
    return m_lock && m_lock->isLocked();
}

void InstanceLock::release()
{
    if (m_lock)
        m_lock->unlock();
}

QString InstanceLock::defaultPath(QString *problem)
{
    const platform::PrivateFolder folder = platform::findPrivateFolder(QStringLiteral("tramelon-nms"));
    if (folder.path.isEmpty()) {
        if (problem)
            *problem = folder.problems.join(QStringLiteral("; "));
        return {};
    }
    return QDir(folder.path).filePath(QStringLiteral("tramelon-nms-%1.lock").arg(uint(::geteuid())));
}

} // namespace station
