#pragma once

#include "fleet/fleetmonitor.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QSpinBox;
class QStatusBar;
class QTimer;
class QToolButton;
class QWidget;

namespace station {
class FleetServices;
class Station;
} // namespace station

namespace mainwindow {

class ElementTree;
class EventPane;

// The main window's side of the fleet monitor and the trap receiver: the summary, pause, interval
// and events controls in the status bar, and what the monitor sees handed to the tree (health
// beside each node, nodes added, removed and renamed as the database changes).
class FleetController : public QObject
{
    Q_OBJECT
public:
    // `treeBusy` is true while the window fills the tree itself; the monitor's list waits then.
    FleetController(station::Station &station, ElementTree *tree, std::function<bool()> treeBusy,
                    QWidget *window);

    // Puts the controls into the status bar (after what is there) and wires the monitor to them.
    void buildControls(QStatusBar *bar, EventPane *events);
    // Points the monitor at the database, the chosen interface and the device port, takes the
    // interval from the settings, and starts it.
    void startMonitoring();
    // Listens for traps on the chosen interface: on `port` when given, else on the stored
    // "Trap Port" setting, else 162.
    void startTraps(std::optional<quint16> port);
    // The operator picked another interface: polls and traps follow.
    void followInterface(const QString &address);

    // The state beside each node and the summary, from the monitor's list.
    void showFleetHealth();

signals:
    // A text for the status line's last action (a socket, log or trap port failure).
    void lastAction(const QString &text);
    // A state's count was clicked in the summary: its find word (stateFilterWord).
    void stateFilterChosen(const QString &word);
    // The tree now holds the monitor's list: these sections, in this order.
    void treeSynced(const QStringList &sections);
    // The monitor's states were just shown in the tree (other views of them follow here).
    void healthShown(const QList<fleet::ElementHealth> &elements);

private:
    station::FleetServices &fleet();
    void onIntervalChanged(int seconds);
    void syncTreeWithMonitor();

    station::Station &m_station;
    ElementTree *m_tree;
    std::function<bool()> m_treeBusy;
    QWidget *m_window;
    QLabel *m_lblFleetSummary = nullptr;
    QToolButton *m_tbPauseMonitoring = nullptr;
    QSpinBox *m_spnMonitorInterval = nullptr;
    QLabel *m_lblRoundTime = nullptr; // the last round's wall time, beside the interval
    QTimer *m_healthRefresh = nullptr; // gathers a round's state changes into one pass over the tree
};

} // namespace mainwindow
