/*
 * Starts a private dbus-daemon. start() writes a session configuration into the temporary folder
 * and runs the daemon in the foreground. It reads the bus address from the daemon's first line on
 * stdout and exports it as DBUS_SESSION_BUS_ADDRESS for this process. Each failure returns a
 * message instead of the empty string. The destructor stops the daemon only when it is still
 * running.
 */
#include "sessionbus.h"

#include "peerprocess.h"

#include <QFile>

SessionBus::~SessionBus()
{
    if (m_daemon.state() != QProcess::NotRunning)
        stopPeer(m_daemon);
}

QString SessionBus::start()
{
    // The configuration file and the socket both live in this folder, so nothing can work without
    // it.
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder for the bus");
    // The session bus's own rules, less the service folders: nothing is started on demand.
    const QString config = m_dir.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(config);
    // The daemon creates its socket inside the temporary folder. The policy allows owning any name
    // and sending to any destination.
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(m_dir.path())
                   .toUtf8());
    file.close();
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the daemon stays the child that QProcess controls. --print-address=1 writes
    // the bus address to file descriptor 1, which is stdout.
    m_daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(10000))
        return QStringLiteral("dbus-daemon did not start: %1").arg(m_daemon.errorString());
    // Loops until a whole line has arrived, since the address may come in pieces. Each wait lasts
    // up to 10 s, and on failure the daemon's stderr is reported.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(10000))
            return QStringLiteral("dbus-daemon printed no address: %1")
                .arg(QString::fromLocal8Bit(m_daemon.readAllStandardError()));
    }
    // trimmed() removes the trailing newline.
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    // This changes only this process's environment, so it reaches only session-bus connections
    // opened after this point.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    return {};
}
