#include "mainwindow/mainwindow.h"

#include "diagnostics/diagnostics.h"
#include "dialogs/dialogs.h"
#include "mainwindow/elementtree.h"
#include "mainwindow/eventpane.h"
#include "mainwindow/fleetview.h"
#include "mainwindow/propertiespanel.h"
#include "mainwindow/sendconfiguration.h"
#include "mainwindow/statustexts.h"
#include "platform/messagebox.h"
#include "platform/settingsstore.h"
#include "station/elementlist.h"
#include "station/elementrecordview.h"
#include "station/nmsinterfaces.h"
#include "station/panelrules.h"
#include "station/storereport.h"
#include "store/elementrecord.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTime>
#include <QTimer>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

// Outside any namespace, as the resource initialiser requires.
static void initStationResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace mainwindow {

using namespace station;

namespace {

constexpr int kNodeKeyRole = Qt::UserRole;
constexpr int kHealthColumn = 1;

// Only what changed is set: every set repaints, and a round may touch a thousand nodes.
void showHealthOnNode(QTreeWidgetItem *node, const station::ElementHealth &element, const QDateTime &now)
{
    const HealthLook look = healthLook(element.state());
    if (node->text(kHealthColumn) != look.text) {
        node->setText(kHealthColumn, look.text);
        node->setBackground(kHealthColumn, look.background);
        node->setForeground(kHealthColumn, QColor(Qt::black));
    }
    const QString tip = healthToolTip(element, now);
    if (node->toolTip(kHealthColumn) != tip) {
        node->setToolTip(0, tip);
        node->setToolTip(kHealthColumn, tip);
    }
}

QString itemsCaption(int count)
{
    return QStringLiteral("Select element: (%1 items)").arg(count);
}

QString settingText(const char *key, const char *fallback)
{
    return platform::getSetting(QString::fromLatin1(key), QString::fromLatin1(fallback));
}

} // namespace

QSize initialWindowSize(const QSize &available)
{
    const QSize preferred(1280, 720);
    if (available.isEmpty())
        return preferred;
    // Room for the title bar, the frame and a desktop panel, so a 1366x768 laptop shows it whole.
    return preferred.boundedTo(available - QSize(40, 90));
}

QString toolTipWithShortcut(const QAction &action)
{
    const QKeySequence key = action.shortcut();
    if (key.isEmpty())
        return action.toolTip();
    return QStringLiteral("%1 (%2)").arg(action.toolTip(), key.toString(QKeySequence::NativeText));
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    initStationResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/tramelon-nms.png")));

    m_frmTreeView = new QGroupBox(itemsCaption(0), this);
    m_frmTreeView->setObjectName(QStringLiteral("frmTreeView"));
    m_TreeView1 = new ElementTree(m_frmTreeView);
    m_TreeView1->setObjectName(QStringLiteral("TreeView1"));
    m_TreeView1->setHeaderHidden(true);
    // The node, and beside it the element's health as the fleet monitor last saw it.
    m_TreeView1->setColumnCount(2);
    m_TreeView1->header()->setStretchLastSection(false);
    m_TreeView1->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Wide enough for the longest state name; measuring the contents at every change would cost a
    // pass over all nodes each time.
    m_TreeView1->header()->setSectionResizeMode(kHealthColumn, QHeaderView::Fixed);
    m_TreeView1->header()->resizeSection(
        kHealthColumn, m_TreeView1->fontMetrics().horizontalAdvance(station::healthName(station::Health::WrongDevice)) + 16);
    m_TreeView1->setRootIsDecorated(false);
    m_TreeView1->setUniformRowHeights(true);
    m_TreeView1->setIconSize(QSize(24, 24));
    m_TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_TreeView1->viewport()->installEventFilter(this);
    m_TreeView1->installEventFilter(this); // the menu key
    auto *treeLayout = new QVBoxLayout(m_frmTreeView);
    treeLayout->addWidget(m_TreeView1);

    m_panel = new PropertiesPanel(m_station, this);
    connect(m_panel, &PropertiesPanel::elementCaptionsChanged, &m_station, &station::Station::setCurrentElement);
    connect(m_panel, &PropertiesPanel::modifiedChanged, this, &MainWindow::onPanelModified);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_panel);
    rightLayout->addWidget(buildDiagnostics());

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_frmTreeView);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({400, 900});
    splitter->setChildrenCollapsible(false);
    setCentralWidget(splitter);

    m_eventPane = new EventPane(m_eventLog, this);
    addDockWidget(Qt::BottomDockWidgetArea, m_eventPane);
    resizeDocks({m_eventPane}, {130}, Qt::Vertical);
    buildStatusBar();
    buildMonitorControls();
    m_cmbNMSIPAddr = new QComboBox(this);
    m_cmbNMSIPAddr->setObjectName(QStringLiteral("cmbNMSIPAddr"));
    m_cmbNMSIPAddr->setMinimumContentsLength(15);
    m_cmbNMSIPAddr->setToolTip(QStringLiteral("The local address the station talks to the devices from"));
    auto *nmsLabel = new QLabel(QStringLiteral("NMS interface:"), this);
    statusBar()->addPermanentWidget(nmsLabel);
    statusBar()->addPermanentWidget(m_cmbNMSIPAddr);
    connect(m_cmbNMSIPAddr, &QComboBox::activated, this, &MainWindow::onInterfaceChanged);

    buildToolbar();
    buildHiddenMenu();
    connect(m_TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) { Load_Element(node); });
    connect(m_TreeView1, &ElementTree::nodeChosenByKeyboard, this, &MainWindow::Load_Element);

    // The panel starts as built (its own first texts, such as "0mS"), not as a clear leaves it.
    resetPingButton(QStringLiteral("<Unknown>"));
    m_station.setCurrentElement(m_panel->elementMac(), m_panel->elementType());
    m_baseTitle = station::windowTitle(variantFromArgument({}));
    updateTitle();
    resize(initialWindowSize(screen() ? screen()->availableGeometry().size() : QSize()));
}

MainWindow::~MainWindow() = default;

QTreeWidget *MainWindow::tree() const
{
    return m_TreeView1;
}

void MainWindow::buildToolbar()
{
    m_Toolbar1 = addToolBar(QStringLiteral("Commands"));
    m_Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    m_Toolbar1->setMovable(false);
    m_Toolbar1->setIconSize(QSize(24, 24));
    m_Toolbar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto add = [this](const char *objectName, const char *icon, const QString &text, const QString &tooltip,
                      auto slot) {
        QAction *action = m_Toolbar1->addAction(QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(icon))), text);
        action->setObjectName(QString::fromLatin1(objectName));
        action->setToolTip(tooltip);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add("tbAddNewElement", "add", QStringLiteral("Add"), QStringLiteral("Add new element"), &MainWindow::Add_New_Element)
        ->setShortcut(QKeySequence::New);
    add("tbElementProperties", "properties", QStringLiteral("Properties"), QStringLiteral("Element properties"),
        &MainWindow::showDeviceProperties);
    m_Toolbar1->addSeparator();
    add("tbRefreshList", "refresh", QStringLiteral("Refresh"), QStringLiteral("Refresh list"), &MainWindow::refreshList)
        ->setShortcut(QKeySequence::Refresh);
    m_tbSaveChanges = add("tbSaveChanges", "save", QStringLiteral("Save changes"), QStringLiteral("Save changes"),
                          &MainWindow::saveChanges);
    m_tbSaveChanges->setShortcut(QKeySequence::Save);
    m_Toolbar1->addSeparator();
    add("tbDeleteDevice", "delete", QStringLiteral("Delete"), QStringLiteral("Delete device"), &MainWindow::Delete_Element)
        ->setShortcut(QKeySequence::Delete);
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

void MainWindow::buildStatusBar()
{
    m_lblStatusElement = new QLabel(this);
    m_lblStatusElement->setObjectName(QStringLiteral("lblStatusElement"));
    m_lblStatusElement->setToolTip(QStringLiteral("The loaded element"));
    m_lblStatusAction = new QLabel(this);
    m_lblStatusAction->setObjectName(QStringLiteral("lblStatusAction"));
    m_lblStatusAction->setToolTip(QStringLiteral("The last action and its result"));
    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    statusBar()->addWidget(m_lblStatusElement);
    statusBar()->addWidget(separator);
    statusBar()->addWidget(m_lblStatusAction, 1);
    m_lblStatusElement->setText(loadedElementText({}, {}));
}

void MainWindow::buildMonitorControls()
{
    m_lblFleetSummary = new QLabel(this);
    m_lblFleetSummary->setObjectName(QStringLiteral("lblFleetSummary"));
    m_lblFleetSummary->setText(fleetSummaryText(m_monitor.summaryText(), false));
    m_tbPauseMonitoring = new QToolButton(this);
    m_tbPauseMonitoring->setObjectName(QStringLiteral("tbPauseMonitoring"));
    m_tbPauseMonitoring->setText(QStringLiteral("Pause"));
    m_tbPauseMonitoring->setCheckable(true);
    m_tbPauseMonitoring->setToolTip(QStringLiteral("Pause watching the elements; the states stay as last seen"));
    m_spnMonitorInterval = new QSpinBox(this);
    m_spnMonitorInterval->setObjectName(QStringLiteral("spnMonitorInterval"));
    m_spnMonitorInterval->setRange(station::FleetMonitor::kMinIntervalSeconds, station::FleetMonitor::kMaxIntervalSeconds);
    m_spnMonitorInterval->setValue(station::FleetMonitor::kDefaultIntervalSeconds);
    m_spnMonitorInterval->setPrefix(QStringLiteral("every "));
    m_spnMonitorInterval->setSuffix(QStringLiteral(" s"));
    m_spnMonitorInterval->setKeyboardTracking(false); // one setting written per change, not per digit
    m_spnMonitorInterval->setToolTip(QStringLiteral("Seconds between two polls of every element (2 to 3600)"));
    // The event pane can be closed; this brings it back.
    QAction *events = m_eventPane->toggleViewAction();
    events->setText(QStringLiteral("Events"));
    events->setToolTip(QStringLiteral("Show or hide the event pane"));
    auto *tbEvents = new QToolButton(this);
    tbEvents->setObjectName(QStringLiteral("tbEvents"));
    tbEvents->setDefaultAction(events);
    statusBar()->addPermanentWidget(m_lblFleetSummary);
    statusBar()->addPermanentWidget(m_tbPauseMonitoring);
    statusBar()->addPermanentWidget(m_spnMonitorInterval);
    statusBar()->addPermanentWidget(tbEvents);

    m_monitor.setEventLog(&m_eventLog);
    connect(m_tbPauseMonitoring, &QToolButton::toggled, this, [this](bool paused) {
        m_monitor.setPaused(paused);
        m_lblFleetSummary->setText(fleetSummaryText(m_monitor.summaryText(), paused));
    });
    connect(m_spnMonitorInterval, &QSpinBox::valueChanged, this, &MainWindow::onIntervalChanged);
    // Changes come one by one through a round; the tree follows them in batches.
    m_healthRefresh = new QTimer(this);
    m_healthRefresh->setSingleShot(true);
    m_healthRefresh->setInterval(100);
    connect(m_healthRefresh, &QTimer::timeout, this, &MainWindow::showFleetHealth);
    connect(&m_monitor, &station::FleetMonitor::stateChanged, m_healthRefresh, [this] {
        if (!m_healthRefresh->isActive())
            m_healthRefresh->start();
    });
    connect(&m_monitor, &station::FleetMonitor::elementsChanged, this, &MainWindow::syncTreeWithMonitor);
    connect(&m_monitor, &station::FleetMonitor::roundFinished, this, [this](int, qint64 ms) {
        m_counterHistory.record(m_monitor.elements());
        showFleetHealth();
        m_lblFleetSummary->setToolTip(QStringLiteral("Health of every element; the last poll of all %1 took %2 ms, at %3")
                                          .arg(m_monitor.elements().size())
                                          .arg(ms)
                                          .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
    });
    connect(&m_monitor, &station::FleetMonitor::socketError, this, &MainWindow::setLastAction);
    connect(&m_eventLog, &station::EventLog::writeFailed, this, &MainWindow::setLastAction);
    // Once in the status bar (and once in the event pane, through the feed); the station goes on.
    connect(&m_traps, &station::TrapReceiver::listenFailed, this, &MainWindow::setLastAction);
}

void MainWindow::startMonitoring()
{
    m_monitor.setDatabasePath(store::NmsIniPath());
    m_monitor.setLocalAddress(m_station.localNmsIpAddress());
    m_monitor.setDevicePort(m_station.deviceSnmpPort());
    const int interval = station::FleetMonitor::clampInterval(
        platform::getSettingNumber(QString::fromLatin1(platform::kSettingMonitorInterval),
                                   station::FleetMonitor::kDefaultIntervalSeconds));
    {
        const QSignalBlocker blocker(m_spnMonitorInterval);
        m_spnMonitorInterval->setValue(interval);
    }
    m_monitor.setIntervalSeconds(interval);
    m_monitor.start();
}

void MainWindow::startTraps(std::optional<quint16> port)
{
    const int stored = platform::getSettingNumber(QString::fromLatin1(platform::kSettingTrapPort),
                                                  station::TrapReceiver::kDefaultPort);
    m_trapPort = port ? *port : stored >= 1 && stored <= 65535 ? quint16(stored) : station::TrapReceiver::kDefaultPort;
    m_traps.setDatabasePath(store::NmsIniPath());
    m_trapsStarted = true;
    m_traps.listen(m_station.localNmsIpAddress(), m_trapPort);
}

void MainWindow::onIntervalChanged(int seconds)
{
    m_monitor.setIntervalSeconds(seconds);
    station::reportSettingSaved(platform::saveSetting(QString::fromLatin1(platform::kSettingMonitorInterval),
                                             QString::number(m_monitor.intervalSeconds())),
                       QStringLiteral("The monitoring interval"));
}

void MainWindow::showFleetHealth()
{
    m_healthRefresh->stop();
    const QDateTime now = QDateTime::currentDateTime();
    for (const station::ElementHealth &element : m_monitor.elements()) {
        if (QTreeWidgetItem *node = m_nodeByMac.value(element.target.mac))
            showHealthOnNode(node, element, now);
    }
    m_lblFleetSummary->setText(fleetSummaryText(m_monitor.summaryText(), m_monitor.isPaused()));
}

void MainWindow::syncTreeWithMonitor()
{
    if (m_building)
        return;
    // In place: the nodes that stay keep their place in the selection, so the operator's choice
    // and the loaded element are untouched by what others change in the database.
    const QList<station::ElementHealth> &elements = m_monitor.elements();
    const QIcon encoderIcon(QStringLiteral(":/icons/encoder.png"));
    const QIcon decoderIcon(QStringLiteral(":/icons/decoder.png"));
    QSet<QString> wanted;
    for (const station::ElementHealth &e : elements)
        wanted.insert(e.target.mac);
    for (int i = m_TreeView1->topLevelItemCount() - 1; i >= 0; --i) {
        if (!wanted.contains(m_TreeView1->topLevelItem(i)->data(0, kNodeKeyRole).toString()))
            delete m_TreeView1->takeTopLevelItem(i);
    }
    m_nodeByMac.clear();
    m_lstHidden.clear();
    for (int i = 0; i < elements.size(); ++i) {
        const station::ElementHealth &e = elements[i];
        QTreeWidgetItem *node = m_TreeView1->topLevelItem(i);
        if (!node || node->data(0, kNodeKeyRole).toString() != e.target.mac) {
            node = nullptr;
            for (int j = i + 1; j < m_TreeView1->topLevelItemCount() && !node; ++j) {
                if (m_TreeView1->topLevelItem(j)->data(0, kNodeKeyRole).toString() == e.target.mac)
                    node = m_TreeView1->takeTopLevelItem(j);
            }
            if (!node) {
                node = new QTreeWidgetItem;
                node->setData(0, kNodeKeyRole, e.target.mac);
            }
            m_TreeView1->insertTopLevelItem(i, node);
        }
        const bool encoder = e.target.role == snmp::catalogue::Role::Encoder;
        const QString text = nodeText(e.name, e.target.mac);
        if (node->text(0) != text)
            node->setText(0, text);
        if (node->data(0, kImageRole).toInt() != (encoder ? kImageEncoder : kImageOther)) {
            node->setData(0, kImageRole, encoder ? kImageEncoder : kImageOther);
            node->setIcon(0, encoder ? encoderIcon : decoderIcon);
        }
        m_nodeByMac.insert(e.target.mac, node);
        m_lstHidden.append(e.section);
    }
    m_frmTreeView->setTitle(itemsCaption(m_TreeView1->topLevelItemCount()));
    showFleetHealth();
}

void MainWindow::setLastAction(const QString &text)
{
    m_lblStatusAction->setText(text);
}

void MainWindow::onPanelModified(bool modified)
{
    // The Save button stands out while there is something for it to send.
    QFont font = m_tbSaveChanges->font();
    font.setBold(modified);
    m_tbSaveChanges->setFont(font);
    updateTitle();
}

void MainWindow::updateTitle()
{
    setWindowTitle(m_panel->isModified() ? QLatin1Char('*') + m_baseTitle : m_baseTitle);
}

bool MainWindow::confirmDiscard()
{
    if (!m_panel->isModified())
        return true;
    return platform::askYesNo(discardQuestion(elementDisplayName(m_loadedName, m_panel->elementMac())),
                              QString::fromLatin1(kDiscardTitle));
}

void MainWindow::selectLoadedNode(QTreeWidgetItem *cursor)
{
    const QString mac = m_panel->elementMac();
    QTreeWidgetItem *loaded = nullptr;
    for (int i = 0; i < m_TreeView1->topLevelItemCount() && !loaded; ++i) {
        if (m_TreeView1->topLevelItem(i)->data(0, kNodeKeyRole).toString() == mac)
            loaded = m_TreeView1->topLevelItem(i);
    }
    m_TreeView1->highlight(loaded, cursor ? cursor : loaded);
}

void MainWindow::bringToFront()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    // A modal window (a push under way, a dialog) stays above the main window and keeps the input.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!confirmDiscard()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::refreshList()
{
    if (!confirmDiscard())
        return;
    Refresh_Element_List();
    setLastAction(refreshStatusText(m_TreeView1->topLevelItemCount(), QTime::currentTime()));
}

void MainWindow::buildHiddenMenu()
{
    m_mnuHidden = new QMenu(QStringLiteral("HiddenMenu"), this);
    m_mnuHidden->setObjectName(QStringLiteral("mnuHidden"));
    m_mnuAddNewDevice = m_mnuHidden->addAction(QStringLiteral("&New device..."), this, &MainWindow::Add_New_Element);
    m_mnuAddNewDevice->setObjectName(QStringLiteral("mnuAddNewDevice"));
    m_mnuDeviceSNMPProperties =
        m_mnuHidden->addAction(QStringLiteral("Device &properties..."), this, &MainWindow::showDeviceProperties);
    m_mnuDeviceSNMPProperties->setObjectName(QStringLiteral("mnuDeviceSNMPProperties"));
    m_mnuHidden->addSeparator()->setObjectName(QStringLiteral("mnuSep1"));
    m_mnuDeviceDelete = m_mnuHidden->addAction(QStringLiteral("&Delete device..."), this, &MainWindow::Delete_Element);
    m_mnuDeviceDelete->setObjectName(QStringLiteral("mnuDeviceDelete"));
    // The menu shows the toolbar's keys; they act through the toolbar, or in the open menu only.
    m_mnuAddNewDevice->setShortcut(QKeySequence::New);
    m_mnuDeviceDelete->setShortcut(QKeySequence::Delete);
    for (QAction *action : {m_mnuAddNewDevice, m_mnuDeviceDelete})
        action->setShortcutContext(Qt::WidgetShortcut);
}

QWidget *MainWindow::buildDiagnostics()
{
    m_frmDiagnostics = new QGroupBox(QStringLiteral("Diagnostics:"), this);
    m_frmDiagnostics->setObjectName(QStringLiteral("frmDiagnostics"));
    m_cmdPing = new QPushButton(QStringLiteral("<Unknown>"), m_frmDiagnostics);
    m_cmdPing->setObjectName(QStringLiteral("cmdPing"));
    m_cmdPing->setMinimumWidth(140);
    m_cmdGetStats = new QPushButton(QStringLiteral("Get..."), m_frmDiagnostics);
    m_cmdGetStats->setObjectName(QStringLiteral("cmdGetStats"));
    m_cmdGetStats->setToolTip(QStringLiteral("Fetch statistical counters"));
    m_cmdAdjust = new QPushButton(QStringLiteral("Adjust..."), m_frmDiagnostics);
    m_cmdAdjust->setObjectName(QStringLiteral("cmdAdjust"));
    m_cmdGetStats->setEnabled(false);
    m_cmdAdjust->setEnabled(false);

    auto *layout = new QHBoxLayout(m_frmDiagnostics);
    layout->addWidget(new QLabel(QStringLiteral("Ping:"), m_frmDiagnostics));
    layout->addWidget(m_cmdPing);
    layout->addSpacing(24);
    layout->addWidget(new QLabel(QStringLiteral("Statistics:"), m_frmDiagnostics));
    layout->addWidget(m_cmdGetStats);
    layout->addSpacing(24);
    layout->addWidget(new QLabel(QStringLiteral("Delay adjustment:"), m_frmDiagnostics));
    layout->addWidget(m_cmdAdjust);
    layout->addStretch();

    connect(m_cmdGetStats, &QPushButton::clicked, this, [this] {
        diagnostics::showStatistics(m_station, this, m_counterHistory.samples(m_panel->elementMac()));
    });
    connect(m_cmdAdjust, &QPushButton::clicked, this, [this] { diagnostics::showAdjust(m_station, this); });
    diagnostics::attachPing(m_station, m_cmdPing);
    return m_frmDiagnostics;
}

void MainWindow::resetPingButton(const QString &caption)
{
    QPalette palette = m_cmdPing->palette();
    palette.setColor(QPalette::Button, kPingIdleColour);
    m_cmdPing->setPalette(palette);
    if (!caption.isNull()) {
        m_cmdPing->setText(caption);
        m_cmdPing->setToolTip({});
    }
}

void MainWindow::Load_NMS_Interfaces()
{
    const QStringList table = Get_Local_IP_Table();
    {
        const QSignalBlocker blocker(m_cmbNMSIPAddr);
        m_cmbNMSIPAddr->clear();
        m_cmbNMSIPAddr->addItems(table);
    }
    if (table.isEmpty())
        return;
    const int position = rememberedInterfacePosition(table, m_station.localNmsIpAddress());
    m_cmbNMSIPAddr->setCurrentIndex(position);
    onInterfaceChanged(position);
}

void MainWindow::onInterfaceChanged(int index)
{
    if (index < 0)
        return;
    const QString chosen = m_cmbNMSIPAddr->itemText(index);
    m_monitor.setLocalAddress(chosen);
    // Traps follow: the station receives them where the devices are told to send them.
    if (m_trapsStarted && (chosen != m_traps.address() || !m_traps.isListening()))
        m_traps.listen(chosen, m_trapPort);
    if (chosen == settingText(platform::kSettingNmsIpAddress, "0.0.0.0"))
        return;
    m_station.setLocalNmsIpAddress(chosen);
    station::reportSettingSaved(platform::saveSetting(QString::fromLatin1(platform::kSettingNmsIpAddress), chosen),
                       QStringLiteral("The chosen NMS interface"));
}

void MainWindow::applyVariant(const ProgramVariant &variant)
{
    m_baseTitle = station::windowTitle(variant);
    updateTitle();
    m_bufferMax = variant.bufferMax;
    m_panel->setBufferMaximum(variant.bufferMax);
}

void MainWindow::Load_Config()
{
    if (m_building)
        return;
    m_building = true;
    m_lstHidden.clear();
    m_nodeByMac.clear();
    m_TreeView1->clear();
    m_panel->setEncoderList({});
    m_frmTreeView->setTitle(itemsCaption(0));

    const QString path = store::NmsIniPath();
    // Keep repainting while a large file is read, but hold clicks until the list is whole.
    int seen = 0;
    const QList<ElementNode> nodes = readElementList(path, [&seen] {
        if (++seen % 512 == 0)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });

    const QIcon encoderIcon(QStringLiteral(":/icons/encoder.png"));
    const QIcon decoderIcon(QStringLiteral(":/icons/decoder.png"));
    QList<QTreeWidgetItem *> items;
    QStringList encoders;
    items.reserve(nodes.size());
    for (const ElementNode &node : nodes) {
        m_lstHidden.append(node.section);
        auto *item = new QTreeWidgetItem({node.text});
        item->setData(0, kNodeKeyRole, node.mac);
        item->setData(0, kImageRole, node.image());
        item->setIcon(0, node.encoder ? encoderIcon : decoderIcon);
        items.append(item);
        m_nodeByMac.insert(node.mac, item);
        if (node.encoder)
            encoders.append(node.text);
    }
    m_TreeView1->addTopLevelItems(items);
    m_panel->setEncoderList(encoders);
    m_building = false;
    showFleetHealth();

    if (nodes.isEmpty()) {
        platform::showInformation(
            QStringLiteral("Local database is empty.\nPlease click the 'Add New Element' button to add one."),
            QStringLiteral("Information"));
    }
    m_frmTreeView->setTitle(itemsCaption(m_TreeView1->topLevelItemCount()));
}

void MainWindow::Refresh_Element_List()
{
    m_nodeByMac.clear();
    m_TreeView1->clear();
    Load_Config();
    Clear_Element_Panel();
}

void MainWindow::Load_Element(QTreeWidgetItem *node)
{
    if (!confirmDiscard()) {
        selectLoadedNode(); // the tree keeps pointing at what the panel shows
        return;
    }
    loadNode(node, PropertiesPanel::LoadMode::NodeClick);
}

void MainWindow::Load_Selected_Element()
{
    const QList<QTreeWidgetItem *> selected = m_TreeView1->selectedItems();
    if (selected.isEmpty())
        return;
    loadNode(selected.first(), PropertiesPanel::LoadMode::AfterRefresh);
}

void MainWindow::loadNode(QTreeWidgetItem *node, PropertiesPanel::LoadMode mode)
{
    resetPingButton({});
    if (!node || node->text(0).isEmpty()) {
        m_cmdGetStats->setEnabled(false);
        return;
    }
    const QString mac = node->data(0, kNodeKeyRole).toString();
    const QString section = store::Encode_MAC(mac);
    const QString path = store::NmsIniPath();
    if (!store::IsRecordWithinLimit(section, path)) {
        platform::showCritical(QStringLiteral("The data stored in your computer about this element, is corrupted "
                                              "(1).\nCannot load this element info."));
        // The panel still shows the element loaded before, and the commands act on it: the
        // highlight goes back to it so that Delete or Save never seems to aim at this node. The
        // keyboard cursor stays here, so the arrows step on past the refused record.
        selectLoadedNode(node);
        return;
    }
    const ElementRecordView record = readElementRecord(section, path, m_bufferMax, m_panel->encoderCount());
    if (record.attNeedsWriteBack())
        station::reportStoreResult(store::WriteToINI(section, store::key::att, QString::number(kAttenMin), path));
    m_cmdGetStats->setEnabled(true);
    m_panel->loadRecord(record, mac, mode);
    m_loadedName = record.name;
    m_lblStatusElement->setText(loadedElementText(m_loadedName, mac));
    m_cmdAdjust->setEnabled(m_panel->isSfnTicked() && m_panel->elementType() == QLatin1String(kCaptionDecoder));
    resetPingButton(QStringLiteral("<Click to test>"));
}

void MainWindow::Clear_Element_Panel()
{
    m_panel->clearPanel();
    m_loadedName.clear();
    m_lblStatusElement->setText(loadedElementText({}, {}));
    resetPingButton(QStringLiteral("<Unknown>"));
    // Nothing is loaded, so nothing to ask the diagnostics about.
    m_cmdGetStats->setEnabled(false);
    m_cmdAdjust->setEnabled(false);
}

bool MainWindow::selectionCheck()
{
    if (m_panel->elementMac().size() >= 6 && !m_TreeView1->selectedItems().isEmpty())
        return true;
    platform::showInformation(
        QStringLiteral("No device has been selected / loaded. \nPlease, click on a device from the elements list."));
    return false;
}

void MainWindow::Add_New_Element()
{
    if (!confirmDiscard()) // the list is read afresh when the window closes, which clears the panel
        return;
    dialogs::showAddNewElement(m_station, this);
    Refresh_Element_List();
}

void MainWindow::showDeviceProperties()
{
    if (selectionCheck())
        dialogs::showDeviceSnmpProperties(m_station, this);
}

void MainWindow::saveChanges()
{
    if (!selectionCheck())
        return;
    station::SendConfigurationHooks hooks;
    hooks.readPanel = [this] { return m_panel->readValues(); };
    hooks.pushFinished = [this](int sent, int succeeded) {
        setLastAction(pushStatusText(elementDisplayName(m_loadedName, m_panel->elementMac()), sent, succeeded,
                                     QTime::currentTime()));
    };
    hooks.refreshAfterPush = [this] {
        // A keyboard user carries on where they were once the element is back.
        const QPointer<QWidget> focus = QApplication::focusWidget();
        const QList<QTreeWidgetItem *> selected = m_TreeView1->selectedItems();
        const int index = selected.isEmpty() ? -1 : m_TreeView1->indexOfTopLevelItem(selected.first());
        Refresh_Element_List();
        if (QTreeWidgetItem *again = m_TreeView1->topLevelItem(index)) {
            m_TreeView1->setCurrentItem(again);
            Load_Selected_Element();
        }
        if (focus && focus->isEnabled() && focus->isVisible())
            focus->setFocus();
    };
    Send_Configuration(m_station, hooks, this);
}

void MainWindow::Delete_Element()
{
    // Named, so the operator confirms the element the panel shows and the tree highlights.
    if (!platform::askYesNo(deleteQuestion(m_loadedName, m_panel->elementMac()), QString::fromLatin1(kDeleteTitle)))
        return;
    // The loaded element, not the node under the pointer: that is what the panel shows.
    const QString section = store::Encode_MAC(m_panel->elementMac());
    const QString element = elementDisplayName(m_loadedName, m_panel->elementMac());
    if (!section.isEmpty()) {
        const QString path = store::NmsIniPath();
        const store::StoreResult deleted = store::DeleteIniSection(section, path);
        setLastAction(deleteStatusText(element, deleted.ok, deleted.error, path, QTime::currentTime()));
        station::reportStoreResult(deleted);
    }
    Refresh_Element_List();
}

void MainWindow::showHiddenMenu(const QPoint &globalPos)
{
    const bool selected = !m_TreeView1->selectedItems().isEmpty();
    m_mnuAddNewDevice->setEnabled(true);
    m_mnuDeviceSNMPProperties->setEnabled(selected);
    m_mnuDeviceDelete->setEnabled(selected);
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
        QTreeWidgetItem *node = m_TreeView1->selectedNode();
        const QPoint at = node ? m_TreeView1->visualItemRect(node).bottomLeft() : QPoint();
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
