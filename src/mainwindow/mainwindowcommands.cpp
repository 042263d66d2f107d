#include "mainwindow/mainwindow.h"

#include "mainwindow/auditview.h"
#include "mainwindow/elementtree.h"
#include "mainwindow/notifiercontroller.h"
#include "mainwindow/statelegend.h"
#include "mainwindow/operatorcontroller.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

// The main window's commands: the toolbar, the tree's menu, and the keys and tooltips that reach
// them. A second file of MainWindow, apart from the element list and panel it acts on.
namespace mainwindow {

QString toolTipWithShortcut(const QAction &action)
{
    const QKeySequence key = action.shortcut();
    if (key.isEmpty())
        return action.toolTip();
    return QStringLiteral("%1 (%2)").arg(action.toolTip(), key.toString(QKeySequence::NativeText));
}

void MainWindow::buildToolbar()
{
    m_Toolbar1 = addToolBar(QStringLiteral("Commands"));
    m_Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    m_Toolbar1->setMovable(false);
    m_Toolbar1->setIconSize(QSize(24, 24));
    m_Toolbar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // One action per command: the toolbar shows its short icon text, the tree's menu its text.
    auto command = [this](const char *objectName, const char *icon, const QString &iconText, const QString &menuText,
                          const QString &tooltip, auto slot) {
        auto *action = new QAction(QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(icon))), menuText, this);
        action->setObjectName(QString::fromLatin1(objectName));
        action->setIconText(iconText);
        action->setToolTip(tooltip);
        connect(action, &QAction::triggered, this, slot);
        m_Toolbar1->addAction(action);
        return action;
    };
    m_actAddNewElement = command("tbAddNewElement", "add", QStringLiteral("Add"), QStringLiteral("&New device..."),
                                 QStringLiteral("Add new element"), &MainWindow::Add_New_Element);
    m_actAddNewElement->setShortcut(QKeySequence::New);
    m_actDiscover = command("tbDiscover", "add", QStringLiteral("Discover"), QStringLiteral("Dis&cover devices..."),
                            QStringLiteral("Discover devices in an address range"), &MainWindow::discoverDevices);
    m_actElementProperties = command("tbElementProperties", "properties", QStringLiteral("Properties"),
                                     QStringLiteral("Device &properties..."), QStringLiteral("Element properties"),
                                     &MainWindow::showDeviceProperties);
    m_actElementProperties->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    m_Toolbar1->addSeparator();
    m_actRefreshList = command("tbRefreshList", "refresh", QStringLiteral("Refresh"), QStringLiteral("&Refresh list"),
                               QStringLiteral("Refresh list"), &MainWindow::refreshList);
    m_actRefreshList->setShortcut(QKeySequence::Refresh);
    m_tbSaveChanges = command("tbSaveChanges", "save", QStringLiteral("Save changes"), QStringLiteral("&Save changes"),
                              QStringLiteral("Save changes"), &MainWindow::saveChanges);
    m_tbSaveChanges->setShortcut(QKeySequence::Save);
    m_Toolbar1->addSeparator();
    m_actDeleteDevice = command("tbDeleteDevice", "delete", QStringLiteral("Delete"), QStringLiteral("&Delete device..."),
                                QStringLiteral("Delete device"), &MainWindow::Delete_Element);
    m_actDeleteDevice->setShortcut(QKeySequence::Delete);
    // The buttons' own tooltips stay as they are; the one shown adds the key (see eventFilter).
    for (QAction *action : m_Toolbar1->actions()) {
        if (QWidget *button = m_Toolbar1->widgetForAction(action))
            button->installEventFilter(this);
    }

    auto *quit = new QAction(this);
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    addAction(quit);
}

void MainWindow::buildDiagnosticKeys()
{
    // The buttons act on the loaded element; a key that finds its button greyed does nothing, as a
    // click would. The focus stays where it was.
    auto key = [this](const char *objectName, const QString &text, const QKeySequence &shortcut, QPushButton *button) {
        auto *action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(objectName));
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, button, [button] {
            if (button->isEnabled())
                button->click();
        });
        addAction(action);
        return action;
    };
    m_actPing = key("actPing", QStringLiteral("P&ing"), QKeySequence(Qt::CTRL | Qt::Key_P), m_cmdPing);
    m_actStatistics = key("actStatistics", QStringLiteral("S&tatistics..."), QKeySequence(Qt::CTRL | Qt::Key_T),
                          m_cmdGetStats);
    m_actAdjust = key("actAdjust", QStringLiteral("Delay ad&justment..."), QKeySequence(Qt::CTRL | Qt::Key_J),
                      m_cmdAdjust);
    m_actFocusTree = new QAction(QStringLiteral("Go to the element list"), this);
    m_actFocusTree->setObjectName(QStringLiteral("actFocusTree"));
    m_actFocusTree->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(m_actFocusTree, &QAction::triggered, this, [this] { m_TreeView1->setFocus(Qt::ShortcutFocusReason); });
    addAction(m_actFocusTree);
}

void MainWindow::buildMenus()
{
    // At the toolbar's right end rather than in a menu bar: a row less, so the window still fits
    // a 1366x768 laptop.
    auto *spacer = new QWidget(m_Toolbar1);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_Toolbar1->addWidget(spacer);
    auto menuButton = [this](const char *objectName, const QString &text) {
        auto *menu = new QMenu(text, this);
        menu->setObjectName(QString::fromLatin1(objectName));
        QAction *opener = m_Toolbar1->addAction(text);
        opener->setMenu(menu);
        if (auto *button = qobject_cast<QToolButton *>(m_Toolbar1->widgetForAction(opener)))
            button->setPopupMode(QToolButton::InstantPopup);
        return menu;
    };
    QMenu *options = menuButton("mnuOptions", QStringLiteral("&Options"));
    options->addAction(m_notifier->enabledAction());
    QMenu *help = menuButton("mnuHelp", QStringLiteral("&Help"));
    QAction *legend = help->addAction(QStringLiteral("State &legend..."), this, &MainWindow::showStateLegend);
    legend->setObjectName(QStringLiteral("actStateLegend"));
    legend->setShortcut(QKeySequence::HelpContents);
    addAction(legend); // F1 from anywhere in the window, not only while the menu is open
    help->addSeparator();
    help->addAction(m_actFocusTree);
}

void MainWindow::showStateLegend()
{
    if (!m_legend) {
        m_legend = new StateLegend(this);
        m_legend->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_legend->show();
    m_legend->raise();
    m_legend->activateWindow();
}

void MainWindow::buildHiddenMenu()
{
    // The toolbar's own actions: the same text, key and state in both places, and one trigger.
    m_mnuHidden = new QMenu(QStringLiteral("HiddenMenu"), this);
    m_mnuHidden->setObjectName(QStringLiteral("mnuHidden"));
    m_mnuHidden->addAction(m_actAddNewElement);
    m_mnuHidden->addAction(m_actDiscover);
    m_mnuHidden->addAction(m_actElementProperties);
    m_mnuHidden->addSeparator()->setObjectName(QStringLiteral("mnuSep1"));
    m_mnuHidden->addAction(m_actRefreshList);
    // The whole list, not the element: no toolbar button of its own.
    m_actExportList = m_mnuHidden->addAction(QStringLiteral("E&xport list..."), this, &MainWindow::exportList);
    m_actExportList->setObjectName(QStringLiteral("actExportList"));
    m_mnuHidden->addAction(m_tbSaveChanges);
    m_mnuHidden->addSeparator();
    m_mnuHidden->addAction(m_actDeleteDevice);
    // The diagnostics of the loaded element, greyed as their buttons are.
    m_mnuHidden->addSeparator();
    const QList<QPair<QAction *, QPushButton *>> diagnostics{
        {m_actPing, m_cmdPing}, {m_actStatistics, m_cmdGetStats}, {m_actAdjust, m_cmdAdjust}};
    for (const auto &[action, button] : diagnostics)
        m_mnuHidden->addAction(action);
    connect(m_mnuHidden, &QMenu::aboutToShow, this, [diagnostics] {
        for (const auto &[action, button] : diagnostics)
            action->setEnabled(button->isEnabled());
    });
    // The keys stay live: the button decides when one is pressed.
    connect(m_mnuHidden, &QMenu::aboutToHide, this, [diagnostics] {
        for (const auto &[action, button] : diagnostics)
            action->setEnabled(true);
    });
    // The loaded element's audit log: the menu's own, since the question is about one element.
    m_mnuHidden->addSeparator();
    m_actWhoChanged = m_mnuHidden->addAction(QStringLiteral("&Who changed this..."), this, [this] {
        if (selectionCheck())
            showAuditLog(m_station, loadedMac(), this);
    });
    m_actWhoChanged->setObjectName(QStringLiteral("actWhoChanged"));
    m_actWhoChanged->setToolTip(QStringLiteral("The audit log of this element's changes"));
    m_mnuHidden->addSeparator();
    m_mnuHidden->addAction(m_operator->acknowledgeAction());
    m_mnuHidden->addAction(m_operator->clearAcknowledgementAction());
    m_mnuHidden->addAction(m_operator->maintenanceAction());
    m_mnuHidden->addAction(m_operator->endMaintenanceAction());
}

void MainWindow::showHiddenMenu(const QPoint &globalPos)
{
    m_mnuHidden->popup(globalPos);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        if (auto *button = qobject_cast<QToolButton *>(watched); button && button->defaultAction()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), toolTipWithShortcut(*button->defaultAction()),
                               button);
            return true;
        }
    }
    if (watched == m_TreeView1 && event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        // The menu key or Shift+F10 opens the menu by the selected node, as the right button does.
        const QModelIndex node = m_TreeView1->selectedNode();
        const QPoint at = node.isValid() ? m_TreeView1->visualRect(node).bottomLeft() : QPoint();
        showHiddenMenu(m_TreeView1->viewport()->mapToGlobal(at));
        return true;
    }
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (watched == m_TreeView1->viewport() && (press || event->type() == QEvent::MouseButtonRelease)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            return QMainWindow::eventFilter(watched, event);
        // Only a left click selects, and it loads what it selects. The menu's commands act on the
        // loaded element, so a node highlighted by another button would suggest the wrong one.
        if (!press && mouse->button() == Qt::RightButton)
            showHiddenMenu(mouse->globalPosition().toPoint());
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace mainwindow
