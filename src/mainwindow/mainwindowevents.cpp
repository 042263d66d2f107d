#include "mainwindow/mainwindow.h"

#include "mainwindow/eventpane.h"
#include "mainwindow/fleetcontroller.h"
#include "mainwindow/problemsdock.h"
#include "station/fleetservices.h"
#include "station/operatorwatch.h"
#include "station/station.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

// The views of what happens in the fleet below the tree: the problems dock (the state now) beside
// the event pane (what happened), both leading to the element a line is about. A file of MainWindow.
namespace mainwindow {

void MainWindow::buildEventDocks()
{
    m_problemsDock = new ProblemsDock(this);
    m_eventPane = new EventPane(eventLog(), this);
    addDockWidget(Qt::BottomDockWidgetArea, m_problemsDock);
    splitDockWidget(m_problemsDock, m_eventPane, Qt::Horizontal);
    resizeDocks({m_problemsDock}, {190}, Qt::Vertical);
    resizeDocks({m_problemsDock, m_eventPane}, {600, 680}, Qt::Horizontal);

    // Either can be closed; the View menu brings it back.
    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuView"));
    QAction *problems = m_problemsDock->toggleViewAction();
    problems->setObjectName(QStringLiteral("actShowProblems"));
    problems->setToolTip(QStringLiteral("Show or hide the elements with a problem"));
    view->addAction(problems);
    QAction *events = m_eventPane->toggleViewAction();
    events->setObjectName(QStringLiteral("actShowEvents"));
    view->addAction(events);

    connect(m_problemsDock, &ProblemsDock::elementActivated, this, &MainWindow::showElement);
    connect(m_eventPane, &EventPane::elementActivated, this, &MainWindow::showElement);
}

void MainWindow::connectEventDocks()
{
    connect(m_fleet, &FleetController::healthShown, m_problemsDock, &ProblemsDock::showHealth);
    // Acknowledgements and maintenance beside each problem, as the station's watch reads them.
    const station::OperatorWatch &watch = m_station.fleet().operatorWatch();
    connect(&watch, &station::OperatorWatch::marksChanged, m_problemsDock,
            [this, &watch] { m_problemsDock->showOperatorState(watch.state()); });
    m_problemsDock->showOperatorState(watch.state());
}

void MainWindow::showElement(const QString &colonMac)
{
    if (!m_TreeView1->elementModel()->indexOf(colonMac).isValid()) {
        setLastAction(QStringLiteral("%1 is no longer in the database").arg(colonMac));
        return;
    }
    QModelIndex node = m_TreeView1->nodeOf(colonMac);
    if (!node.isValid()) {
        // Hidden by the find box: the operator asked for this element by name.
        m_txtFind->clear();
        node = m_TreeView1->nodeOf(colonMac);
    }
    if (!node.isValid())
        return;
    // As a click on the node would: chosen and loaded, unless the operator keeps edits.
    m_TreeView1->setCurrentIndex(node);
    m_TreeView1->scrollTo(node);
    Load_Element(node);
}

} // namespace mainwindow
