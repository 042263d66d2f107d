#pragma once

#include "mainwindow/elementtree.h"
#include "mainwindow/propertiespanel.h"
#include "mainwindow/statustexts.h"
#include "station/fleetservices.h"
#include "station/startupoptions.h"
#include "station/station.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <optional>

class QAction;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QToolBar;
class QLineEdit;
class QVBoxLayout;

namespace mainwindow {

class EventPane;
class FleetController;
class NotifierController;
class ProblemsDock;
class OperatorController;

// frmMain: the element tree on the left, the loaded element's panel and diagnostics on the right.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The window's station works on `database` from the start.
    explicit MainWindow(const store::ElementDatabase &database, QWidget *parent = nullptr);
    ~MainWindow() override;

    station::Station &station() { return m_station; }
    // The fleet monitor and the event log its changes go to (other sources may add events too).
    fleet::FleetMonitor &fleetMonitor() { return m_station.fleet().monitor(); }
    fleet::EventLog &eventLog() { return m_station.fleet().eventLog(); }
    EventPane *eventPane() const { return m_eventPane; }
    // Desktop notifications, the tray icon and the problem count of the title.
    NotifierController *notifier() const { return m_notifier; }
    ProblemsDock *problemsDock() const { return m_problemsDock; }
    // Highlights and loads that element's node, as a click on it would; clears the find box when
    // that hides it (mainwindowevents.cpp).
    void showElement(const QString &colonMac);
    // Points the monitor at the database, the chosen interface and the device port, takes the
    // interval from the settings, and starts it.
    void startMonitoring();
    // Listens for traps on the chosen interface: on `port` when given, else on the stored
    // "Trap Port" setting, else 162. Follows the interface when the operator picks another.
    void startTraps(std::optional<quint16> port = std::nullopt);
    fleet::TrapReceiver &trapReceiver() { return m_station.fleet().traps(); }
    PropertiesPanel *panel() const { return m_panel; }
    ElementTree *tree() const { return m_TreeView1; }
    // No toolbar toggle: the buttons are the window's commands and must not be hidden by accident.
    QMenu *createPopupMenu() override { return nullptr; }

    // Start-up steps that need the window.
    void Load_NMS_Interfaces();
    void applyVariant(const station::ProgramVariant &variant);

    void Load_Config();
    void Refresh_Element_List();
    // A node of the tree (column 0 of its view's model).
    void Load_Element(const QModelIndex &node);
    void Load_Selected_Element();
    void Clear_Element_Panel();
    void Delete_Element();
    void Add_New_Element();
    void discoverDevices();
    // Toolbar buttons 2 and 5: true when an element is loaded and a node selected; tells the operator otherwise.
    bool selectionCheck();

    // Writes the element list with each element's state as the tree shows it to `path` (JSON for
    // a ".json" path, CSV otherwise); a box says why when it cannot. "Export list..." asks for the
    // path first (mainwindowexport.cpp).
    bool exportListTo(const QString &path);

    // The operator's answer when edits in the panel would be lost: true to go on (also when
    // there are none), false to keep them.
    bool confirmDiscard();

    // The status line's last-action text: what was just done, or what the operator must know.
    void setLastAction(const QString &text);

    // Shows the window at the front, unminimised, with any window it has open above it: another
    // start of the station asked for it.
    void bringToFront();

    // Role that holds the tree image number (6 or 7) of a node.
    static constexpr int kImageRole = ElementTree::kImageRole;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildToolbar();
    // The menu bar: the notifications setting and the state legend (mainwindowcommands.cpp).
    void buildMenus();
    // Keys for the diagnostics buttons and for going back to the tree (mainwindowcommands.cpp).
    void buildDiagnosticKeys();
    void showStateLegend();
    // The find box above the tree, its count, Ctrl+F, Esc and F8 (mainwindowfind.cpp).
    void buildFind(QVBoxLayout *layout);
    void showFindCount();
    void selectNextProblem();
    // The loaded element's node highlighted when shown, nothing highlighted otherwise.
    void keepLoadedHighlighted();
    void buildStatusBar();
    // The problems dock and the event pane, with their View menu toggles (mainwindowevents.cpp);
    // then, once the fleet controller is there, what feeds them.
    void buildEventDocks();
    void connectEventDocks();
    void refreshList();
    void exportList();
    void onPanelModified(bool modified);
    void updateTitle();
    // The tree highlights the loaded node, or nothing when nothing is loaded.
    void selectLoadedNode();
    // Highlights the node of this element, or nothing when the tree has none.
    void selectNodeOf(const QString &colonMac);
    void buildHiddenMenu();
    QWidget *buildDiagnostics();
    void onInterfaceChanged(int index);
    void showHiddenMenu(const QPoint &globalPos);
    void saveChanges();
    void showDeviceProperties();
    void loadNode(const QModelIndex &node, PropertiesPanel::LoadMode mode);
    // The loaded element's colon-form MAC; empty when nothing is loaded.
    QString loadedMac() const;
    // True when the command may act: nothing is loaded, or the loaded element's record is still in
    // the database. Otherwise the panel says the element is gone and a box says what `command` did not do.
    bool loadedElementStillStored(RemovedCommand command);
    // Another writer removed the loaded element's record: the panel keeps its values, greyed,
    // under a line that says so; nothing is current, so the diagnostics have nothing to ask.
    void showLoadedElementRemoved();
    void onTreeSynced(const QStringList &sections);
    void resetPingButton(const QString &caption);
    bool eventFilter(QObject *watched, QEvent *event) override;

    station::Station m_station;
    QStringList m_lstHidden;
    QToolBar *m_Toolbar1 = nullptr;
    QGroupBox *m_frmTreeView = nullptr;
    ElementTree *m_TreeView1 = nullptr;
    PropertiesPanel *m_panel = nullptr;
    QGroupBox *m_frmDiagnostics = nullptr;
    QPushButton *m_cmdPing = nullptr;
    QPushButton *m_cmdGetStats = nullptr;
    QPushButton *m_cmdAdjust = nullptr;
    QComboBox *m_cmbNMSIPAddr = nullptr;
    QMenu *m_mnuHidden = nullptr; // the tree's menu: the toolbar's actions for an element
    QAction *m_actAddNewElement = nullptr;
    QAction *m_actDiscover = nullptr;
    QAction *m_actElementProperties = nullptr;
    QAction *m_actDeleteDevice = nullptr;
    QAction *m_actRefreshList = nullptr;
    QAction *m_actExportList = nullptr;
    QAction *m_actPing = nullptr;
    QAction *m_actStatistics = nullptr;
    QAction *m_actAdjust = nullptr;
    QAction *m_actFocusTree = nullptr;
    QPointer<QDialog> m_legend;
    QAction *m_actWhoChanged = nullptr; // the audit log of the loaded element
    QLineEdit *m_txtFind = nullptr;
    QLabel *m_lblFindCount = nullptr;
    QLabel *m_lblStatusElement = nullptr;
    QLabel *m_lblStatusAction = nullptr;
    EventPane *m_eventPane = nullptr;
    ProblemsDock *m_problemsDock = nullptr;
    FleetController *m_fleet = nullptr; // the status bar's fleet controls and the tree's health column
    NotifierController *m_notifier = nullptr;
    int m_problemCount = 0; // shown in the title
    OperatorController *m_operator = nullptr; // acknowledge and maintenance on the loaded element
    QAction *m_tbSaveChanges = nullptr;
    QString m_baseTitle;
    QString m_loadedName; // stored name of the loaded element, for the operator's texts
    // How the operator knows the element the panel shows once another writer removed its record
    // (the station then has no current element); empty otherwise.
    QString m_removedElement;
    int m_bufferMax = 22;
    bool m_building = false;
};

// The window's first size on a screen with this much room (empty: unknown).
QSize initialWindowSize(const QSize &available);

// The tooltip a toolbar button shows: the action's own, then its key in brackets ("Save changes (Ctrl+S)").
QString toolTipWithShortcut(const QAction &action);

} // namespace mainwindow
