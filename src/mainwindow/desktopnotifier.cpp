/*
 * Shows station notifications through the desktop notification service on the D-Bus session bus.
 * The service is addressed by kService and kPath. show first checks that a session bus exists and
 * connects. It then learns once, through an asynchronous GetCapabilities call, whether the service
 * renders body markup, and caches the answer in m_bodyMarkup. sendNotify escapes the body when
 * markup is on and emits delivered with the service's id. Any failure goes through fallBack, which
 * calls the optional fallback and emits fellBack with the reason. A failed Notify clears the
 * cache, so the next show asks again.
 */
#include "mainwindow/desktopnotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QVariantMap>

namespace mainwindow {

namespace {

QDBusMessage serviceCall(const char *method)
{
    // The interface name is the same string as the service name.
    return QDBusMessage::createMethodCall(QString::fromLatin1(DesktopNotifier::kService),
                                          QString::fromLatin1(DesktopNotifier::kPath),
                                          QString::fromLatin1(DesktopNotifier::kService), QString::fromLatin1(method));
}

} // namespace

DesktopNotifier::DesktopNotifier(Fallback fallback, QObject *parent)
    : QObject(parent)
    , m_fallback(std::move(fallback))
{
}

void DesktopNotifier::show(const station::Notification &notification)
{
    // Without an address and without the user bus's socket, libdbus would "autolaunch" a bus of
    // its own through dbus-launch, left running after the station ends, with nobody to notify on it.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && !QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus"))) {
        fallBack(notification, QStringLiteral("no session bus"));
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fallBack(notification, bus.lastError().message());
        return;
    }
    // Once the capability answer is cached, no query is sent.
    if (m_bodyMarkup) {
        sendNotify(notification, *m_bodyMarkup);
        return;
    }
    // A service that shows markup would read an element named "<b>" as markup: ask first.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(serviceCall("GetCapabilities"), kCallTimeoutMs), this);
    // The notification is captured by value because the caller's reference may be gone when the
    // reply arrives.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, notification](QDBusPendingCallWatcher *call) {
        // The watcher is deleted later, since this runs inside its own finished signal.
        call->deleteLater();
        const QDBusPendingReply<QStringList> reply = *call;
        if (reply.isError()) {
            fallBack(notification, reply.error().message());
            return;
        }
        m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        sendNotify(notification, *m_bodyMarkup);
    });
}

void DesktopNotifier::sendNotify(const station::Notification &notification, bool markup)
{
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notification.urgency)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tramelon-nms"));
    hints.insert(QStringLiteral("category"), QStringLiteral("device"));
    QDBusMessage call = serviceCall("Notify");
    // The Notify arguments in order: application name, replaces-id 0 (a new notification), icon,
    // summary, body, no actions, hints, timeout.
    call << QStringLiteral("Tramelon SNMP NMS") << uint(0) << QStringLiteral("tramelon-nms") << notification.summary
         << (markup ? notification.body.toHtmlEscaped() : notification.body) << QStringList() << hints
         << int(-1); // the server's own timeout
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, notification](QDBusPendingCallWatcher *pending) {
        pending->deleteLater();
        const QDBusPendingReply<uint> reply = *pending;
        if (reply.isError()) {
            // The cached capability is forgotten, so the next show sends GetCapabilities again.
            m_bodyMarkup.reset();
            fallBack(notification, reply.error().message());
            return;
        }
        emit delivered(reply.value());
    });
}

void DesktopNotifier::fallBack(const station::Notification &notification, const QString &why)
{
    // The fallback is optional; fellBack is emitted either way.
    if (m_fallback)
        m_fallback(notification);
    emit fellBack(why);
}

} // namespace mainwindow
