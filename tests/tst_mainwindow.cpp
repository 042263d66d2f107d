// Start-up, the element tree, the pop-up menu, the selection check and delete.
#include "inifixture.h"
#include "messageboxrecorder.h"
#include "modalcloser.h"

#include "mainwindow/disclaimerdialog.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/propertiespanel.h"
#include "mainwindow/startup.h"
#include "platform/settingsstore.h"
#include "station/instancelock.h"
#include "station/nmsinterfaces.h"
#include "store/elementrecord.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

using namespace mainwindow;
using namespace station;
using platform::MessageAnswer;

namespace {

void clearSettings()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Korvalin", "Korvalin");
    settings.clear();
    settings.sync();
}

QString setting(const char *key)
{
    return platform::getSetting(QString::fromLatin1(key), QStringLiteral("<missing>"));
}

const QString kEmptyDatabase = QStringLiteral("Local database is empty.\nPlease click the 'Add New Element' button to add one.");
const QString kAlreadyRunning = QStringLiteral("Korvalin Tramelon SNMP NMS is already running (check the icon in system tray)!");
const QString kNothingSelected =
    QStringLiteral("No device has been selected / loaded. \nPlease, click on a device from the elements list.");

QModelIndex nodeFor(mainwindow::MainWindow &w, const QString &colonMac)
{
    return w.tree()->nodeOf(colonMac);
}

QString caption(const QWidget &root, const char *name)
{
    auto *label = root.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;

    QString lockPath() const { return m_dir->filePath("instance.lock"); }
    void writeThreeElements()
    {
        QVERIFY(IniFixture()
                    .element(fixtureElementKey(1), "hilltop", 2, "127.0.20.1")
                    .element(fixtureElementKey(2), "studio", 1, "127.0.20.2")
                    .element(fixtureElementKey(3), "valley", 2, "127.0.20.3")
                    .write(m_db));
    }
    std::unique_ptr<mainwindow::MainWindow> startQuietly(const QString &argument = {})
    {
        platform::saveSetting(platform::kSettingEula, "1");
        station::InstanceLock lock(lockPath());
        StartupOptions options;
        options.argumentText = argument;
        return mainwindow::startStation(options, store::ElementDatabase(m_db), lock);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = m_dir->filePath("nms.ini");
        clearSettings();
        setLocalIpTableProvider([] { return QStringList{"127.0.20.1", "127.0.20.2", "127.0.21.1"}; });
    }
    void cleanup()
    {
        setLocalIpTableProvider({});
    }

    void startupRunsInOrder()
    {
        // Empty database and no acknowledgement: the notice, then the empty-database message, and
        // only then the interface list and the variant's title.
        MessageBoxRecorder boxes;
        QStringList order;
        QString titleAtEmptyMessage;
        int interfacesAtEmptyMessage = -1;
        boxes.setOnBox([&](const platform::MessageRequest &r) {
            order << r.text;
            if (r.text == kEmptyDatabase) {
                auto *window = qobject_cast<mainwindow::MainWindow *>(QApplication::topLevelWidgets().value(0));
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (auto *mw = qobject_cast<mainwindow::MainWindow *>(w))
                        window = mw;
                }
                QVERIFY(window);
                titleAtEmptyMessage = window->windowTitle();
                interfacesAtEmptyMessage = window->findChild<QComboBox *>("cmbNMSIPAddr")->count();
            }
        });
        whenModalOpens([&](QWidget *modal) { order << modal->objectName(); });

        station::InstanceLock lock(lockPath());
        StartupOptions options;
        options.argumentText = "gps";
        auto window = mainwindow::startStation(options, store::ElementDatabase(m_db), lock);
        QVERIFY(window);
        QCOMPARE(order, QStringList({"frmDisclaimer", kEmptyDatabase}));
        QCOMPARE(boxes.last().title, QString("Information"));
        QCOMPARE(interfacesAtEmptyMessage, 0);
        QVERIFY(!titleAtEmptyMessage.contains("GPSDO"));
        QCOMPARE(window->windowTitle(), QString("Tramelon SNMP NMS v.4.3.0 [GPSDO version] - Korvalin Broadcast"));
        QCOMPARE(window->findChild<QComboBox *>("cmbNMSIPAddr")->count(), 3);
        QVERIFY(window->station().GPSDOVersion);
        QVERIFY(!window->station().LowLatencyOption);
    }

    void variantSetsTitleAndBuffer_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("bufferMax");
        QTest::addColumn<bool>("lowLatency");
        QTest::newRow("none") << "" << " - Korvalin Broadcast" << 22 << false;
        QTest::newRow("ll") << "ll" << " [Low Latency Option] - Korvalin Broadcast" << 44 << true;
        QTest::newRow("GPS") << "GPS" << " [GPSDO version] - Korvalin Broadcast" << 23 << false;
    }
    void variantSetsTitleAndBuffer()
    {
        QFETCH(QString, argument);
        QFETCH(QString, suffix);
        QFETCH(int, bufferMax);
        QFETCH(bool, lowLatency);
        writeThreeElements();
        MessageBoxRecorder boxes;
        auto window = startQuietly(argument);
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), "Tramelon SNMP NMS v.4.3.0" + suffix);
        QCOMPARE(window->findChild<QScrollBar *>("scrlBuffer")->maximum(), bufferMax);
        QCOMPARE(window->station().LowLatencyOption, lowLatency);
        QVERIFY(boxes.isEmpty());
    }

    void storedInterface_data()
    {
        QTest::addColumn<QString>("stored"); // "" = no setting
        QTest::addColumn<QStringList>("table");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("storedAfter");
        const QStringList table{"127.0.20.1", "127.0.20.2", "127.0.21.1"};
        QTest::newRow("present") << "127.0.20.2" << table << "127.0.20.2" << "127.0.20.2";
        QTest::newRow("gone: first taken and stored") << "10.99.0.1" << table << "127.0.20.1" << "127.0.20.1";
        QTest::newRow("missing: first taken and stored") << "" << table << "127.0.20.1" << "127.0.20.1";
        QTest::newRow("no address at all") << "127.0.20.2" << QStringList{} << "" << "127.0.20.2";
    }
    void storedInterface()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, table);
        QFETCH(QString, selected);
        QFETCH(QString, storedAfter);
        writeThreeElements();
        if (!stored.isEmpty())
            platform::saveSetting(platform::kSettingNmsIpAddress, stored);
        setLocalIpTableProvider([table] { return table; });
        MessageBoxRecorder boxes;
        auto window = startQuietly();
        QVERIFY(window);
        auto *list = window->findChild<QComboBox *>("cmbNMSIPAddr");
        QCOMPARE(list->count(), table.size());
        QCOMPARE(list->currentText(), selected);
        QCOMPARE(setting(platform::kSettingNmsIpAddress), storedAfter);
        QCOMPARE(window->station().localNmsIpAddress(), storedAfter);
    }

    void pickingAnInterfaceStoresIt()
    {
        writeThreeElements();
        MessageBoxRecorder boxes;
        auto window = startQuietly();
        auto *list = window->findChild<QComboBox *>("cmbNMSIPAddr");
        list->setCurrentIndex(2);
        emit list->activated(2);
        QCOMPARE(setting(platform::kSettingNmsIpAddress), QString("127.0.21.1"));
        QCOMPARE(window->station().localNmsIpAddress(), QString("127.0.21.1"));
    }

    void unwritableSettingsAreTold()
    {
        writeThreeElements();
        platform::saveSetting(platform::kSettingNmsIpAddress, "127.0.20.2");
        MessageBoxRecorder boxes;
        auto window = startQuietly();
        QVERIFY(boxes.isEmpty());
        // A folder where the file should be: no write can succeed, whoever runs the test.
        const QString file = platform::settingsFilePath();
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file));
        auto *list = window->findChild<QComboBox *>("cmbNMSIPAddr");
        list->setCurrentIndex(2);
        emit list->activated(2);
        mainwindow::DisclaimerDialog notice;
        notice.findChild<QCheckBox *>("chkAgree")->click();
        QVERIFY(QDir(file).removeRecursively());
        QCOMPARE(boxes.count(), 2);
        for (const platform::MessageRequest &box : boxes.boxes()) {
            QCOMPARE(box.icon, platform::MessageIcon::Critical);
            QVERIFY2(box.text.contains(file), qPrintable(box.text));
        }
        // Still used for this session.
        QCOMPARE(window->station().localNmsIpAddress(), QString("127.0.21.1"));
    }

    void secondInstanceIsRefused()
    {
        writeThreeElements();
        station::InstanceLock first(lockPath());
        QVERIFY(first.tryAcquire());
        MessageBoxRecorder boxes;
        station::InstanceLock second(lockPath());
        StartupOptions options;
        bool noticeShown = false;
        whenModalOpens([&](QWidget *) { noticeShown = true; }, 300);
        auto window = mainwindow::startStation(options, store::ElementDatabase(m_db), second);
        QVERIFY(!window);
        QCOMPARE(boxes.texts(), QStringList{kAlreadyRunning});
        QCOMPARE(boxes.last().title, QString("Korvalin Tramelon NMS"));
        QCOMPARE(boxes.last().icon, platform::MessageIcon::Information);
        QTest::qWait(400);
        QVERIFY(!noticeShown);
        QCOMPARE(setting(platform::kSettingNmsIpAddress), QString("<missing>"));
    }

    void lockOfDeadProcessDoesNotBlock()
    {
        QProcess gone;
        gone.start("true");
        QVERIFY(gone.waitForFinished());
        const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
        QVERIFY(writeTextFile(lockPath(), QStringLiteral("%1\ntramelon-nms\n%2\n")
                                              .arg(deadPid == 0 ? 999999 : deadPid)
                                              .arg(QSysInfo::machineHostName())));
        station::InstanceLock lock(lockPath());
        QVERIFY(lock.tryAcquire());
    }

    void lockOfLiveProcessBlocks()
    {
        QProcess alive;
        alive.start("sleep", {"30"});
        QVERIFY(alive.waitForStarted());
        QVERIFY(writeTextFile(lockPath(), QStringLiteral("%1\nsleep\n%2\n").arg(alive.processId()).arg(QSysInfo::machineHostName())));
        station::InstanceLock lock(lockPath());
        QVERIFY(!lock.tryAcquire());
        alive.kill();
        alive.waitForFinished();
    }

    void notice_data()
    {
        QTest::addColumn<QString>("stored"); // "" = never stored
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("first start, ticked") << "" << true << true << "1";
        QTest::newRow("first start, closed unticked") << "" << false << true << "<missing>";
        QTest::newRow("unticked before: shown again") << "0" << false << true << "0";
        QTest::newRow("acknowledged") << "1" << false << false << "1";
        QTest::newRow("not a number: shown, no crash") << "yes" << true << true << "1";
    }
    void notice()
    {
        QFETCH(QString, stored);
        QFETCH(bool, tick);
        QFETCH(bool, shown);
        QFETCH(QString, storedAfter);
        writeThreeElements();
        if (!stored.isEmpty())
            platform::saveSetting(platform::kSettingEula, stored);
        bool seen = false;
        QString support;
        whenModalOpens(
            [&](QWidget *modal) {
                seen = modal->objectName() == "frmDisclaimer";
                QCOMPARE(modal->windowTitle(), QString("Tramelon NMS"));
                for (auto *label : modal->findChildren<QLabel *>())
                    support += label->text();
                if (tick)
                    modal->findChild<QCheckBox *>("chkAgree")->click();
                modal->findChild<QPushButton *>("cmdClose")->click();
            },
            shown ? 5000 : 300);
        MessageBoxRecorder boxes;
        station::InstanceLock lock(lockPath());
        auto window = mainwindow::startStation({}, store::ElementDatabase(m_db), lock);
        QVERIFY(window);
        QTest::qWait(shown ? 0 : 400);
        QCOMPARE(seen, shown);
        if (shown)
            QVERIFY(support.contains("contact our support    at support@korvalin.example"));
        QCOMPARE(setting(platform::kSettingEula), storedAfter);
    }

    void treeFromFixture()
    {
        // First a decoder, then an encoder; a lower-case section; a section without a name;
        // a section that is not an element; a repeat of a key in another case. The padding of a
        // stored name does not survive the file: values are read without surrounding blanks.
        QVERIFY(IniFixture()
                    .section("2E8BF2000001").key("name", "TX-ONE          ").key("role", "2")
                    .section("2e8bf20000aa").key("name", "STUDIO").key("role", "1")
                    .section("2E8BF2000003").key("role", "2")
                    .section("Settings").key("role", "1")
                    .section("2E8BF20000AA").key("name", "SHADOW").key("role", "2")
                    .section("2E8BF2000004").key("name", "ODD").key("role", "x")
                    .write(m_db));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        QVERIFY(boxes.isEmpty());
        mainwindow::ElementTree *tree = w.tree();
        QCOMPARE(tree->nodeCount(), 4);
        const QStringList texts{"TX-ONE [2E:8B:F2:00:00:01]", "STUDIO [2E:8B:F2:00:00:AA]",
                                " [2E:8B:F2:00:00:03]", "ODD [2E:8B:F2:00:00:04]"};
        const QList<int> images{7, 6, 7, 7};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(tree->node(i).siblingAtColumn(0).data().toString(), texts[i]);
            QCOMPARE(tree->node(i).data(mainwindow::MainWindow::kImageRole).toInt(), images[i]);
            QVERIFY(!tree->node(i).data(Qt::DecorationRole).value<QIcon>().isNull());
        }
        QCOMPARE(tree->node(1).data(Qt::DecorationRole).value<QIcon>().cacheKey() == tree->node(0).data(Qt::DecorationRole).value<QIcon>().cacheKey(), false);
        QCOMPARE(w.findChild<QGroupBox *>("frmTreeView")->title(), QString("Select element: (4 items)"));
        auto *encoders = w.findChild<QComboBox *>("cmbEncoders");
        QCOMPARE(encoders->count(), 2);
        QCOMPARE(encoders->itemText(0), QString("<None>"));
        QCOMPARE(encoders->itemText(1), QString("STUDIO [2E:8B:F2:00:00:AA]"));
    }

    void emptyDatabase_data()
    {
        QTest::addColumn<QString>("content"); // null: no file
        QTest::newRow("no file") << QString();
        QTest::newRow("file without sections") << QString("; nothing yet\n");
    }
    void emptyDatabase()
    {
        QFETCH(QString, content);
        if (!content.isNull())
            QVERIFY(writeTextFile(m_db, content));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        QCOMPARE(boxes.texts(), QStringList{kEmptyDatabase});
        QCOMPARE(boxes.last().title, QString("Information"));
        QCOMPARE(w.tree()->nodeCount(), 0);
        QCOMPARE(w.findChild<QGroupBox *>("frmTreeView")->title(), QString("Select element: (0 items)"));
        QCOMPARE(w.findChild<QComboBox *>("cmbEncoders")->count(), 1);
    }

    void largeDatabaseListsEverySection()
    {
        IniFixture fixture;
        for (int i = 1; i <= 300; ++i)
            fixture.section(fixtureElementKey(i)).key("name", QString("E%1").arg(i)).key("role", i % 3 ? "2" : "1");
        QVERIFY(fixture.write(m_db));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        QCOMPARE(w.tree()->nodeCount(), 300);
        QCOMPARE(w.findChild<QComboBox *>("cmbEncoders")->count(), 1 + 100);
        QCOMPARE(w.findChild<QGroupBox *>("frmTreeView")->title(), QString("Select element: (300 items)"));
    }

    void windowFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("1366x768 laptop") << QSize(1366, 768) << QSize(1280, 678);
        QTest::newRow("full HD") << QSize(1920, 1080) << QSize(1280, 720);
        QTest::newRow("screen unknown") << QSize() << QSize(1280, 720);
    }
    void windowFitsTheScreen()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        QCOMPARE(mainwindow::initialWindowSize(available), expected);
        // The content, laid out for either role, can shrink to that size.
        writeThreeElements();
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        for (int node : {0, 1}) {
            w.Load_Element(w.tree()->node(node));
            const QSize least = w.minimumSizeHint();
            QVERIFY2(least.width() <= expected.width() && least.height() <= expected.height(),
                     qPrintable(QString("needs %1x%2").arg(least.width()).arg(least.height())));
        }
    }

    void toolbarPositions()
    {
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        const QList<QAction *> actions = w.findChild<QToolBar *>("Toolbar1")->actions();
        QCOMPARE(actions.size(), 7);
        QVERIFY(!w.createPopupMenu()); // no right-click toggle that would hide the buttons
        const QStringList tips{"Add new element", "Element properties", "", "Refresh list", "Save changes", "", "Delete device"};
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(actions[i]->isSeparator(), tips[i].isEmpty());
            if (!tips[i].isEmpty()) {
                QCOMPARE(actions[i]->toolTip(), tips[i]);
                QVERIFY(!actions[i]->icon().isNull());
            }
        }
    }

    void selectionCheckGuardsButtons_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("save changes") << "tbSaveChanges";
        QTest::newRow("element properties") << "tbElementProperties";
    }
    void selectionCheckGuardsButtons()
    {
        QFETCH(QString, action);
        writeThreeElements();
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        w.findChild<QAction *>(action)->trigger();
        QCOMPARE(boxes.texts(), QStringList{kNothingSelected});
        QCOMPARE(boxes.last().icon, platform::MessageIcon::Information);

        // Selected in the tree but not loaded (the panel still shows "-"): still refused.
        boxes.clear();
        w.tree()->setCurrentIndex(w.tree()->node(0));
        w.findChild<QAction *>(action)->trigger();
        QCOMPARE(boxes.texts(), QStringList{kNothingSelected});
    }

    void selectionCheckPassesWhenLoaded()
    {
        writeThreeElements();
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        const QModelIndex node = w.tree()->node(1);
        w.tree()->setCurrentIndex(node);
        w.Load_Element(node);
        QVERIFY(w.selectionCheck());
        QVERIFY(boxes.isEmpty());
    }

    void hiddenMenu_data()
    {
        QTest::addColumn<int>("selectedNode"); // -1: none
        QTest::addColumn<bool>("menuKey");     // the keyboard's menu key instead of the right button
        QTest::addColumn<int>("clickedNode");  // -1: below the nodes
        QTest::newRow("no node selected") << -1 << false << -1;
        QTest::newRow("node selected") << 2 << false << -1;
        // The right button chooses no node, so the commands still name no element.
        QTest::newRow("none selected, click on a node") << -1 << false << 0;
        QTest::newRow("one selected, click on another") << 2 << false << 0;
        QTest::newRow("menu key, nothing selected") << -1 << true << -1;
        QTest::newRow("menu key, node selected") << 1 << true << -1;
    }
    void hiddenMenu()
    {
        QFETCH(int, selectedNode);
        QFETCH(bool, menuKey);
        QFETCH(int, clickedNode);
        writeThreeElements();
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.show();
        w.Load_Config();
        if (selectedNode >= 0)
            w.tree()->setCurrentIndex(w.tree()->node(selectedNode));
        auto *menu = w.findChild<QMenu *>("mnuHidden");
        QWidget *viewport = w.tree()->viewport();
        if (menuKey) {
            QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(1, 1));
            QApplication::sendEvent(w.tree(), &key);
        } else {
            const QPoint at = clickedNode < 0 ? QPoint(5, viewport->height() - 5)
                                              : w.tree()->visualRect(w.tree()->node(clickedNode)).center();
            QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, at);
        }
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->title(), QString("HiddenMenu"));
        // The toolbar's own actions, enabled as there: a command with nothing loaded says so.
        QCOMPARE(menu->actions().size(), 4);
        const QStringList texts{"&New device...", "Device &properties...", "", "&Delete device..."};
        const QStringList toolbar{"tbAddNewElement", "tbElementProperties", "", "tbDeleteDevice"};
        for (int i = 0; i < 4; ++i) {
            QAction *item = menu->actions()[i];
            QCOMPARE(item->isSeparator(), texts[i].isEmpty());
            if (texts[i].isEmpty())
                continue;
            QCOMPARE(item->text(), texts[i]);
            QCOMPARE(item, w.findChild<QAction *>(toolbar[i]));
            QVERIFY(item->isEnabled());
        }
        QCOMPARE(w.tree()->selectedNode(), w.tree()->node(selectedNode));
        QCOMPARE(caption(w, "lblElementMAC"), QString("-")); // nothing loaded by the right button
        menu->close();
    }

    void otherButtonsSelectNothing()
    {
        writeThreeElements();
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.show();
        w.Load_Config();
        const QPoint at = w.tree()->visualRect(w.tree()->node(1)).center();
        QTest::mouseClick(w.tree()->viewport(), Qt::MiddleButton, Qt::NoModifier, at);
        QVERIFY(!w.tree()->selectedNode().isValid());
        QCOMPARE(caption(w, "lblElementMAC"), QString("-"));
        QTest::mouseClick(w.tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(w.tree()->selectedNode(), w.tree()->node(1));
        QCOMPARE(caption(w, "lblElementMAC"), store::Decode_MAC(fixtureElementKey(2)));
    }

    void keyboardMovesLoad_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("loaded"); // node loaded afterwards; `from` again means no new load
        QTest::newRow("down") << 0 << int(Qt::Key_Down) << 1;
        QTest::newRow("up") << 1 << int(Qt::Key_Up) << 0;
        QTest::newRow("end") << 0 << int(Qt::Key_End) << 2;
        QTest::newRow("home") << 2 << int(Qt::Key_Home) << 0;
        QTest::newRow("down at the last node") << 2 << int(Qt::Key_Down) << 2;
        QTest::newRow("a key that does not move") << 1 << int(Qt::Key_Shift) << 1;
    }
    void keyboardMovesLoad()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, loaded);
        writeThreeElements();
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.show();
        w.Load_Config();
        const QModelIndex start = w.tree()->node(from);
        QTest::mouseClick(w.tree()->viewport(), Qt::LeftButton, Qt::NoModifier, w.tree()->visualRect(start).center());
        QCOMPARE(caption(w, "lblElementMAC"), start.data(Qt::UserRole).toString());
        // An edit that only a new load would undo; a load first asks to discard it (answered Yes).
        w.findChild<QLineEdit *>("txtElementName")->setText("EDITED");
        boxes.queueAnswer(MessageAnswer::Yes);
        QTest::keyClick(w.tree(), Qt::Key(key));
        const QModelIndex expected = w.tree()->node(loaded);
        QCOMPARE(caption(w, "lblElementMAC"), expected.data(Qt::UserRole).toString());
        QCOMPARE(w.tree()->selectedNode(), expected);
        QCOMPARE(w.findChild<QLineEdit *>("txtElementName")->text() == "EDITED", loaded == from);
        QCOMPARE(boxes.count(), loaded == from ? 0 : 1);
        if (loaded != from)
            QVERIFY(boxes.last().text.endsWith("Discard them?"));
    }

    void oneActionLoadsOnce_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("mouse click") << false;
        QTest::newRow("arrow key") << true;
    }
    void oneActionLoadsOnce()
    {
        // A refused record tells the operator at every load, so the boxes count the loads.
        QFETCH(bool, byKeyboard);
        IniFixture fixture;
        fixture.element(fixtureElementKey(1), "good", 2, "127.0.20.1");
        fixture.section(fixtureElementKey(2)).key("role", "2");
        for (int i = 0; i < store::kMaxRecordEntries + 1; ++i)
            fixture.key(QString("junk%1").arg(i), "x");
        QVERIFY(fixture.write(m_db));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.show();
        w.Load_Config();
        QWidget *viewport = w.tree()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, w.tree()->visualRect(w.tree()->node(0)).center());
        QVERIFY(boxes.isEmpty());
        if (byKeyboard)
            QTest::keyClick(w.tree(), Qt::Key_Down);
        else
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                              w.tree()->visualRect(w.tree()->node(1)).center());
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, platform::MessageIcon::Critical);
        QCOMPARE(caption(w, "lblElementMAC"), store::Decode_MAC(fixtureElementKey(1)));
    }

    void keyboardLoadRepairsAtt()
    {
        // Stepping onto a decoder whose attenuation is below the minimum corrects the record once.
        QVERIFY(IniFixture()
                    .element(fixtureElementKey(1), "enc", 1, "127.0.20.1")
                    .element(fixtureElementKey(2), "dec", 2, "127.0.20.2").key("att", "3")
                    .write(m_db));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.show();
        w.Load_Config();
        w.tree()->setCurrentIndex(w.tree()->node(0));
        w.Load_Element(w.tree()->node(0));
        QTest::keyClick(w.tree(), Qt::Key_Down);
        QCOMPARE(store::ReadFromINI(fixtureElementKey(2), "att", m_db, {}), QString("14"));
        QCOMPARE(w.findChild<QScrollBar *>("scrlAtten")->value(), 14);
        QVERIFY(boxes.isEmpty());
    }

    void deleteElement_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No keeps everything") << false;
        QTest::newRow("Yes removes the loaded element") << true;
    }
    void deleteElement()
    {
        QFETCH(bool, yes);
        writeThreeElements();
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        // Element 2 is loaded, but element 3 is the node the tree shows selected.
        w.Load_Element(w.tree()->node(1));
        w.tree()->setCurrentIndex(w.tree()->node(2));
        if (yes)
            boxes.queueAnswer(MessageAnswer::Yes);
        w.findChild<QAction *>("tbDeleteDevice")->trigger();

        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().title, QString("Delete element"));
        QCOMPARE(boxes.last().icon, platform::MessageIcon::Question);
        QCOMPARE(boxes.last().buttons, platform::MessageButtons::YesNo);
        // The design's question, then the loaded element (not the highlighted node) by name and MAC.
        QCOMPARE(boxes.last().text, QString("The selected element will be permanently deleted.\nThere is no way to revert "
                                            "this action. \nAre you sure?\n\nSTUDIO  2E:8B:F2:00:00:02"));
        const QString loaded = fixtureElementKey(2);
        QCOMPARE(store::CheckIfIniSectionExists(loaded, m_db), !yes);
        QVERIFY(store::CheckIfIniSectionExists(fixtureElementKey(3), m_db));
        QCOMPARE(w.tree()->nodeCount(), yes ? 2 : 3);
        QCOMPARE(w.findChild<QGroupBox *>("frmTreeView")->title(),
                 QString("Select element: (%1 items)").arg(yes ? 2 : 3));
        QCOMPARE(caption(w, "lblElementMAC"), yes ? QString("-") : store::Decode_MAC(loaded));
        QCOMPARE(w.findChild<QPushButton *>("cmdPing")->text(), yes ? QString("<Unknown>") : QString("<Click to test>"));
        QCOMPARE(w.station().currentElement().has_value(), !yes);
        if (!yes)
            QCOMPARE(w.station().currentElement()->mac, store::Decode_MAC(loaded));
    }

    void refusedClickLeavesTheLoadedElementHighlighted_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("loadedBefore");
        QTest::newRow("click after a load") << "mouse" << true;
        QTest::newRow("arrow key after a load") << "keyboard" << true;
        QTest::newRow("first click of the session") << "mouse" << false;
    }
    void refusedClickLeavesTheLoadedElementHighlighted()
    {
        // The refused record sits between two sound ones; Delete must take what the panel shows
        // and the tree highlights, and its question must name it.
        QFETCH(QString, how);
        QFETCH(bool, loadedBefore);
        IniFixture fixture;
        fixture.element(fixtureElementKey(1), "hilltop", 2, "127.0.55.1");
        fixture.section(fixtureElementKey(2)).key("name", "DAMAGED").key("role", "2");
        for (int i = 0; i < store::kMaxRecordEntries + 1; ++i)
            fixture.key(QString("junk%1").arg(i), "x");
        fixture.element(fixtureElementKey(3), "valley", 2, "127.0.55.3");
        QVERIFY(fixture.write(m_db));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.show();
        w.Load_Config();
        const QModelIndex good = nodeFor(w, store::Decode_MAC(fixtureElementKey(1)));
        const QModelIndex refused = nodeFor(w, store::Decode_MAC(fixtureElementKey(2)));
        const QModelIndex next = nodeFor(w, store::Decode_MAC(fixtureElementKey(3)));
        QVERIFY(good.isValid() && refused.isValid() && next.isValid());
        QCOMPARE(refused.row(), good.row() + 1);
        QWidget *viewport = w.tree()->viewport();
        if (loadedBefore)
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, w.tree()->visualRect(good).center());
        QVERIFY(boxes.isEmpty());

        if (how == "keyboard")
            QTest::keyClick(w.tree(), Qt::Key_Down);
        else
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, w.tree()->visualRect(refused).center());
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, platform::MessageIcon::Critical);
        const QString loadedMac = loadedBefore ? store::Decode_MAC(fixtureElementKey(1)) : QString("-");
        QCOMPARE(caption(w, "lblElementMAC"), loadedMac);
        QCOMPARE(w.tree()->selectedNode(), loadedBefore ? good : QModelIndex());
        if (how == "mouse")
            QCOMPARE(w.tree()->currentIndex(), loadedBefore ? good : QModelIndex());

        const QString question = "The selected element will be permanently deleted.\nThere is no way to revert "
                                 "this action. \nAre you sure?";
        if (how == "keyboard") {
            // The cursor stayed on the refused node, so the next arrow goes on past it.
            QTest::keyClick(w.tree(), Qt::Key_Down);
            QCOMPARE(boxes.count(), 1);
            QCOMPARE(caption(w, "lblElementMAC"), store::Decode_MAC(fixtureElementKey(3)));
            QCOMPARE(w.tree()->selectedNode(), next);
            boxes.queueAnswer(MessageAnswer::Yes);
            w.findChild<QAction *>("tbDeleteDevice")->trigger();
            QCOMPARE(boxes.last().text, question + "\n\nVALLEY  2E:8B:F2:00:00:03");
            QVERIFY(!store::CheckIfIniSectionExists(fixtureElementKey(3), m_db));
            QVERIFY(store::CheckIfIniSectionExists(fixtureElementKey(1), m_db));
        } else {
            boxes.queueAnswer(MessageAnswer::Yes);
            w.findChild<QAction *>("tbDeleteDevice")->trigger();
            QCOMPARE(boxes.count(), 2);
            QCOMPARE(boxes.last().title, QString("Delete element"));
            QCOMPARE(boxes.last().text, loadedBefore ? question + "\n\nHILLTOP  2E:8B:F2:00:00:01" : question);
            QCOMPARE(store::CheckIfIniSectionExists(fixtureElementKey(1), m_db), !loadedBefore);
            QVERIFY(store::CheckIfIniSectionExists(fixtureElementKey(3), m_db));
        }
        QVERIFY(store::CheckIfIniSectionExists(fixtureElementKey(2), m_db)); // never the highlighted-looking one
    }

    void deletingTheLastElementTellsTheDatabaseIsEmpty()
    {
        QVERIFY(IniFixture().element(fixtureElementKey(9), "only", 1, "127.0.20.9").write(m_db));
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        w.Load_Element(w.tree()->node(0));
        boxes.queueAnswer(MessageAnswer::Yes);
        w.Delete_Element();
        QCOMPARE(boxes.texts().last(), kEmptyDatabase);
        QCOMPARE(w.tree()->nodeCount(), 0);
    }

    void failedDeleteIsTold()
    {
        writeThreeElements();
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        w.Load_Element(w.tree()->node(0));
        QVERIFY(QFile::setPermissions(m_db, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        boxes.queueAnswer(MessageAnswer::Yes);
        w.Delete_Element();
        QCOMPARE(boxes.count(), 2);
        QCOMPARE(boxes.last().icon, platform::MessageIcon::Critical);
        QVERIFY2(boxes.last().text.contains(m_db), qPrintable(boxes.last().text));
        // The record could not go, so it is still listed.
        QCOMPARE(w.tree()->nodeCount(), 3);
        QFile::setPermissions(m_db, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
