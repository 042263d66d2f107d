#include "mainwindow/instancelock.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

InstanceLock::InstanceLock(QString path)
    : m_path(std::move(path))
    , m_lock(std::make_unique<QLockFile>(m_path))
{
    // The lock lives as long as the station runs, so age must never make it look abandoned.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::tryAcquire()
{
    if (m_lock->isLocked())
        return true;
    // Clears a lock whose owner process is gone before giving up.
    return m_lock->tryLock(0);
}

bool InstanceLock::isHeld() const
{
    return m_lock->isLocked();
}

QString InstanceLock::defaultPath()
{
    const QString name = QStringLiteral("tramelon-nms-%1.lock").arg(uint(::getuid()));
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return QDir(dir).filePath(name);
}
