#include "mainwindow/mainwindow.h"

#include "diagnostics/diagnostics.h"
#include "diagnostics/pinglook.h"
#include "dialogs/dialogs.h"
#include "mainwindow/eventpane.h"
#include "mainwindow/fleetcontroller.h"
#include "mainwindow/healthdelegate.h"
#include "mainwindow/notifiercontroller.h"
#include "mainwindow/operatorcontroller.h"
#include "mainwindow/propertiespanel.h"
#include "mainwindow/sendconfiguration.h"
#include "mainwindow/statustexts.h"
#include "platform/messagebox.h"
#include "platform/settingsstore.h"
#include "provisioning/auditlog.h"
#include "provisioning/elementlist.h"
#include "provisioning/elementrecordview.h"
#include "fleet/fleethealth.h"
#include "station/nmsinterfaces.h"
#include "provisioning/panelrules.h"
#include "widgets/storereport.h"
#include "store/element.h"
#include "store/elementrecord.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTime>
#include <QStatusBar>
#include <QVBoxLayout>

// Outside any namespace, as the resource initialiser requires.
static void initStationResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace mainwindow {

using namespace station;
using namespace fleet;
using namespace provisioning;

namespace {

constexpr int kHealthColumn = ElementTree::kHealthColumn;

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

MainWindow::MainWindow(const store::ElementDatabase &database, QWidget *parent)
    : QMainWindow(parent)
{
    m_station.setDatabase(database);
    initStationResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/tramelon-nms.png")));

    m_frmTreeView = new QGroupBox(itemsCaption(0), this);
    m_frmTreeView->setObjectName(QStringLiteral("frmTreeView"));
    m_TreeView1 = new ElementTree(m_frmTreeView);
    m_TreeView1->setObjectName(QStringLiteral("TreeView1"));
    // The node, beside it the element's health as the fleet monitor last saw it, then its address.
    m_TreeView1->header()->setStretchLastSection(false);
    m_TreeView1->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Wide enough for a state with its ACK and for the longest address; measuring the contents at
    // every change would cost a pass over all nodes each time. MAINTENANCE and its end are elided
    // (the tooltip has them whole); the operator may widen the column by its header.
    const int stateWidth =
        m_TreeView1->fontMetrics().horizontalAdvance(ElementModel::widestAcknowledgedStateText()) + 16;
    const int stateGrowth = stateWidth - (m_TreeView1->fontMetrics().horizontalAdvance(
                                              fleet::healthName(fleet::Health::WrongDevice)) + 16);
    m_TreeView1->header()->setSectionResizeMode(kHealthColumn, QHeaderView::Interactive);
    m_TreeView1->header()->resizeSection(kHealthColumn, stateWidth);
    m_TreeView1->header()->setSectionResizeMode(ElementModel::AddressColumn, QHeaderView::Fixed);
    m_TreeView1->header()->resizeSection(ElementModel::AddressColumn,
                                         m_TreeView1->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + 16);
    // The header sorts by name, state (worst first) or address; a third click gives the file's order back.
    m_TreeView1->header()->setSortIndicatorClearable(true);
    m_TreeView1->header()->setSortIndicator(-1, Qt::AscendingOrder);
    m_TreeView1->setSortingEnabled(true);
    m_TreeView1->setItemDelegateForColumn(kHealthColumn, new HealthDelegate(m_TreeView1));
    m_TreeView1->setIconSize(QSize(24, 24));
    m_TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_TreeView1->viewport()->installEventFilter(this);
    m_TreeView1->installEventFilter(this); // the menu key
    auto *treeLayout = new QVBoxLayout(m_frmTreeView);
    buildFind(treeLayout);
    treeLayout->addWidget(m_TreeView1);

    m_panel = new PropertiesPanel(m_station, this);
    connect(m_panel, &PropertiesPanel::modifiedChanged, this, &MainWindow::onPanelModified);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    // On a laptop's 768 lines the panel, the docks and the bars together are taller than the
    // screen: the panel scrolls rather than pushing the window off it.
    auto *panelScroll = new QScrollArea(right);
    panelScroll->setObjectName(QStringLiteral("panelScroll"));
    panelScroll->setWidget(m_panel);
    panelScroll->setWidgetResizable(true);
    panelScroll->setFrameShape(QFrame::NoFrame);
    panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panelScroll->setMinimumWidth(m_panel->minimumSizeHint().width()
                                 + panelScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    rightLayout->addWidget(panelScroll, 1);
    rightLayout->addWidget(buildDiagnostics());

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_frmTreeView);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // The tree: caption, state and address side by side; what the state's ACK adds comes off the panel.
    splitter->setSizes({530 + stateGrowth, 770 - stateGrowth});
    splitter->setChildrenCollapsible(false);
    setCentralWidget(splitter);

    buildEventDocks();
    buildStatusBar();
    m_fleet = new FleetController(m_station, m_TreeView1, [this] { return m_building; }, this);
    m_fleet->buildControls(statusBar(), m_eventPane);
    connect(m_fleet, &FleetController::lastAction, this, &MainWindow::setLastAction);
    connect(m_fleet, &FleetController::treeSynced, this, &MainWindow::onTreeSynced);
    m_notifier = new NotifierController(m_station, this);
    connect(m_notifier, &NotifierController::problemsChanged, this, [this](int count) {
        m_problemCount = count;
        updateTitle();
    });
    connect(m_notifier, &NotifierController::raiseRequested, this, &MainWindow::bringToFront);
    connectEventDocks();
    // A count in the status bar: just that state in the tree, or everything again on a second click.
    connect(m_fleet, &FleetController::stateFilterChosen, this, [this](const QString &word) {
        m_txtFind->setText(m_txtFind->text().trimmed() == word ? QString() : word);
    });
    m_operator = new OperatorController(m_station, m_TreeView1, [this]() -> std::optional<MarkTarget> {
        const QString mac = loadedMac();
        if (mac.isEmpty())
            return std::nullopt;
        const fleet::ElementHealth *health = fleetMonitor().element(mac);
        return MarkTarget{mac, m_loadedName, health ? std::optional(health->state()) : std::nullopt};
    }, this);
    connect(m_operator, &OperatorController::lastAction, this, &MainWindow::setLastAction);
    m_cmbNMSIPAddr = new QComboBox(this);
    m_cmbNMSIPAddr->setObjectName(QStringLiteral("cmbNMSIPAddr"));
    m_cmbNMSIPAddr->setMinimumContentsLength(15);
    m_cmbNMSIPAddr->setToolTip(QStringLiteral("The local address the station talks to the devices from"));
    auto *nmsLabel = new QLabel(QStringLiteral("NMS interface:"), this);
    statusBar()->addPermanentWidget(nmsLabel);
    statusBar()->addPermanentWidget(m_cmbNMSIPAddr);
    connect(m_cmbNMSIPAddr, &QComboBox::activated, this, &MainWindow::onInterfaceChanged);

    buildToolbar();
    buildDiagnosticKeys();
    buildMenus();
    buildHiddenMenu();
    connect(m_TreeView1, &QAbstractItemView::clicked, this, [this](const QModelIndex &node) {
        Load_Element(node.siblingAtColumn(0));
    });
    connect(m_TreeView1, &ElementTree::nodeChosenByKeyboard, this, &MainWindow::Load_Element);

    // The panel starts as built (its own first texts, such as "0mS"), not as a clear leaves it.
    resetPingButton(QStringLiteral("<Unknown>"));
    m_baseTitle = station::windowTitle(variantFromArgument({}));
    updateTitle();
    resize(initialWindowSize(screen() ? screen()->availableGeometry().size() : QSize()));
}

MainWindow::~MainWindow() = default;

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

void MainWindow::startMonitoring()
{
    m_fleet->startMonitoring();
}

void MainWindow::startTraps(std::optional<quint16> port)
{
    m_fleet->startTraps(port);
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
    const QString title = station::titleWithProblems(m_baseTitle, m_problemCount);
    setWindowTitle(m_panel->isModified() ? QLatin1Char('*') + title : title);
}

bool MainWindow::confirmDiscard()
{
    if (!m_panel->isModified())
        return true;
    return platform::askYesNo(discardQuestion(elementDisplayName(m_loadedName, loadedMac())),
                              QString::fromLatin1(kDiscardTitle));
}

QString MainWindow::loadedMac() const
{
    const std::optional<CurrentElement> &current = m_station.currentElement();
    return current ? current->mac : QString();
}

void MainWindow::selectLoadedNode()
{
    selectNodeOf(loadedMac());
}

void MainWindow::selectNodeOf(const QString &mac)
{
    if (const QModelIndex node = m_TreeView1->nodeOf(mac); node.isValid()) {
        m_TreeView1->setCurrentIndex(node);
        return;
    }
    // Nothing loaded, or no longer in the tree: nothing highlighted.
    m_TreeView1->setCurrentIndex({});
    m_TreeView1->clearSelection();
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
    setLastAction(refreshStatusText(m_TreeView1->elementModel()->elementCount(), QTime::currentTime()));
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
        diagnostics::showStatistics(m_station, this,
                                    m_station.fleet().counterHistory().samples(loadedMac()));
    });
    connect(m_cmdAdjust, &QPushButton::clicked, this, [this] { diagnostics::showAdjust(m_station, this); });
    diagnostics::attachPing(m_station, m_cmdPing);
    return m_frmDiagnostics;
}

void MainWindow::resetPingButton(const QString &caption)
{
    QPalette palette = m_cmdPing->palette();
    palette.setColor(QPalette::Button, diagnostics::kPingIdleColour);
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
    m_fleet->followInterface(chosen);
    if (chosen == settingText(platform::kSettingNmsIpAddress, "0.0.0.0"))
        return;
    m_station.setLocalNmsIpAddress(chosen);
    widgets::reportSettingSaved(platform::saveSetting(QString::fromLatin1(platform::kSettingNmsIpAddress), chosen),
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
    m_TreeView1->clearElements();
    m_panel->setEncoderList({});
    m_frmTreeView->setTitle(itemsCaption(0));

    const store::ElementDatabase &database = m_station.database();
    const QList<store::Element> elements = database.exists() ? database.elements() : QList<store::Element>();
    QStringList encoders;
    for (const store::Element &element : elements) {
        m_lstHidden.append(element.section);
        if (element.role == store::Role::Encoder)
            encoders.append(nodeText(element.name, element.mac));
    }
    m_TreeView1->showElements(elements);
    m_panel->setEncoderList(encoders);
    m_building = false;
    m_fleet->showFleetHealth();

    if (elements.isEmpty()) {
        platform::showInformation(
            QStringLiteral("Local database is empty.\nPlease click the 'Add New Element' button to add one."),
            QStringLiteral("Information"));
    }
    m_frmTreeView->setTitle(itemsCaption(m_TreeView1->elementModel()->elementCount()));
}

void MainWindow::Refresh_Element_List()
{
    m_TreeView1->clearElements();
    Load_Config();
    Clear_Element_Panel();
}

void MainWindow::Load_Element(const QModelIndex &node)
{
    // A folder is no element: the highlight stays on what the panel shows.
    if (ElementModel::isFolder(node)) {
        selectLoadedNode();
        return;
    }
    if (!confirmDiscard()) {
        selectLoadedNode(); // the tree keeps pointing at what the panel shows
        return;
    }
    loadNode(node, PropertiesPanel::LoadMode::NodeClick);
}

void MainWindow::Load_Selected_Element()
{
    const QModelIndex selected = m_TreeView1->selectedNode();
    if (selected.isValid())
        loadNode(selected, PropertiesPanel::LoadMode::AfterRefresh);
}

void MainWindow::loadNode(const QModelIndex &node, PropertiesPanel::LoadMode mode)
{
    resetPingButton({});
    const QString mac = ElementTree::macOf(node);
    if (mac.isEmpty()) {
        m_cmdGetStats->setEnabled(false);
        return;
    }
    const QString section = store::Encode_MAC(mac);
    const store::ElementDatabase &database = m_station.database();
    if (!store::IsRecordWithinLimit(section, database.path())) {
        platform::showCritical(QStringLiteral("The data stored in your computer about this element, is corrupted "
                                              "(1).\nCannot load this element info."));
        // The panel still shows the element loaded before, and the commands act on it: the
        // highlight goes back to it so that Delete or Save never seems to aim at this node.
        selectLoadedNode();
        return;
    }
    const ElementRecordView record = readElementRecord(section, database, m_bufferMax, m_panel->encoderCount());
    bool attStoredAgain = false;
    if (record.attNeedsWriteBack()) {
        const store::StoreResult written = database.write(section, store::key::att, QString::number(kAttenMin));
        attStoredAgain = written.ok;
        widgets::reportStoreResult(written);
    }
    m_cmdGetStats->setEnabled(true);
    m_panel->loadRecord(record, mac, mode, attStoredAgain);
    m_station.setCurrentElement(CurrentElement{mac, record.role});
    m_removedElement.clear();
    m_loadedName = record.name;
    m_lblStatusElement->setText(loadedElementText(m_loadedName, mac));
    m_cmdAdjust->setEnabled(m_panel->isSfnTicked() && m_panel->elementRole() == snmp::catalogue::Role::Decoder);
    resetPingButton(QStringLiteral("<Click to test>"));
}

void MainWindow::Clear_Element_Panel()
{
    m_panel->clearPanel();
    m_station.setCurrentElement(std::nullopt);
    m_removedElement.clear();
    m_loadedName.clear();
    m_lblStatusElement->setText(loadedElementText({}, {}));
    resetPingButton(QStringLiteral("<Unknown>"));
    // Nothing is loaded, so nothing to ask the diagnostics about.
    m_cmdGetStats->setEnabled(false);
    m_cmdAdjust->setEnabled(false);
}

bool MainWindow::selectionCheck()
{
    // Listed, though perhaps hidden by the find box: the panel still shows it and the commands act on it.
    if (m_station.currentElement() && m_TreeView1->elementModel()->indexOf(loadedMac()).isValid())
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

void MainWindow::discoverDevices()
{
    if (!confirmDiscard())
        return;
    dialogs::showDiscover(m_station, this);
    Refresh_Element_List();
}

void MainWindow::showDeviceProperties()
{
    if (loadedElementStillStored(RemovedCommand::Properties) && selectionCheck())
        dialogs::showDeviceSnmpProperties(m_station, this);
}

void MainWindow::saveChanges()
{
    if (!loadedElementStillStored(RemovedCommand::Save) || !selectionCheck())
        return;
    // The group is the station's own filing: checked before anything is asked or sent, stored
    // with the save whatever the device says, never pushed.
    const bool groupChanged = m_panel->isGroupChanged();
    if (QString problem; groupChanged && !store::groupFromInput(m_panel->groupText(), &problem)) {
        platform::showCritical(problem + QStringLiteral(".\nCannot save."), QStringLiteral("Error!"));
        return;
    }
    const QString section = m_station.currentSection();
    const auto storeGroup = [this, groupChanged, section] {
        return !groupChanged || widgets::reportStoreResult(m_station.database().setGroup(section, m_panel->groupText()));
    };
    const auto refresh = [this] {
        // A keyboard user carries on where they were once the element is back. By its MAC: a
        // record another writer removed meanwhile leaves the panel clear, never on a neighbour.
        const QPointer<QWidget> focus = QApplication::focusWidget();
        const QString mac = loadedMac();
        Refresh_Element_List();
        selectNodeOf(mac);
        if (m_TreeView1->selectedNode().isValid())
            Load_Selected_Element();
        if (focus && focus->isEnabled() && focus->isVisible())
            focus->setFocus();
    };
    if (groupChanged && !m_panel->isConfigurationModified()) {
        if (!storeGroup())
            return; // the typed group stays, as an unsaved edit
        const QString group = m_panel->groupText().simplified();
        const QString element = elementDisplayName(m_loadedName, loadedMac());
        setLastAction(group.isEmpty() ? QStringLiteral("%1 taken out of its group").arg(element)
                                      : QStringLiteral("%1 filed under group %2").arg(element, group));
        refresh();
        return;
    }
    provisioning::SendConfigurationHooks hooks;
    hooks.readPanel = [this] { return m_panel->readValues(); };
    hooks.damagedRecordValues = [this] {
        // The record as it is now: the question must tell what this Save will write over.
        return readElementRecord(m_station.currentSection(), m_station.database(), m_bufferMax,
                                 m_panel->encoderCount())
            .damaged;
    };
    hooks.pushFinished = [this](int sent, int succeeded) {
        setLastAction(pushStatusText(elementDisplayName(m_loadedName, loadedMac()), sent, succeeded,
                                     QTime::currentTime()));
    };
    hooks.refreshAfterPush = [storeGroup, refresh] {
        (void)storeGroup(); // a refusal was told in its own message box
        refresh();
    };
    Send_Configuration(m_station, hooks, this);
}

void MainWindow::Delete_Element()
{
    if (!loadedElementStillStored(RemovedCommand::Delete)) {
        Refresh_Element_List(); // what the operator wanted gone is gone; the panel lets it go
        return;
    }
    // Named, so the operator confirms the element the panel shows and the tree highlights.
    if (!platform::askYesNo(deleteQuestion(m_loadedName, loadedMac()), QString::fromLatin1(kDeleteTitle)))
        return;
    // The loaded element, not the node under the pointer: that is what the panel shows.
    const QString section = m_station.currentSection();
    const QString element = elementDisplayName(m_loadedName, loadedMac());
    if (!section.isEmpty()) {
        const store::Element gone = m_station.database().element(section);
        const store::StoreResult deleted = m_station.database().deleteSection(section);
        if (deleted.ok)
            provisioning::tellElementEvent(m_station, QStringLiteral("deleted"), gone);
        setLastAction(deleteStatusText(element, deleted.ok, deleted.error, m_station.database().path(),
                                       QTime::currentTime()));
        widgets::reportStoreResult(deleted);
    }
    Refresh_Element_List();
}

void MainWindow::onTreeSynced(const QStringList &sections)
{
    m_lstHidden = sections;
    m_frmTreeView->setTitle(itemsCaption(m_TreeView1->elementModel()->elementCount()));
    const std::optional<CurrentElement> &current = m_station.currentElement();
    if (current && !m_TreeView1->elementModel()->indexOf(current->mac).isValid())
        showLoadedElementRemoved();
}

} // namespace mainwindow
