#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// A second start of the station asks the running one to come to the front. The running station
// listens on a local socket beside its one-station lock, in the same private folder, so only the
// same user can reach it; a request is one short line and gets one back.
namespace station {

// The socket's path for a lock at `lockPath`: the same folder, the lock's name with ".raise".
QString raiseSocketPath(const QString &lockPath);

class RaiseServer : public QObject
{
    Q_OBJECT
public:
    explicit RaiseServer(QObject *parent = nullptr);
    ~RaiseServer() override;

    // Listens at `path`, replacing a socket file left by a station that died (the caller holds the
    // lock, so no running station owns it). False when the socket cannot be made.
    bool listen(const QString &path);
    QString path() const { return m_path; }
    QString errorString() const;

signals:
    void raiseRequested();

private:
    void onNewConnection();

    QLocalServer *m_server;
    QString m_path;
};

// Asks the station listening at `path` to come to the front; true when it said it would. Waits
// with an event loop of its own for at most `timeoutMs`, so a station in this same thread (a test)
// can answer.
bool requestRaise(const QString &path, int timeoutMs = 2000);

} // namespace station
