#pragma once

#include <QString>

#include <memory>

class QLockFile;

// One running station per user. A lock left behind by a process that has died does not count.
class InstanceLock
{
public:
    explicit InstanceLock(QString path = defaultPath());
    ~InstanceLock();

    // True when this process now holds the lock (or already did).
    bool tryAcquire();
    bool isHeld() const;
    QString path() const { return m_path; }

    // In the user's runtime folder, else in the temporary folder under a name keyed to the user id.
    static QString defaultPath();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
