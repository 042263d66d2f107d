/*
 * Keeps the desktop told about the fleet's health. The monitor's state changes collect in a
 * pending list. At a round's end, or after a quiet time outside a round, flush hands that batch
 * and the operator marks to station::decideNotification, shows any notification and counts the
 * problems again. The count and the worst state drive the tray icon, its tooltip and
 * problemsChanged, and these are updated only when the problems differ. Notifications the desktop
 * notifier passes back through its callback appear as a tray message.
 */
#include "mainwindow/notifiercontroller.h"

#include "fleet/fleetmonitor.h"
#include "mainwindow/desktopnotifier.h"
#include "mainwindow/fleetview.h"
#include "station/fleetservices.h"
#include "station/operatorwatch.h"
#include "station/station.h"
#include "widgets/storereport.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace mainwindow {

// Paints one disc for each of the sizes 16, 22, 32 and 48, so the platform can pick the closest.
// With no worst state the disc takes OK's colour. The pen width and the inset are each a twelfth
// of the size, and at least 1: at 48 the inset is 4, so the disc is 40 pixels across.
QIcon trayIcon(std::optional<fleet::Health> worst)
{
    QIcon icon;
    for (const int size : {16, 22, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor fill = healthLook(worst.value_or(fleet::Health::Ok)).background;
        // A dark rim keeps the light state colours visible on a light panel.
        painter.setPen(QPen(fill.darker(250), qMax(1.0, size / 12.0)));
        painter.setBrush(fill);
        const qreal inset = qMax(1.0, size / 12.0);
        painter.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
        // Ends painting before the pixmap is added to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

NotifierController::NotifierController(station::Station &station, QWidget *window)
    : QObject(window)
    , m_station(station)
    , m_window(window)
{
    // Notifications the desktop notifier hands back through this callback go to showFallback.
    m_notifier = new DesktopNotifier([this](const station::Notification &n) { showFallback(n); }, this);

    m_actEnabled = new QAction(QStringLiteral("Desktop &notifications"), this);
    m_actEnabled->setObjectName(QStringLiteral("actNotifications"));
    m_actEnabled->setCheckable(true);
    m_actEnabled->setChecked(station::notificationsEnabled());
    m_actEnabled->setToolTip(QStringLiteral("Tell the desktop when elements get problems or recover"));
    connect(m_actEnabled, &QAction::toggled, this, [](bool on) {
        widgets::reportSettingSaved(station::setNotificationsEnabled(on), QStringLiteral("The notifications choice"));
    });

    // Starts in OK's colour with a count of 0 until the first flush or recount.
    m_tray = new QSystemTrayIcon(trayIcon(std::nullopt), this);
    m_tray->setObjectName(QStringLiteral("trayIcon"));
    m_tray->setToolTip(station::titleWithProblems(QStringLiteral("Tramelon SNMP NMS"), 0));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit raiseRequested();
    });
    connect(m_tray, &QSystemTrayIcon::messageClicked, this, &NotifierController::raiseRequested);
    m_tray->show();

    m_quiet = new QTimer(this);
    m_quiet->setSingleShot(true);
    // Single-shot, and started only when idle, so the first change of a burst fixes the time:
    // every change within kQuietMs of it is told together.
    m_quiet->setInterval(kQuietMs);
    connect(m_quiet, &QTimer::timeout, this, &NotifierController::flush);

    fleet::FleetMonitor &monitor = m_station.fleet().monitor();
    connect(&monitor, &fleet::FleetMonitor::stateChanged, this, &NotifierController::onStateChanged);
    // A round's changes arrive one by one as its answers come; they are told together at its end.
    connect(&monitor, &fleet::FleetMonitor::roundFinished, this, &NotifierController::flush);
    // Maintenance started or ended changes the count at once, without waiting for a round.
    const station::OperatorWatch &watch = m_station.fleet().operatorWatch();
    connect(&watch, &station::OperatorWatch::marksChanged, this, &NotifierController::countProblems);
    // An element that left the database counts no more.
    connect(&monitor, &fleet::FleetMonitor::elementsChanged, this, [this] {
        if (!m_quiet->isActive())
            m_quiet->start();
    });
}

void NotifierController::onStateChanged(const fleet::ElementHealth &element, fleet::Health from)
{
    m_pending.append({element.target.mac, element.name, from, element.state(), element.verdict.reason});
    // Inside a round the change waits for roundFinished; outside one it starts the quiet timer
    // unless that is already running.
    if (!m_station.fleet().monitor().isRoundActive() && !m_quiet->isActive())
        m_quiet->start();
}

void NotifierController::flush()
{
    // Stopped so that a timeout still pending does not flush a second, empty batch.
    m_quiet->stop();
    // The marks as the station's watch reads them (it owns the file and tells when it is damaged);
    // checked now, a stat, so a shell's `ack` a moment ago already counts.
    station::OperatorWatch &watch = m_station.fleet().operatorWatch();
    watch.check();
    const QDateTime now = watch.now();
    // The pending list is emptied here, so any change arriving later starts a new batch.
    const QList<station::StateChange> round = std::exchange(m_pending, {});
    const station::NotificationOutcome outcome =
        station::decideNotification(round, watch.state(), now, m_actEnabled->isChecked());
    showProblems(station::fleetProblems(m_station.fleet().monitor().elements(), watch.state(), now));
    if (outcome.notification)
        m_notifier->show(*outcome.notification);
    // Attention is asked for only while the window is in the background.
    if (outcome.askAttention && !m_window->isActiveWindow())
        QApplication::alert(m_window);
}

void NotifierController::countProblems()
{
    const station::OperatorWatch &watch = m_station.fleet().operatorWatch();
    // Counts without telling the pending changes, which wait for their own flush.
    showProblems(station::fleetProblems(m_station.fleet().monitor().elements(), watch.state(), watch.now()));
}

void NotifierController::showProblems(const station::FleetProblems &problems)
{
    // Equal problems change nothing: no repaint and no signal. The first call compares against the
    // default-constructed m_problems.
    if (problems == m_problems)
        return;
    m_problems = problems;
    m_tray->setIcon(trayIcon(problems.worst));
    QString tip = station::titleWithProblems(QStringLiteral("Tramelon SNMP NMS"), problems.count);
    if (problems.worst)
        tip += QStringLiteral(" (worst: %1)").arg(fleet::healthName(*problems.worst));
    m_tray->setToolTip(tip);
    emit problemsChanged(problems.count);
}

void NotifierController::showFallback(const station::Notification &notification)
{
    // Not the status line: it says what the operator last did, and the event pane lists the changes.
    if (QSystemTrayIcon::isSystemTrayAvailable() && m_tray->isVisible()) {
        // Critical maps to the tray's Critical icon and Low to Information; any other urgency
        // shows Warning. Without a tray, or with it hidden, nothing is shown here.
        const auto icon = notification.urgency == station::Urgency::Critical ? QSystemTrayIcon::Critical
                          : notification.urgency == station::Urgency::Low    ? QSystemTrayIcon::Information
                                                                              : QSystemTrayIcon::Warning;
        m_tray->showMessage(notification.summary, notification.body, icon);
    }
}

} // namespace mainwindow
