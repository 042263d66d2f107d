#pragma once

#include "station/notifierrules.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QAction;
class QIcon;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace fleet {
struct ElementHealth;
}
namespace station {
class Station;
}

namespace mainwindow {

class DesktopNotifier;

// The main window's side of being told: gathers the monitor's state changes of one round, asks
// station::decideNotification what to say and hands it to the desktop (DesktopNotifier, or the
// tray's message where no service answers; with neither, the event pane and the title say it);
// keeps the tray icon in the worst state's colour, the problem count for the title, and asks for
// the window's attention while it is in the background.
class NotifierController : public QObject
{
    Q_OBJECT
public:
    // Changes between rounds (a trap polled an element) are told after this quiet time.
    static constexpr int kQuietMs = 500;

    NotifierController(station::Station &station, QWidget *window);

    // Checkable, on unless the setting turned notifications off; toggling it keeps the setting.
    QAction *enabledAction() const { return m_actEnabled; }
    DesktopNotifier *notifier() const { return m_notifier; }
    QSystemTrayIcon *tray() const { return m_tray; }
    const station::FleetProblems &problems() const { return m_problems; }

    // Tells the changes gathered so far now, and counts the problems again.
    void flush();

signals:
    void problemsChanged(int count);
    // The operator clicked the tray icon: the window comes to the front.
    void raiseRequested();

private:
    void onStateChanged(const fleet::ElementHealth &element, fleet::Health from);
    void showFallback(const station::Notification &notification);
    void countProblems();
    void showProblems(const station::FleetProblems &problems);

    station::Station &m_station;
    QWidget *m_window;
    DesktopNotifier *m_notifier = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QAction *m_actEnabled = nullptr;
    QTimer *m_quiet = nullptr;
    QList<station::StateChange> m_pending;
    station::FleetProblems m_problems;
};

// The tray's icon: a disc in the state's colour (OK's green when nothing is wrong).
QIcon trayIcon(std::optional<fleet::Health> worst);

} // namespace mainwindow
