/*
 * Builds the fleet controls in the status bar and carries the fleet monitor's signals to the tree,
 * the summary label and the status line. buildControls must run before startMonitoring or
 * showFleetHealth, because both use widgets and the timer it creates, which are null until then.
 * State changes arm a single-shot timer, so a burst of changes gives one pass over the tree. The
 * end of a round and a tree sync call showFleetHealth directly, and that call stops the timer.
 * Database changes reach the tree through syncTreeWithMonitor, which waits while the window is
 * filling the tree itself.
 */
#include "mainwindow/fleetcontroller.h"

#include "mainwindow/elementtree.h"
#include "mainwindow/eventpane.h"
#include "mainwindow/fleetview.h"
#include "store/elementdatabase.h"
#include "station/fleetservices.h"
#include "station/station.h"
#include "widgets/storereport.h"

#include <QAction>
#include <QLabel>
#include <QSpinBox>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolButton>

namespace mainwindow {

FleetController::FleetController(station::Station &station, ElementTree *tree, std::function<bool()> treeBusy,
                                 QWidget *window)
    : QObject(window)
    , m_station(station)
    , m_tree(tree)
    , m_treeBusy(std::move(treeBusy))
    , m_window(window)
{
}

station::FleetServices &FleetController::fleet()
{
    // Asked of the station on every call rather than kept, so the lambdas below always reach the
    // station's current services.
    return m_station.fleet();
}

void FleetController::buildControls(QStatusBar *bar, EventPane *events)
{
    // Taken once here only to connect its signals. The lambdas ask fleet().monitor() again each
    // time they run.
    fleet::FleetMonitor &monitor = fleet().monitor();
    m_lblFleetSummary = new QLabel(m_window);
    m_lblFleetSummary->setObjectName(QStringLiteral("lblFleetSummary"));
    m_lblFleetSummary->setTextFormat(Qt::RichText);
    m_lblFleetSummary->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Starts unpaused, matching the pause button, which starts unchecked.
    m_lblFleetSummary->setText(fleetSummaryLinks(monitor.stateCounts(), false));
    // A count clicked shows just the elements in that state.
    connect(m_lblFleetSummary, &QLabel::linkActivated, this, &FleetController::stateFilterChosen);
    m_tbPauseMonitoring = new QToolButton(m_window);
    m_tbPauseMonitoring->setObjectName(QStringLiteral("tbPauseMonitoring"));
    m_tbPauseMonitoring->setText(QStringLiteral("Pause"));
    m_tbPauseMonitoring->setCheckable(true);
    m_tbPauseMonitoring->setToolTip(QStringLiteral("Pause watching the elements; the states stay as last seen"));
    m_spnMonitorInterval = new QSpinBox(m_window);
    m_spnMonitorInterval->setObjectName(QStringLiteral("spnMonitorInterval"));
    // The range comes from the monitor's own limits, so the box never offers a value the monitor
    // refuses. The default is replaced by the stored value in startMonitoring.
    m_spnMonitorInterval->setRange(fleet::FleetMonitor::kMinIntervalSeconds, fleet::FleetMonitor::kMaxIntervalSeconds);
    m_spnMonitorInterval->setValue(fleet::FleetMonitor::kDefaultIntervalSeconds);
    m_spnMonitorInterval->setPrefix(QStringLiteral("every "));
    m_spnMonitorInterval->setSuffix(QStringLiteral(" s"));
    m_spnMonitorInterval->setKeyboardTracking(false); // one setting written per change, not per digit
    m_spnMonitorInterval->setToolTip(QStringLiteral("Seconds between two polls of every element (2 to 3600)"));
    // The event pane can be closed; this brings it back.
    QAction *toggle = events->toggleViewAction();
    // The dock's own toggle action: it stays checked in step with the pane, so the button shows
    // whether the pane is open.
    toggle->setText(QStringLiteral("Events"));
    toggle->setToolTip(QStringLiteral("Show or hide the event pane"));
    auto *tbEvents = new QToolButton(m_window);
    tbEvents->setObjectName(QStringLiteral("tbEvents"));
    tbEvents->setDefaultAction(toggle);
    // The order of the addPermanentWidget calls sets the order left to right: summary, pause,
    // interval, round time, events.
    bar->addPermanentWidget(m_lblFleetSummary);
    bar->addPermanentWidget(m_tbPauseMonitoring);
    m_lblRoundTime = new QLabel(m_window);
    m_lblRoundTime->setObjectName(QStringLiteral("lblRoundTime"));
    bar->addPermanentWidget(m_spnMonitorInterval);
    bar->addPermanentWidget(m_lblRoundTime);
    bar->addPermanentWidget(tbEvents);

    // The summary changes at once on pause, gaining the "Paused: " prefix without waiting for a
    // round to finish.
    connect(m_tbPauseMonitoring, &QToolButton::toggled, this, [this](bool paused) {
        fleet().monitor().setPaused(paused);
        m_lblFleetSummary->setText(fleetSummaryLinks(fleet().monitor().stateCounts(), paused));
    });
    connect(m_spnMonitorInterval, &QSpinBox::valueChanged, this, &FleetController::onIntervalChanged);
    // Changes come one by one through a round; the tree follows them in batches.
    m_healthRefresh = new QTimer(this);
    m_healthRefresh->setSingleShot(true);
    m_healthRefresh->setInterval(100);
    connect(m_healthRefresh, &QTimer::timeout, this, &FleetController::showFleetHealth);
    // An active timer is not restarted, so the tree updates 100 ms after the first change of a
    // burst and later changes cannot push it back. For example, 30 changes within 100 ms give a
    // single showFleetHealth.
    connect(&monitor, &fleet::FleetMonitor::stateChanged, m_healthRefresh, [this] {
        if (!m_healthRefresh->isActive())
            m_healthRefresh->start();
    });
    connect(&monitor, &fleet::FleetMonitor::elementsChanged, this, &FleetController::syncTreeWithMonitor);
    connect(&monitor, &fleet::FleetMonitor::roundFinished, this, [this](int, qint64 ms) {
        // Shown at once at the round's end. showFleetHealth stops any pending batch, so that batch
        // does not repaint the tree again.
        showFleetHealth();
        m_lblRoundTime->setText(fleet::roundTimeText(ms, fleet().monitor().intervalSeconds()));
        m_lblFleetSummary->setToolTip(QStringLiteral("Health of every element; the last poll of all %1 took %2 ms, at %3")
                                          .arg(fleet().monitor().elements().size())
                                          .arg(ms)
                                          .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
    });
    connect(&monitor, &fleet::FleetMonitor::socketError, this, &FleetController::lastAction);
    // Once each way in the status bar (the event log has it too); the tree keeps the last fleet.
    connect(&monitor, &fleet::FleetMonitor::databaseReadChanged, this,
            [this](bool, const QString &message) { lastAction(message); });
    connect(&fleet().eventLog(), &fleet::EventLog::writeFailed, this, &FleetController::lastAction);
    // Once in the status bar (and once in the event pane, through the feed); the station goes on.
    connect(&fleet().traps(), &fleet::TrapReceiver::listenFailed, this, &FleetController::lastAction);
}

void FleetController::startMonitoring()
{
    // Set under a QSignalBlocker, so onIntervalChanged does not run: the stored value is not
    // written back, and changeInterval is not called before the monitor starts.
    const int interval = station::FleetServices::storedIntervalSeconds();
    {
        const QSignalBlocker blocker(m_spnMonitorInterval);
        m_spnMonitorInterval->setValue(interval);
    }
    fleet().startMonitoring(m_station.database(), m_station.localNmsIpAddress(), m_station.deviceSnmpPort(),
                            interval);
}

void FleetController::startTraps(std::optional<quint16> port)
{
    // A nullopt port is passed on as it is, and the services choose the fallback port.
    fleet().startTraps(m_station.database(), m_station.localNmsIpAddress(), port);
}

void FleetController::followInterface(const QString &address)
{
    fleet().followInterface(address);
}

void FleetController::onIntervalChanged(int seconds)
{
    // The label uses the monitor's interval after the change rather than `seconds`, so it shows
    // what the monitor now runs with.
    widgets::reportSettingSaved(fleet().changeInterval(seconds), QStringLiteral("The monitoring interval"));
    m_lblRoundTime->setText(fleet::roundTimeText(fleet().monitor().lastRoundMs(), fleet().monitor().intervalSeconds()));
}

void FleetController::showFleetHealth()
{
    // Stopped first, so a batch already armed does not repeat this same pass.
    m_healthRefresh->stop();
    const fleet::FleetMonitor &monitor = fleet().monitor();
    m_tree->showHealth(monitor.elements());
    emit healthShown(monitor.elements());
    m_lblFleetSummary->setText(fleetSummaryLinks(monitor.stateCounts(), monitor.isPaused()));
}

void FleetController::syncTreeWithMonitor()
{
    // While the window fills the tree itself, the monitor's list is skipped. Load_Config calls
    // showFleetHealth once it has finished.
    if (m_treeBusy())
        return;
    // The monitor read the file again: the tree takes the same typed list (kept per file version,
    // so this is no second parse). A file that cannot be read leaves the tree as it is, as the
    // monitor keeps its last fleet.
    QList<store::Element> elements;
    // Any non-empty text from readExisting ends the sync, leaving the tree and the sections as
    // they were.
    if (!m_station.database().readExisting(elements).isEmpty())
        return;
    // Sections in the list's order, which the window keeps through treeSynced.
    QStringList sections;
    sections.reserve(elements.size());
    for (const store::Element &element : elements)
        sections.append(element.section);
    m_tree->showElements(elements);
    emit treeSynced(sections);
    // Health is shown after the nodes, so that nodes new to the tree get their state.
    showFleetHealth();
}

} // namespace mainwindow
