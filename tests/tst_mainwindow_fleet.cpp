// The main window while the fleet monitor runs: each node shows its element's state beside it
// (text and tone, with the reason and since when as its tooltip), the status bar sums them up,
// the event pane lists the changes newest first, the tree keeps its order and selection and takes
// in database changes at the next round, pausing stops the polls, the interval is a setting, a
// Save still works, and an event log that cannot be written is shown without stopping anything.
#include "inifixture.h"
#include "stationfixture.h"

#include "mainwindow/eventpane.h"
#include "mainwindow/mainwindow.h"
#include "platform/settingsstore.h"
#include "platform/timing.h"
#include "store/elementrecord.h"
#include "store/inistore.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QListWidget>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

using fleet::FleetMonitor;

namespace {

const char kStation[] = "127.0.71.1";
constexpr quint16 kSnmpPort = 16172;
constexpr quint16 kDelayPort = 16173;

// Three elements: a healthy decoder, one whose audio stopped, and one whose device is absent.
struct Fleet
{
    QString okKey, lostKey, absentKey;
};

Fleet writeFleet(StationFixture &fx)
{
    devsim::Simulator &sim = fx.simulator();
    const auto ok = sim.addDevice(QStringLiteral("decoder@127.0.71.10,name=HILL"));
    const auto lost = sim.addDevice(QStringLiteral("decoder@127.0.71.11,name=VALLEY,audiostop=1"));
    if (!ok.device || !lost.device)
        qFatal("simulator: %s %s", qPrintable(ok.error), qPrintable(lost.error));
    Fleet f{store::Encode_MAC(ok.device->mac()), store::Encode_MAC(lost.device->mac()), fixtureElementKey(0x47FF)};
    IniFixture ini;
    ini.element(f.okKey, "hill", 2, "127.0.71.10");
    ini.element(f.lostKey, "valley", 2, "127.0.71.11");
    ini.element(f.absentKey, "island", 2, "127.0.71.12");
    if (!ini.write(fx.iniPath()))
        qFatal("cannot write nms.ini");
    return f;
}

// The status bar's counts as the operator reads them.
QString summaryOf(mainwindow::MainWindow &w)
{
    return QTextDocumentFragment::fromHtml(w.findChild<QLabel *>("lblFleetSummary")->text()).toPlainText();
}

// The link behind one count ("1 DOWN"); empty when the summary has none.
QString linkOf(mainwindow::MainWindow &w, const QString &count)
{
    static const QRegularExpression link(QStringLiteral("<a href=\"([^\"]*)\">([^<]*)</a>"));
    for (const QRegularExpressionMatch &m : link.globalMatch(w.findChild<QLabel *>("lblFleetSummary")->text())) {
        if (m.captured(2) == count)
            return m.captured(1);
    }
    return {};
}

QStringList column(mainwindow::ElementTree *tree, int c)
{
    QStringList out;
    for (int i = 0; i < tree->nodeCount(); ++i)
        out.append(tree->node(i).siblingAtColumn(c).data().toString());
    return out;
}

// Waits for `rounds` more rounds of the window's monitor.
bool waitRounds(mainwindow::MainWindow &w, int rounds, int timeoutMs = 15000)
{
    QSignalSpy spy(&w.fleetMonitor(), &FleetMonitor::roundFinished);
    QElapsedTimer t;
    t.start();
    while (spy.size() < rounds && t.elapsed() < timeoutMs)
        spy.wait(int(timeoutMs - t.elapsed()));
    return spy.size() >= rounds;
}

} // namespace

class TestMainWindowFleet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // 500 ms reply waits; the rounds themselves follow the interval setting (2 s here).
        platform::setIntervalDivisor(2);
        QVERIFY(platform::saveSetting(QString::fromLatin1(platform::kSettingMonitorInterval), QStringLiteral("2")));
    }
    void cleanupTestCase() { platform::setIntervalDivisor(1); }

    void treeShowsStatesAndKeepsSelection()
    {
        StationFixture fx(kStation, kSnmpPort, kDelayPort);
        QVERIFY(fx.isValid());
        const Fleet fleet = writeFleet(fx);
        mainwindow::MainWindow w{store::ElementDatabase(fx.iniPath())};
        fx.configure(w.station());
        w.Load_Config();
        mainwindow::ElementTree *tree = w.tree();
        const QStringList nodes = column(tree, 0);
        tree->setCurrentIndex(tree->node(1));
        w.Load_Element(tree->node(1));
        const QString loaded = w.findChild<QLabel *>("lblElementMAC")->text();

        w.startMonitoring();
        QCOMPARE(w.findChild<QSpinBox *>("spnMonitorInterval")->value(), 2);
        QVERIFY(waitRounds(w, 3));

        QCOMPARE(column(tree, 1), (QStringList{"OK", "AUDIO LOST", "DOWN"}));
        QCOMPARE(column(tree, 0), nodes);
        QCOMPARE(tree->selectedNode(), tree->node(1));
        QCOMPARE(w.findChild<QLabel *>("lblElementMAC")->text(), loaded);
        QModelIndex lost = tree->node(1);
        QVERIFY2(lost.siblingAtColumn(1).data(Qt::ToolTipRole).toString().startsWith("AUDIO LOST since "), qPrintable(lost.siblingAtColumn(1).data(Qt::ToolTipRole).toString()));
        QVERIFY(lost.siblingAtColumn(1).data(Qt::ToolTipRole).toString().contains("OK audio frames stayed at"));
        QCOMPARE(lost.siblingAtColumn(0).data(Qt::ToolTipRole).toString(), lost.siblingAtColumn(1).data(Qt::ToolTipRole).toString());
        QVERIFY(tree->node(2).siblingAtColumn(1).data(Qt::ToolTipRole).toString().contains("no answer from 127.0.71.12"));
        // Three states, three tones.
        QSet<QRgb> tones;
        for (int i = 0; i < 3; ++i)
            tones.insert(tree->node(i).siblingAtColumn(1).data(Qt::BackgroundRole).value<QColor>().rgb());
        QCOMPARE(tones.size(), 3);

        QCOMPARE(summaryOf(w), QString("1 OK \u00b7 1 DOWN \u00b7 1 AUDIO LOST"));
        // The other labels of the status bar are still there and apart.
        QVERIFY(w.findChild<QLabel *>("lblStatusElement"));
        QVERIFY(w.findChild<QLabel *>("lblStatusAction"));

        // Newest first. The first judgements: one summary line at the end of their round, the
        // problems also on their own (the DOWN at its timeout, after the AUDIO LOST's answer).
        QListWidget *events = w.eventPane()->list();
        QCOMPARE(events->count(), 3);
        QVERIFY2(events->item(0)->text().endsWith("3 elements judged: 1 OK, 2 with problems"),
                 qPrintable(events->item(0)->text()));
        QVERIFY2(events->item(1)->text().contains("UNKNOWN -> DOWN"), qPrintable(events->item(1)->text()));
        QVERIFY(events->item(1)->text().contains("ISLAND"));
        QVERIFY(events->item(2)->text().contains("UNKNOWN -> AUDIO LOST"));

        // Paused: no rounds, the states stay, the summary says so.
        auto *pause = w.findChild<QToolButton *>("tbPauseMonitoring");
        pause->click();
        QVERIFY(w.fleetMonitor().isPaused());
        QVERIFY(summaryOf(w).startsWith("Paused: 1 OK"));
        QVERIFY(!waitRounds(w, 1, 2600));
        QCOMPARE(column(tree, 1), (QStringList{"OK", "AUDIO LOST", "DOWN"}));
        pause->click();
        QVERIFY(waitRounds(w, 1, 3000));
        QCOMPARE(summaryOf(w), QString("1 OK \u00b7 1 DOWN \u00b7 1 AUDIO LOST"));

        // A count clicked shows that state's elements alone; clicked again, all of them.
        auto *summary = w.findChild<QLabel *>("lblFleetSummary");
        auto *find = w.findChild<QLineEdit *>("txtFind");
        QCOMPARE(linkOf(w, "1 AUDIO LOST"), QString("state:audio-lost"));
        emit summary->linkActivated(linkOf(w, "1 AUDIO LOST"));
        QCOMPARE(find->text(), QString("state:audio-lost"));
        QCOMPARE(column(tree, 1), QStringList{"AUDIO LOST"});
        emit summary->linkActivated(linkOf(w, "1 DOWN"));
        QCOMPARE(column(tree, 1), QStringList{"DOWN"});
        emit summary->linkActivated(linkOf(w, "1 DOWN"));
        QCOMPARE(find->text(), QString());
        QCOMPARE(column(tree, 1), (QStringList{"OK", "AUDIO LOST", "DOWN"}));

        // The interval is a setting of its own.
        auto *interval = w.findChild<QSpinBox *>("spnMonitorInterval");
        interval->setValue(45);
        QCOMPARE(w.fleetMonitor().intervalSeconds(), 45);
        QCOMPARE(platform::getSetting(QString::fromLatin1(platform::kSettingMonitorInterval), {}), QString("45"));
        QCOMPARE(interval->minimum(), 2);
        QCOMPARE(interval->maximum(), 3600);
        QVERIFY(platform::saveSetting(QString::fromLatin1(platform::kSettingMonitorInterval), QStringLiteral("2")));
        Q_UNUSED(fleet);
    }

    void databaseChangesShowAtTheNextRound()
    {
        StationFixture fx(kStation, kSnmpPort, kDelayPort);
        QVERIFY(fx.isValid());
        const Fleet fleet = writeFleet(fx);
        mainwindow::MainWindow w{store::ElementDatabase(fx.iniPath())};
        fx.configure(w.station());
        w.Load_Config();
        mainwindow::ElementTree *tree = w.tree();
        tree->setCurrentIndex(tree->node(1));
        w.Load_Element(tree->node(1));
        // Followed through the reload, as the view's own selection is.
        const QPersistentModelIndex selected = tree->node(1);
        w.startMonitoring();
        QVERIFY(waitRounds(w, 1));

        // Another program (or the command-line probe) adds one, renames one and deletes one.
        QVERIFY(store::WriteToINI("2E8BF2004800", "name", "NEWCOMER", fx.iniPath()));
        QVERIFY(store::WriteToINI("2E8BF2004800", "snmpip", "127.0.71.20", fx.iniPath()));
        QVERIFY(store::WriteToINI(fleet.lostKey, "name", "VALLEY-2", fx.iniPath()));
        QVERIFY(store::DeleteIniSection(fleet.okKey, fx.iniPath()));
        QVERIFY(waitRounds(w, 1));

        QCOMPARE(tree->nodeCount(), 3);
        QVERIFY(tree->node(0).siblingAtColumn(0).data().toString().startsWith("VALLEY-2 ["));
        QVERIFY(tree->node(2).siblingAtColumn(0).data().toString().startsWith("NEWCOMER [2E:8B:F2:00:48:00]"));
        QCOMPARE(tree->selectedNode(), QModelIndex(selected)); // the same node, still chosen
        QCOMPARE(tree->selectedMac(), store::Decode_MAC(fleet.lostKey));
        QCOMPARE(w.findChild<QGroupBox *>("frmTreeView")->title(), QString("Select element: (3 items)"));
        // The new node can be loaded like any other.
        w.Load_Element(tree->node(2));
        QCOMPARE(w.findChild<QLabel *>("lblElementMAC")->text(), QString("2E:8B:F2:00:48:00"));
    }

    void saveWhileMonitoring()
    {
        platform::setIntervalDivisor(50); // the push's 6 s pauses, and the reply waits, shortened
        StationFixture fx(kStation, kSnmpPort, kDelayPort);
        QVERIFY(fx.isValid());
        const QString common = ",type=0,mask=255.0.0.0,gw=127.0.0.254,multi=239.1.2.3,sfn=0,llo=0";
        auto decoder = fx.simulator().addDevice(
            QStringLiteral("decoder@127.0.71.30,name=HILL,att=200,buf=10,sdl=37,sdt=43,sdm=0") + common);
        QVERIFY(decoder.device);
        const QString key = store::Encode_MAC(decoder.device->mac());
        IniFixture ini;
        ini.element(key, "hill", 2, "127.0.71.30").key("mask", "255.0.0.0").key("gw", "127.0.0.254");
        QVERIFY(ini.write(fx.iniPath()));

        mainwindow::MainWindow w{store::ElementDatabase(fx.iniPath())};
        fx.configure(w.station());
        w.Load_Config();
        w.tree()->setCurrentIndex(w.tree()->node(0));
        w.Load_Element(w.tree()->node(0));
        w.startMonitoring();
        QVERIFY(waitRounds(w, 2));
        const int roundsBefore = w.fleetMonitor().roundsCompleted();

        auto *atten = w.findChild<QScrollBar *>("scrlAtten");
        atten->triggerAction(QAbstractSlider::SliderPageStepSub);
        atten->triggerAction(QAbstractSlider::SliderPageStepSub);
        fx.boxes().queueAnswer(platform::MessageAnswer::Yes);
        w.findChild<QAction *>("tbSaveChanges")->trigger();
        QVERIFY2(fx.boxes().texts().contains("SUCCESS! 1 parameter changes applied."),
                 qPrintable(fx.boxes().texts().join(" | ")));
        QCOMPARE(decoder.device->valueText(1), QString("180"));
        QCOMPARE(store::ReadFromINI(key, "att", fx.iniPath(), {}), QString("180"));
        // The monitor went on meanwhile and still sees the element well.
        QVERIFY(waitRounds(w, 2));
        QVERIFY(w.fleetMonitor().roundsCompleted() >= roundsBefore + 2);
        QCOMPARE(w.tree()->node(0).siblingAtColumn(1).data().toString(), QString("OK"));
        platform::setIntervalDivisor(2);
    }

    void eventLogThatCannotBeWritten()
    {
        StationFixture fx(kStation, kSnmpPort, kDelayPort);
        QVERIFY(fx.isValid());
        writeFleet(fx);
        // The state folder is a file: no log can be made there.
        const QString blocked = QFileInfo(fx.iniPath()).dir().filePath("state-is-a-file");
        QVERIFY(writeTextFile(blocked, "x"));
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(blocked));
        mainwindow::MainWindow w{store::ElementDatabase(fx.iniPath())};
        qputenv("XDG_STATE_HOME", saved);
        fx.configure(w.station());
        w.Load_Config();
        w.startMonitoring();
        QVERIFY(waitRounds(w, 3));

        QVERIFY2(w.eventPane()->writeError().contains(blocked), qPrintable(w.eventPane()->writeError()));
        QVERIFY2(w.eventPane()->writeError().contains(QStringLiteral("\n%1 events not written").arg(w.eventLog().unwritten())),
                 qPrintable(w.eventPane()->writeError()));
        QCOMPARE(w.eventLog().unwritten(), quint64(3));
        QVERIFY(w.findChild<QLabel *>("lblStatusAction")->text().contains("could not be written"));
        QCOMPARE(fx.boxes().texts(), QStringList()); // no box popping up from the background
        // The monitor carries on, and the pane lists the events all the same.
        QCOMPARE(column(w.tree(), 1), (QStringList{"OK", "AUDIO LOST", "DOWN"}));
        QCOMPARE(w.eventPane()->list()->count(), 3);
    }
};

QTEST_MAIN(TestMainWindowFleet)
#include "tst_mainwindow_fleet.moc"
