#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private session bus: Debian's dbus-daemon on a socket in a temporary folder, with no service
// activation, so that only what the test registers answers (a notification daemon installed on
// the machine cannot). The program's QDBusConnection::sessionBus() reaches it through
// DBUS_SESSION_BUS_ADDRESS, which start() sets: call it before anything asks for the session bus.
class SessionBus
{
public:
    SessionBus() = default;
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    // Empty when the bus runs; otherwise why not.
    QString start();
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};
