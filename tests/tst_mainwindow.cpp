// Start-up: order, variants, interfaces, settings, the single instance, the notice, the window's size and toolbar.
#include "mainwindowtestbase.h"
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

class TestMainWindow : public MainWindowTestBase
{
    Q_OBJECT
private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    // startStation runs with the argument "gps" and a lock on the test's lock path. The recorder
    // and the modal watcher together log, in order, what the operator is shown.
    void startupRunsInOrder()
    {
        // Empty database and no acknowledgement: the notice, then the empty-database message, and
        // only then the interface list and the variant's title.
        MessageBoxRecorder boxes;
        // Collects box texts and modal object names in the order they appear.
        QStringList order;
        QString titleAtEmptyMessage;
        // Stays -1 if the empty-database box never comes, so the later comparison with 0 fails.
        int interfacesAtEmptyMessage = -1;
        boxes.setOnBox([&](const platform::MessageRequest &r) {
            order << r.text;
            if (r.text == kEmptyDatabase) {
                // value(0) is only a fallback. The loop picks the MainWindow from the top-level
                // widgets, whatever position it holds among them.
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
        // Each modal records its objectName, so the notice appears in the order as
        // "frmDisclaimer".
        whenModalOpens([&](QWidget *modal) { order << modal->objectName(); });

        station::InstanceLock lock(lockPath());
        StartupOptions options;
        // The variant argument is matched regardless of case: "gps" here and "GPS" in the variant
        // rows both give the GPSDO version.
        options.argumentText = "gps";
        auto window = mainwindow::startStation(options, store::ElementDatabase(m_db), lock);
        QVERIFY(window);
        // Exactly these two appear, in this order: the notice dialog, then the empty-database box.
        // No other box or modal opens during start-up.
        QCOMPARE(order, QStringList({"frmDisclaimer", kEmptyDatabase}));
        QCOMPARE(boxes.last().title, QString("Information"));
        // These values were taken while the empty-database box was open. At that point no
        // interface was listed and the title had no variant suffix; once start-up ends there are
        // three interfaces and the full title.
        QCOMPARE(interfacesAtEmptyMessage, 0);
        QVERIFY(!titleAtEmptyMessage.contains("GPSDO"));
        QCOMPARE(window->windowTitle(), QString("Tramelon SNMP NMS v.4.3.0 [GPSDO version] - Korvalin Broadcast"));
        QCOMPARE(window->findChild<QComboBox *>("cmbNMSIPAddr")->count(), 3);
        QVERIFY(window->station().GPSDOVersion);
        // "gps" selects only the GPSDO variant, and the low-latency option stays off.
        QVERIFY(!window->station().LowLatencyOption);
    }

    // Each variant argument sets a title suffix, the buffer scroll bar's maximum and the
    // low-latency flag: no argument gives 22, "ll" gives 44 with low latency, and "GPS" gives 23.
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
        QVERIFY(writeThreeElements());
        MessageBoxRecorder boxes;
        auto window = startQuietly(argument);
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), "Tramelon SNMP NMS v.4.3.0" + suffix);
        QCOMPARE(window->findChild<QScrollBar *>("scrlBuffer")->maximum(), bufferMax);
        QCOMPARE(window->station().LowLatencyOption, lowLatency);
        // With three elements in the database, no variant raises a message box.
        QVERIFY(boxes.isEmpty());
    }

    // The stored NMS interface is tested against the listed address table. A stored address still
    // in the table is selected. An address no longer there, or none stored, gives way to the first
    // address, which is then stored. With an empty table nothing is selected and the stored value
    // is left as it was.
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
        QVERIFY(writeThreeElements());
        // A setting is saved only for a non-empty row value, so the "missing" row starts with no
        // setting at all.
        if (!stored.isEmpty())
            QVERIFY(platform::saveSetting(platform::kSettingNmsIpAddress, stored));
        // The window lists the table from this provider instead of the machine's own addresses, so
        // each row chooses what is listed.
        setLocalIpTableProvider([table] { return table; });
        MessageBoxRecorder boxes;
        auto window = startQuietly();
        QVERIFY(window);
        auto *list = window->findChild<QComboBox *>("cmbNMSIPAddr");
        QCOMPARE(list->count(), table.size());
        QCOMPARE(list->currentText(), selected);
        QCOMPARE(storedSetting(platform::kSettingNmsIpAddress), storedAfter);
        // The station uses the stored address even when the list is empty and nothing is selected.
        QCOMPARE(window->station().localNmsIpAddress(), storedAfter);
    }

    void pickingAnInterfaceStoresIt()
    {
        QVERIFY(writeThreeElements());
        MessageBoxRecorder boxes;
        auto window = startQuietly();
        auto *list = window->findChild<QComboBox *>("cmbNMSIPAddr");
        // In Qt, setCurrentIndex does not emit activated; only a user's pick does. The signal is
        // therefore emitted by hand to reach the handler that stores the choice.
        list->setCurrentIndex(2);
        emit list->activated(2);
        // Index 2 of the three listed addresses is 127.0.21.1. It is stored and used by the
        // station at once.
        QCOMPARE(storedSetting(platform::kSettingNmsIpAddress), QString("127.0.21.1"));
        QCOMPARE(window->station().localNmsIpAddress(), QString("127.0.21.1"));
    }

    // Two writes of the settings file fail, one for the interface pick and one for ticking the
    // notice. Each failure gets its own Critical box that names the file.
    void unwritableSettingsAreTold()
    {
        QVERIFY(writeThreeElements());
        QVERIFY(platform::saveSetting(platform::kSettingNmsIpAddress, "127.0.20.2"));
        MessageBoxRecorder boxes;
        auto window = startQuietly();
        // Nothing is reported while the settings file can still be written.
        QVERIFY(boxes.isEmpty());
        // A folder where the file should be: no write can succeed, whoever runs the test.
        const QString file = platform::settingsFilePath();
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file));
        auto *list = window->findChild<QComboBox *>("cmbNMSIPAddr");
        list->setCurrentIndex(2);
        // The pick is the first write of the settings file to fail.
        emit list->activated(2);
        // A notice built on its own. Ticking its box tries to store the acknowledgement, which is
        // the second failed write.
        mainwindow::DisclaimerDialog notice;
        notice.findChild<QCheckBox *>("chkAgree")->click();
        // The folder is removed before the checks, so a failing check cannot leave it behind for
        // the tests that follow.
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
        QVERIFY(writeThreeElements());
        station::InstanceLock first(lockPath());
        // The first lock is held for the rest of the test, so the second start finds it taken.
        QVERIFY(first.tryAcquire());
        MessageBoxRecorder boxes;
        station::InstanceLock second(lockPath());
        StartupOptions options;
        bool noticeShown = false;
        // Watches for any modal for 300 ms, because a refused start must never open the notice.
        whenModalOpens([&](QWidget *) { noticeShown = true; }, 300);
        auto window = mainwindow::startStation(options, store::ElementDatabase(m_db), second);
        QVERIFY(!window);
        // The only box is the already-running message, with its own title and an Information icon,
        // and startStation returns no window.
        QCOMPARE(boxes.texts(), QStringList{kAlreadyRunning});
        QCOMPARE(boxes.last().title, QString("Korvalin Tramelon NMS"));
        QCOMPARE(boxes.last().icon, platform::MessageIcon::Information);
        // Waits beyond the watcher's 300 ms, so a notice opened late would still be caught.
        QTest::qWait(400);
        QVERIFY(!noticeShown);
        // The refusal comes before any interface is chosen, so no interface setting is written.
        QCOMPARE(storedSetting(platform::kSettingNmsIpAddress), QString("<missing>"));
    }

    // A lock file left by a process that has ended does not stop a new lock from being taken.
    void lockOfDeadProcessDoesNotBlock()
    {
        QProcess gone;
        gone.start("true");
        QVERIFY(gone.waitForFinished());
        // When processId() reads 0 after the process has finished, 999999 is written instead.
        const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
        // The lock file is written as three lines: process id, program name and this machine's
        // host name.
        QVERIFY(writeTextFile(lockPath(), QStringLiteral("%1\ntramelon-nms\n%2\n")
                                              .arg(deadPid == 0 ? 999999 : deadPid)
                                              .arg(QSysInfo::machineHostName())));
        station::InstanceLock lock(lockPath());
        QVERIFY(lock.tryAcquire());
    }

    // A lock file naming a running process on this host is refused.
    void lockOfLiveProcessBlocks()
    {
        QProcess alive;
        // "sleep 30" outlives the test, so it is killed and waited for at the end, leaving no
        // process behind.
        alive.start("sleep", {"30"});
        QVERIFY(alive.waitForStarted());
        QVERIFY(writeTextFile(lockPath(), QStringLiteral("%1\nsleep\n%2\n").arg(alive.processId()).arg(QSysInfo::machineHostName())));
        station::InstanceLock lock(lockPath());
        QVERIFY(!lock.tryAcquire());
        alive.kill();
        alive.waitForFinished();
    }

    // Rows give the stored acknowledgement value, whether the box is ticked, whether the notice
    // must show, and the value stored afterwards.
    void notice_data()
    {
        QTest::addColumn<QString>("stored"); // "" = never stored
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("first start, ticked") << "" << true << true << "1";
        // Closing without ticking writes nothing, so the setting stays missing.
        QTest::newRow("first start, closed unticked") << "" << false << true << "<missing>";
        QTest::newRow("unticked before: shown again") << "0" << false << true << "0";
        QTest::newRow("acknowledged") << "1" << false << false << "1";
        // A value that is not a number does not count as an acknowledgement: the notice shows, and
        // ticking stores "1".
        QTest::newRow("not a number: shown, no crash") << "yes" << true << true << "1";
    }
    void notice()
    {
        QFETCH(QString, stored);
        QFETCH(bool, tick);
        QFETCH(bool, shown);
        QFETCH(QString, storedAfter);
        QVERIFY(writeThreeElements());
        if (!stored.isEmpty())
            QVERIFY(platform::saveSetting(platform::kSettingEula, stored));
        bool seen = false;
        QString support;
        // The callback checks the notice's title, collects the text of all its labels, ticks
        // chkAgree when the row asks, then closes. It waits 5000 ms when the notice is expected
        // and 300 ms otherwise.
        whenModalOpens(
            [&](QWidget *modal) {
                // seen is set to true only when the modal is the notice, not some other dialog.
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
        // When no notice is expected, waits 400 ms, beyond the watcher's 300 ms, so a late notice
        // would still be seen.
        QTest::qWait(shown ? 0 : 400);
        QCOMPARE(seen, shown);
        if (shown)
            QVERIFY(support.contains("contact our support    at support@korvalin.example"));
        QCOMPARE(storedSetting(platform::kSettingEula), storedAfter);
    }

    // The starting size is capped at 1280x720 and shrinks to fit the screen. A 1366x768 screen
    // gives a height of 678, which is 90 less than available, while the width of 1280 already
    // fits. An unknown screen, given as an invalid QSize, gets the full 1280x720.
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
        QVERIFY(writeThreeElements());
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        w.Load_Config();
        // Nodes 0 and 1 of the three-element tree are loaded in turn. Each layout's
        // minimumSizeHint must fit within the expected size, and on failure it is printed as WxH.
        for (int node : {0, 1}) {
            w.Load_Element(w.tree()->node(node));
            const QSize least = w.minimumSizeHint();
            QVERIFY2(least.width() <= expected.width() && least.height() <= expected.height(),
                     qPrintable(QString("needs %1x%2").arg(least.width()).arg(least.height())));
        }
    }

    void toolbarPositions()
    {
        // No elements are written, because the toolbar exists as soon as the window is built.
        MessageBoxRecorder boxes;
        mainwindow::MainWindow w{store::ElementDatabase(m_db)};
        const QList<QAction *> actions = w.findChild<QToolBar *>("Toolbar1")->actions();
        // The commands, then at the right end a spacer and the Options and Help menus.
        QCOMPARE(actions.size(), 11);
        QCOMPARE(actions[9]->menu()->objectName(), QStringLiteral("mnuOptions"));
        QCOMPARE(actions[10]->menu()->objectName(), QStringLiteral("mnuHelp"));
        // createPopupMenu returns null, so no right-click menu is offered.
        QVERIFY(!w.createPopupMenu()); // no right-click toggle that would hide the buttons
        const QStringList tips{"Add new element", "Discover devices in an address range", "Element properties", "",
                               "Refresh list", "Save changes", "", "Delete device"};
        // An empty tip marks a separator, and every other entry must have that tip and an icon.
        // The spacer at index 8 is not in the list and is not checked.
        for (int i = 0; i < tips.size(); ++i) {
            QCOMPARE(actions[i]->isSeparator(), tips[i].isEmpty());
            if (!tips[i].isEmpty()) {
                QCOMPARE(actions[i]->toolTip(), tips[i]);
                QVERIFY(!actions[i]->icon().isNull());
            }
        }
    }

};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
