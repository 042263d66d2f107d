#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace station {

// One running station per user. A lock left behind by a process that has died does not count.
// The lock lives where only its user can write (see platform/privatefolder.h), so another local
// user can neither fake a running station nor keep this one from starting; when no such place
// can be had the station runs anyway, without the check.
class InstanceLock
{
public:
    enum class Outcome {
        Acquired,      // this process holds the lock (or already did)
        HeldByAnother, // a live station of this user holds it
        CheckOff,      // no usable place for the lock: problem() says why
    };

    // An empty path: the user's own place, found when the lock is first taken.
    explicit InstanceLock(QString path = {});
    ~InstanceLock();

    Outcome acquire();
    // True when this process now holds the lock (or already did).
    bool tryAcquire() { return acquire() == Outcome::Acquired; }
    bool isHeld() const;
    void release();
    // The lock file; empty until acquire() found a place for it.
    QString path() const { return m_path; }
    QString problem() const { return m_problem; }

    // Runtime folder when private, else a folder of our own (0700, owner checked) in the temporary
    // folder or the user's cache. The path is empty when none could be had; `problem` then says why.
    static QString defaultPath(QString *problem = nullptr);

private:
    QString m_path;
    QString m_problem;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace station
