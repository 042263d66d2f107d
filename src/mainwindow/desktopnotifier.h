#pragma once

#include "station/notifierrules.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mainwindow {

// The seam between the station and the desktop: a notification goes to the freedesktop
// notification service (org.freedesktop.Notifications) on the session bus; where there is no bus,
// no such service, or it answers with an error or not at all, to the fallback (the tray's message).
// The calls never block the window: a hung service costs a timeout, not a frozen station.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 3000;
    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";

    using Fallback = std::function<void(const station::Notification &)>;
    explicit DesktopNotifier(Fallback fallback, QObject *parent = nullptr);

    void show(const station::Notification &notification);

signals:
    // The service took it, under this id.
    void delivered(uint id);
    // The fallback had it; `why` says what the bus said.
    void fellBack(const QString &why);

private:
    void sendNotify(const station::Notification &notification, bool markup);
    void fallBack(const station::Notification &notification, const QString &why);

    Fallback m_fallback;
    // The service's "body-markup" capability, once asked; reset when a call fails, as the service
    // that answers next may be another.
    std::optional<bool> m_bodyMarkup;
};

} // namespace mainwindow
