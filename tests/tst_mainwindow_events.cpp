// The problems dock and the event pane: the dock lists the elements with a problem, worst first,
// whatever the event stream does; the pane filters by kind, keeps the operator's place and counts
// the lines that came above, shows a line's whole text, and a line of either leads to its element;
// a fleet's restart comes as one line naming every element, from real simulated devices, beside a
// forged flood. Addresses 127.0.140.x (window), 127.0.141.x-127.0.144.x (restarting fleet),
// 127.0.145.x (flood), SNMP port 16440, trap port 19172.
#include "inifixture.h"
#include "stationfixture.h"

#include "fleet/fleetmonitor.h"
#include "fleet/trapfeed.h"
#include "mainwindow/eventpane.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/problemsdock.h"
#include "mainwindow/problemsmodel.h"
#include "platform/settingsstore.h"
#include "platform/timing.h"
#include "store/elementrecord.h"
#include "store/operatorstate.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

namespace {

// The window's station address. It is also set on every simulated device in the restart test.
const char kStation[] = "127.0.140.1";
constexpr quint16 kSnmpPort = 16440;
// The port the window's trap receiver listens on and the simulator sends traps to.
constexpr quint16 kTrapPort = 19172;

// Elements A..F of the dock's table: MAC 2E:8B:F2:00:14:0N.
QString dockMac(QChar name)
{
    // 'A' gives 1 and 'F' gives 6, so dockMac('F') is 2E:8B:F2:00:14:06. A single digit after
    // "14:0" covers the names A to I.
    return QStringLiteral("2E:8B:F2:00:14:0%1").arg(name.unicode() - 'A' + 1);
}

// "A=DOWN@10,B=OK": each element's state, begun that many minutes ago (0 when left out).
QList<fleet::ElementHealth> healthRound(const QString &text, const QDateTime &now)
{
    // Parses one health round. "B=DOWN@5" gives element B in state DOWN with reason "reason of B",
    // begun 300 seconds before now.
    QList<fleet::ElementHealth> out;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.section(QLatin1Char('='), 0, 0);
        // section(..., 1) keeps everything after the first '=', and the state name then stops at
        // '@'.
        const QString value = part.section(QLatin1Char('='), 1);
        fleet::ElementHealth h;
        h.name = name;
        h.target.mac = dockMac(name.at(0));
        const auto state = fleet::healthFromName(value.section(QLatin1Char('@'), 0, 0));
        // A state name that healthFromName does not know aborts the whole run, so a typo in a data
        // row cannot pass as some other state.
        if (!state)
            qFatal("no state in %s", qPrintable(part));
        h.verdict = {*state, QStringLiteral("reason of %1").arg(name)};
        // Without '@' the minutes section is empty and toInt gives 0, so the state began now.
        h.since = now.addSecs(-60 * value.section(QLatin1Char('@'), 1).toInt());
        out.append(h);
    }
    return out;
}

// The dock's rows: "A DOWN" each.
QStringList dockRows(const mainwindow::ProblemsModel &model)
{
    QStringList rows;
    // The element column reads "A [2E:8B:F2:00:14:01]". Only its first word is kept and joined
    // with the state text, giving "A DOWN".
    for (int i = 0; i < model.rowCount(); ++i)
        rows << model.index(i, mainwindow::ProblemsModel::ElementColumn).data().toString().section(QLatin1Char(' '), 0, 0)
                    + QLatin1Char(' ') + model.index(i, mainwindow::ProblemsModel::StateColumn).data().toString();
    return rows;
}

fleet::Event makeEvent(const QString &kind, const QString &text, const QString &mac = {})
{
    fleet::Event e;
    e.time = QDateTime::currentDateTimeUtc();
    e.kind = kind;
    // With no MAC the event is the station's own. With a MAC it is credited to "ELEMENT", and the
    // MAC links it to an element.
    e.element = mac.isEmpty() ? QStringLiteral("Station") : QStringLiteral("ELEMENT");
    e.mac = mac;
    e.text = text;
    return e;
}

QStringList shownLines(QListWidget *list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        if (!list->item(i)->isHidden())
            lines << list->item(i)->text().section(QStringLiteral(": "), -1);
    return lines;
}

// Waits for `rounds` more rounds of the window's monitor.
bool waitRounds(mainwindow::MainWindow &w, int rounds, int timeoutMs = 15000)
{
    // The spy is created at the call, so only rounds that finish afterwards count. Each wait takes
    // the time that is left, and false means the rounds did not all arrive within timeoutMs.
    QSignalSpy spy(&w.fleetMonitor(), &fleet::FleetMonitor::roundFinished);
    QElapsedTimer t;
    t.start();
    while (spy.size() < rounds && t.elapsed() < timeoutMs)
        spy.wait(int(timeoutMs - t.elapsed()));
    return spy.size() >= rounds;
}

} // namespace

class TestMainWindowEvents : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Set once for the whole run, before any window or monitor exists.
        platform::setIntervalDivisor(2);
        QVERIFY(platform::saveSetting(QString::fromLatin1(platform::kSettingMonitorInterval), QStringLiteral("2")));
        // The state directory points at m_state, a temporary directory held for the life of the
        // test object.
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    }
    void cleanupTestCase() { platform::setIntervalDivisor(1); }
    // Each test starts with no event log at the default path, so lines from an earlier test cannot
    // appear in a pane.
    void init() { QFile::remove(fleet::EventLog::defaultPath()); }

    // Each row is a list of successive health rounds. The worst state comes first: WRONG DEVICE,
    // DOWN, AUDIO LOST, SYNC, then ERRORS. OK and UNKNOWN are not problems and are not listed.
    void dockOrder_data()
    {
        QTest::addColumn<QStringList>("rounds");
        QTest::addColumn<QString>("acknowledged"); // elements with an acknowledgement, "M" for maintenance: "A,Mb"
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all OK") << QStringList{"A=OK,B=OK"} << "" << QStringList{};
        QTest::newRow("worst first")
            << QStringList{"A=ERRORS,B=DOWN,C=OK,D=AUDIO LOST,E=WRONG DEVICE,F=SYNC"} << ""
            << QStringList{"E WRONG DEVICE", "B DOWN", "D AUDIO LOST", "F SYNC", "A ERRORS"};
        // Not judged yet, or no comparison yet: no problem to act on.
        QTest::newRow("UNKNOWN is none") << QStringList{"A=UNKNOWN,B=SYNC"} << "" << QStringList{"B SYNC"};
        // The second round decides the result: A is OK and C is UNKNOWN, so only B remains.
        QTest::newRow("recovered leaves")
            << QStringList{"A=DOWN,B=DOWN,C=ERRORS", "A=OK,B=DOWN,C=UNKNOWN"} << "" << QStringList{"B DOWN"};
        QTest::newRow("worse state moves up")
            << QStringList{"A=ERRORS,B=DOWN", "A=WRONG DEVICE,B=DOWN"} << "" << QStringList{"A WRONG DEVICE", "B DOWN"};
        // Within DOWN the newest start comes first: B began 5 minutes ago, A 30 and C 60.
        QTest::newRow("newest first within a state")
            << QStringList{"A=DOWN@30,B=DOWN@5,C=DOWN@60"} << "" << QStringList{"B DOWN", "A DOWN", "C DOWN"};
        // A is acknowledged, so although it is newer than B it drops below B, yet it stays above
        // the ERRORS row.
        QTest::newRow("seen to after the others of its state")
            << QStringList{"A=DOWN@5,B=DOWN@30,C=ERRORS"} << "A" << QStringList{"B DOWN", "A DOWN", "C ERRORS"};
        // Maintenance ("MA") moves an element down in the same way as an acknowledgement.
        QTest::newRow("maintenance too") << QStringList{"A=DOWN@5,B=DOWN@30"} << "MA" << QStringList{"B DOWN", "A DOWN"};
        QTest::newRow("seen to stays below a worse state")
            << QStringList{"A=ERRORS,B=DOWN"} << "B" << QStringList{"B DOWN", "A ERRORS"};
        // A is missing from the second round, so it leaves the dock.
        QTest::newRow("element gone from the fleet") << QStringList{"A=DOWN,B=DOWN", "B=DOWN"} << "" << QStringList{"B DOWN"};
    }

    void dockOrder()
    {
        QFETCH(QStringList, rounds);
        QFETCH(QString, acknowledged);
        QFETCH(QStringList, expected);
        mainwindow::ProblemsDock dock;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store::OperatorState state;
        // "A" acknowledges A as alice with a note. "MA" puts A under maintenance as bob, with no
        // end and a two-line note.
        for (const QString &name : acknowledged.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (name.startsWith(QLatin1Char('M')))
                state.setMaintenance({dockMac(name.at(1)), QStringLiteral("bob"), now, std::nullopt, QStringLiteral("mast\nwork")});
            else
                state.acknowledge({dockMac(name.at(0)), QStringLiteral("alice"), now, QStringLiteral("crew on the way")});
        }
        // The operator marks are given before any health, so they shape the order from the first
        // round on.
        dock.showOperatorState(state);
        for (const QString &text : rounds)
            dock.showHealth(healthRound(text, now));
        const mainwindow::ProblemsModel &model = *dock.model();
        QCOMPARE(dockRows(model), expected);
        // The title reads "Problems: none" when nothing is listed, and otherwise shows the count,
        // for example "Problems (5)" in the worst-first row.
        QCOMPARE(dock.windowTitle(),
                 expected.isEmpty() ? QStringLiteral("Problems: none") : QStringLiteral("Problems (%1)").arg(expected.size()));
        for (int i = 0; i < model.rowCount(); ++i) {
            const QString name = expected[i].left(1);
            QCOMPARE(model.index(i, 0).data(mainwindow::ProblemsModel::MacRole).toString(), dockMac(name.at(0)));
            QCOMPARE(model.index(i, mainwindow::ProblemsModel::ReasonColumn).data().toString(), "reason of " + name);
            QCOMPARE(model.index(i, mainwindow::ProblemsModel::ElementColumn).data().toString(),
                     QStringLiteral("%1 [%2]").arg(name, dockMac(name.at(0))));
            // An acknowledgement shows who made it, the local time as HH:mm:ss, and the note.
            // Maintenance with no end reads "until cleared", and the note's line break is shown as
            // the two characters \n.
            const QString seen = model.index(i, mainwindow::ProblemsModel::AcknowledgedColumn).data().toString();
            if (acknowledged.split(',').contains(name))
                QCOMPARE(seen, QStringLiteral("Acknowledged by alice at %1: crew on the way")
                                   .arg(now.toLocalTime().toString(QStringLiteral("HH:mm:ss"))));
            else if (acknowledged.split(',').contains("M" + name))
                QCOMPARE(seen, QStringLiteral("Maintenance until cleared (bob): mast\\nwork")); // the note on one line
            else
                QCOMPARE(seen, QString());
        }
    }

    // The highlighted element stays highlighted while rows come and go around it.
    void dockKeepsHighlight()
    {
        // The first round orders the rows as A DOWN, C SYNC, B ERRORS, so row 1 is C.
        mainwindow::ProblemsDock dock;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        dock.showHealth(healthRound("A=DOWN,B=ERRORS,C=SYNC", now));
        dock.view()->setCurrentIndex(dock.model()->index(1, 0));
        QCOMPARE(dock.view()->currentIndex().data(mainwindow::ProblemsModel::MacRole).toString(), dockMac('C'));
        // In the second round D (WRONG DEVICE) comes first, and E (DOWN for one minute) follows A
        // (DOWN since now). The order is D, A, E, C, B, so C moves to row 3 and stays current.
        dock.showHealth(healthRound("A=DOWN,B=ERRORS,C=SYNC,D=WRONG DEVICE,E=DOWN@1", now));
        QCOMPARE(dock.view()->currentIndex().data(mainwindow::ProblemsModel::MacRole).toString(), dockMac('C'));
        QCOMPARE(dock.view()->currentIndex().row(), 3);
    }

    // The pane's filter buttons, by the kinds the log has.
    void filterByKind_data()
    {
        // The trap button hides "trap". The operator button hides the "acknowledgement" kind. The
        // station button hides log, database and trap-port lines, and the state button hides state
        // and summary. The expected lists run newest first, as the pane shows them.
        QTest::addColumn<QStringList>("hidden"); // buttons switched off
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"ack", "trap port", "database", "log", "trap", "summary", "state"};
        QTest::newRow("all") << QStringList{} << all;
        QTest::newRow("no traps") << QStringList{"tbShowTrapEvents"} << QStringList{"ack", "trap port", "database", "log", "summary", "state"};
        QTest::newRow("states only") << QStringList{"tbShowTrapEvents", "tbShowOperatorEvents", "tbShowStationEvents"}
                                     << QStringList{"summary", "state"};
        QTest::newRow("station only") << QStringList{"tbShowTrapEvents", "tbShowOperatorEvents", "tbShowStateEvents"}
                                      << QStringList{"trap port", "database", "log"};
        QTest::newRow("operator only") << QStringList{"tbShowTrapEvents", "tbShowStationEvents", "tbShowStateEvents"}
                                       << QStringList{"ack"};
        QTest::newRow("nothing") << QStringList{"tbShowTrapEvents", "tbShowStationEvents", "tbShowStateEvents", "tbShowOperatorEvents"}
                                 << QStringList{};
    }

    void filterByKind()
    {
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        // The log's file is in a directory removed with the test, and the pane follows this log.
        fleet::EventLog log(dir.filePath("events.jsonl"));
        mainwindow::EventPane pane(log);
        // Half before the filter is set, half after: both obey it.
        log.append(makeEvent(fleet::Event::kKindState, "state"));
        log.append(makeEvent(fleet::Event::kKindSummary, "summary"));
        log.append(makeEvent(fleet::kEventKindTrap, "trap"));
        // Clicking a filter button switches that kind of line off.
        for (const QString &name : hidden)
            pane.findChild<QToolButton *>(name)->click();
        log.append(makeEvent(fleet::Event::kKindLog, "log"));
        log.append(makeEvent(fleet::Event::kKindDatabase, "database"));
        log.append(makeEvent(fleet::kEventKindTrapReceiver, "trap port"));
        log.append(makeEvent("acknowledgement", "ack"));
        QCOMPARE(shownLines(pane.list()), expected);
        // Switched on again, everything is back.
        for (const QString &name : hidden)
            pane.findChild<QToolButton *>(name)->click();
        // All seven lines show again once the buttons are clicked back on.
        QCOMPARE(shownLines(pane.list()).size(), 7);
    }

    // Lines that come while the operator reads further down leave the view where it is and are counted.
    void newLinesMark_data()
    {
        // Row 0 holds the newest line. With 100 old lines, scrolling row 40 to the top shows "old
        // 59".
        QTest::addColumn<int>("scrolledTo"); // first line in view; 0: the newest
        QTest::addColumn<QStringList>("kinds"); // of the lines that come then
        QTest::addColumn<bool>("trapsHidden");
        QTest::addColumn<int>("unseen");
        QTest::newRow("at the newest") << 0 << QStringList{"state", "state", "state"} << false << 0;
        QTest::newRow("reading below") << 40 << QStringList{"state", "state", "state"} << false << 3;
        // Four lines arrive, but the two traps are hidden, so only the two state lines are
        // counted.
        QTest::newRow("hidden lines do not count") << 40 << QStringList{"state", "trap", "state", "trap"} << true << 2;
        // All 120 new lines are counted.
        QTest::newRow("many") << 40 << QStringList(120, "state") << false << 120;
    }

    void newLinesMark()
    {
        QFETCH(int, scrolledTo);
        QFETCH(QStringList, kinds);
        QFETCH(bool, trapsHidden);
        QFETCH(int, unseen);
        QTemporaryDir dir;
        fleet::EventLog log(dir.filePath("events.jsonl"));
        mainwindow::EventPane pane(log);
        // The pane is given a fixed size and shown on screen, so the view has a top line that
        // itemAt(1, 1) can read.
        pane.resize(700, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        for (int i = 0; i < 100; ++i)
            log.append(makeEvent(fleet::Event::kKindState, QStringLiteral("old %1").arg(i)));
        // Traps are hidden before scrolling, so hidden lines never take up a row in view.
        if (trapsHidden)
            pane.findChild<QToolButton *>("tbShowTrapEvents")->click();
        QListWidget *list = pane.list();
        list->scrollToItem(list->item(scrolledTo), QAbstractItemView::PositionAtTop);
        QCoreApplication::processEvents();
        const QString topBefore = list->itemAt(1, 1)->text();
        // Rows run newest first, so row k holds "old" 99 - k; row 40, for example, holds "old 59".
        QCOMPARE(topBefore.section(": ", -1), QStringLiteral("old %1").arg(99 - scrolledTo));

        for (const QString &kind : kinds)
            log.append(makeEvent(kind, "new"));
        // Hidden lines are still items in the list, so the count includes every appended line.
        QTRY_COMPARE(list->count(), 100 + int(kinds.size())); // the batch is in
        QCoreApplication::processEvents();
        auto *mark = pane.findChild<QToolButton *>("tbNewEvents");
        QCOMPARE(pane.unseen(), unseen);
        QCOMPARE(mark->isVisible(), unseen > 0);
        // When the view is at the newest line it follows new lines: the top line is now a new one
        // and no mark shows.
        if (unseen == 0) {
            QCOMPARE(list->itemAt(1, 1)->text().section(": ", -1), QStringLiteral("new"));
            return;
        }
        // Otherwise the mark reads "N new" and the top line is still the one the operator was
        // reading. Clicking the mark moves to the newest line, hides the mark and resets the
        // count.
        QCOMPARE(mark->text(), QStringLiteral("%1 new").arg(unseen));
        QCOMPARE(list->itemAt(1, 1)->text(), topBefore);
        mark->click();
        QCoreApplication::processEvents();
        QCOMPARE(list->itemAt(1, 1)->text().section(": ", -1), QStringLiteral("new"));
        QVERIFY(!mark->isVisible());
        QCOMPARE(pane.unseen(), 0);
    }

    // Double-click or Enter on a line of the dock or the pane highlights and loads its element,
    // also one the find box hides; a line about no element does nothing.
    void activationSelects_data()
    {
        QTest::addColumn<QString>("where"); // "dock" or "pane"
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QString>("find"); // typed in the find box first
        QTest::addColumn<bool>("aboutElement");
        QTest::newRow("dock, double-click") << "dock" << false << "" << true;
        QTest::newRow("dock, Enter") << "dock" << true << "" << true;
        QTest::newRow("dock, hidden by the find box") << "dock" << false << "hill" << true;
        QTest::newRow("pane, double-click") << "pane" << false << "" << true;
        QTest::newRow("pane, Enter") << "pane" << true << "" << true;
        QTest::newRow("pane, hidden by the find box") << "pane" << true << "hill" << true;
        QTest::newRow("pane, a line about no element") << "pane" << false << "" << false;
    }

    void activationSelects()
    {
        QFETCH(QString, where);
        QFETCH(bool, byKey);
        QFETCH(QString, find);
        QFETCH(bool, aboutElement);
        StationFixture fx(kStation, kSnmpPort, 0);
        QVERIFY(fx.isValid());
        // Two elements, hill and valley, with keys 0x1401 and 0x1402. Valley is the element that
        // every row activates.
        const QString hill = fixtureElementKey(0x1401), valley = fixtureElementKey(0x1402);
        QVERIFY(IniFixture().element(hill, "hill", 2, "127.0.140.11").element(valley, "valley", 2, "127.0.140.12").write(fx.iniPath()));
        mainwindow::MainWindow w{store::ElementDatabase(fx.iniPath())};
        fx.configure(w.station());
        w.resize(1280, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Load_Config();
        const QString valleyMac = store::Decode_MAC(valley);
        // Typing "hill" in the find box leaves only hill in the tree, so valley is hidden.
        w.findChild<QLineEdit *>("txtFind")->setText(find);

        QAbstractItemView *view = nullptr;
        QModelIndex index;
        if (where == "dock") {
            fleet::ElementHealth h;
            h.name = "VALLEY";
            h.target.mac = valleyMac;
            h.verdict = {fleet::Health::Down, "no answer"};
            h.since = QDateTime::currentDateTimeUtc();
            // The dock is given a single DOWN health for valley, so valley is row 0.
            w.problemsDock()->showHealth({h});
            view = w.problemsDock()->view();
            index = view->model()->index(0, 0);
        } else {
            // The newest line, at row 0, is a trap that names valley's MAC or no element at all.
            w.eventLog().append(makeEvent(fleet::kEventKindTrap, "coldStart", aboutElement ? valleyMac : QString()));
            QListWidget *list = w.eventPane()->list();
            view = list;
            index = list->model()->index(0, 0);
        }
        QVERIFY(index.isValid());
        view->setFocus();
        view->setCurrentIndex(index);
        if (byKey) {
            QTest::keyClick(view, Qt::Key_Return);
        } else {
            // A single click comes before the double-click, as it would from a mouse.
            const QPoint at = view->visualRect(index).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        }
        // A line about no element selects nothing in the tree and sets no current element.
        if (!aboutElement) {
            QVERIFY(!w.tree()->selectedNode().isValid());
            QVERIFY(!w.station().currentElement());
            return;
        }
        // Valley is highlighted in the tree and loaded as the station's current element.
        QCOMPARE(w.tree()->selectedMac(), valleyMac);
        QVERIFY(w.station().currentElement());
        QCOMPARE(w.station().currentElement()->mac, valleyMac);
        // The find box ends up empty; in the "hill" rows this means it was cleared so that valley
        // could show.
        QCOMPARE(w.findChild<QLineEdit *>("txtFind")->text(), QString()); // cleared only when it hid the element
    }

    // The dock in the running window: fed by the monitor's rounds, still listing its problems
    // after more events than the pane keeps; its View menu toggle.
    void dockInTheWindow()
    {
        // Two simulated devices run: HILL answers normally, and VALLEY is added with audiostop=1.
        // The database's third element, island at .22, has no device behind it, so it gets no
        // answer.
        StationFixture fx(kStation, kSnmpPort, 0);
        QVERIFY(fx.isValid());
        devsim::Simulator &sim = fx.simulator();
        const auto ok = sim.addDevice(QStringLiteral("decoder@127.0.140.20,name=HILL"));
        const auto lost = sim.addDevice(QStringLiteral("decoder@127.0.140.21,name=VALLEY,audiostop=1"));
        QVERIFY2(ok.device && lost.device, qPrintable(ok.error + lost.error));
        const QString absent = fixtureElementKey(0x14FF);
        QVERIFY(IniFixture()
                    .element(store::Encode_MAC(ok.device->mac()), "hill", 2, "127.0.140.20")
                    .element(store::Encode_MAC(lost.device->mac()), "valley", 2, "127.0.140.21")
                    .element(absent, "island", 2, "127.0.140.22")
                    .write(fx.iniPath()));
        // The operator-state file as a shell left it before the station started.
        const QString valleyMac = lost.device->mac();
        const QString marksPath = store::operatorStatePath(fx.iniPath());
        // The acknowledgement is written through editOperatorState before the window exists, so
        // the window has to read it when it starts.
        QVERIFY(store::editOperatorState(marksPath, [&](store::OperatorState &state) {
            state.acknowledge({valleyMac, "ana", QDateTime::currentDateTimeUtc(), "crew on the way"});
            return true;
        }).ok);
        mainwindow::MainWindow w{store::ElementDatabase(fx.iniPath())};
        fx.configure(w.station());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.problemsDock()->isVisible());
        w.Load_Config();
        w.startMonitoring();
        // Three rounds give every element time to be judged before the dock is read.
        QVERIFY(waitRounds(w, 3));
        const mainwindow::ProblemsModel &model = *w.problemsDock()->model();
        // Island, DOWN, comes above valley's AUDIO LOST. Hill is OK and is not listed.
        QCOMPARE(dockRows(model), (QStringList{"ISLAND DOWN", "VALLEY AUDIO LOST"}));
        QVERIFY(model.index(0, mainwindow::ProblemsModel::ReasonColumn).data().toString().contains("no answer from 127.0.140.22"));
        // The station's reading of the operator's marks, at start and when the file changes.
        const auto seenTo = [&model](int row) {
            return model.index(row, mainwindow::ProblemsModel::AcknowledgedColumn).data().toString();
        };
        QCOMPARE(seenTo(0), QString());
        QVERIFY2(seenTo(1).startsWith("Acknowledged by ana at ") && seenTo(1).endsWith(": crew on the way"),
                 qPrintable(seenTo(1)));
        const QString islandMac = store::Decode_MAC(absent);
        // A maintenance mark ending in an hour is added for island while the window runs, and it
        // must appear within 5 seconds.
        QVERIFY(store::editOperatorState(marksPath, [&](store::OperatorState &state) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            state.setMaintenance({islandMac, "ana", now, now.addSecs(3600), "mast work"});
            return true;
        }).ok);
        QTRY_VERIFY_WITH_TIMEOUT(seenTo(0).startsWith("Maintenance until "), 5000);
        // With an end time, the text reads "Maintenance until" followed by the end instead of
        // "until cleared", then who set it and the note.
        QVERIFY2(seenTo(0).endsWith("(ana): mast work"), qPrintable(seenTo(0)));

        // More events than the pane keeps: its lines of the problems are gone, the dock's are not.
        for (int i = 0; i < fleet::EventLog::kRecentLimit + 10; ++i)
            w.eventLog().append(makeEvent(fleet::kEventKindTrap, "noise"));
        // After kRecentLimit + 10 trap lines, none of the lines still in the pane is about a DOWN
        // problem.
        QListWidget *lines = w.eventPane()->list();
        for (int i = 0; i < lines->count(); ++i)
            QVERIFY(!lines->item(i)->text().contains("DOWN"));
        // After another round the dock still lists both problems, because it is fed by health
        // rounds and not by the pane's lines.
        QVERIFY(waitRounds(w, 1));
        QCOMPARE(dockRows(model), (QStringList{"ISLAND DOWN", "VALLEY AUDIO LOST"}));
        QCOMPARE(w.problemsDock()->windowTitle(), QStringLiteral("Problems (2)"));

        // Closed and brought back from the View menu.
        QAction *toggle = w.findChild<QAction *>("actShowProblems");
        QVERIFY(toggle);
        QVERIFY(w.menuBar()->findChild<QMenu *>("mnuView")->actions().contains(toggle));
        // The View menu's action hides the dock, and triggering it again shows the dock.
        toggle->trigger();
        QVERIFY(!w.problemsDock()->isVisible());
        toggle->trigger();
        QVERIFY(w.problemsDock()->isVisible());
    }

    // A site's power comes back: 965 simulated devices send their coldStart at once, beside a
    // forged flood from 200 addresses the database does not know. One line names them all.
    void restartBurstFromSimulator()
    {
        StationFixture fx(kStation, kSnmpPort, 0);
        QVERIFY(fx.isValid());
        // Called before more than a thousand simulated devices are added.
        devsim::raiseFileLimit();
        devsim::Simulator &sim = fx.simulator();
        sim.setTrapPort(kTrapPort);
        const int kFleet = 965, kForgers = 200;
        IniFixture ini;
        QList<devsim::Device *> fleetDevices, forgers;
        QStringList names;
        for (int i = 0; i < kFleet + kForgers; ++i) {
            const bool known = i < kFleet;
            const QString address = known ? QStringLiteral("127.0.%1.%2").arg(141 + i / 250).arg(1 + i % 250)
                                           : QStringLiteral("127.0.145.%1").arg(1 + i - kFleet);
            const auto added = sim.addDevice(QStringLiteral("decoder@%1,name=UNIT").arg(address));
            QVERIFY2(added.device, qPrintable(added.error));
            // Every device is given the station's address, and an empty result means the value was
            // accepted.
            QVERIFY(added.device->setValue(39, QString::fromLatin1(kStation)).isEmpty());
            if (!known) {
                forgers << added.device;
                continue;
            }
            fleetDevices << added.device;
            names << QStringLiteral("SITE-%1").arg(i);
            // Only the known devices go into the database, named SITE-0 to SITE-964.
            ini.element(store::Encode_MAC(added.device->mac()), names.last(), 2, address);
        }
        QVERIFY(ini.write(fx.iniPath()));
        mainwindow::MainWindow w{store::ElementDatabase(fx.iniPath())};
        fx.configure(w.station());
        w.Load_Config();
        // Traps are received on kTrapPort, the port the simulator sends to.
        w.startTraps(kTrapPort);
        QVERIFY2(w.trapReceiver().isListening(), qPrintable(w.trapReceiver().failure()));

        QElapsedTimer took;
        took.start();
        // Paced in small batches, as the socket's buffer would drop a burst faster than its reader.
        for (int i = 0; i < kFleet; ++i) {
            // Each known device's coldStart is followed by two forged ones. (i * 2 + f) % 200
            // cycles through the 200 forgers, so each sends 9 or 10 of the 1930 forged traps.
            fleetDevices[i]->sendTrap(devsim::ColdStart, 0);
            for (int f = 0; f < 2; ++f)
                forgers[(i * 2 + f) % kForgers]->sendTrap(devsim::ColdStart, 0);
            // There is a 5 ms pause after every 20 known devices.
            if (i % 20 == 19)
                QTest::qWait(5);
        }
        // 965 known plus 1930 forged traps make 2895, and the receiver must count them all within
        // 10 seconds.
        const quint64 sent = quint64(kFleet) * 3;
        QTRY_COMPARE_WITH_TIMEOUT(w.trapReceiver().counters().traps, sent, 10000);

        QListWidget *list = w.eventPane()->list();
        QListWidgetItem *burst = nullptr;
        // The lambda returns the first line containing " restarted: ", and it is waited for up to
        // kRestartQuietMs plus 3000 ms.
        QTRY_VERIFY_WITH_TIMEOUT((burst = [&]() -> QListWidgetItem * {
                                      for (int i = 0; i < w.eventPane()->list()->count(); ++i)
                                          if (list->item(i)->text().contains(" restarted: "))
                                              return list->item(i);
                                      return nullptr;
                                  }()) != nullptr,
                                 fleet::TrapFeed::kRestartQuietMs + 3000);
        // Every name, in the order of their numbers (as written, SITE-0 ... SITE-964).
        QVERIFY2(burst->text().endsWith("965 elements restarted: " + names.join(", ")), qPrintable(burst->text().left(200)));
        // Chosen, its detail shows every element with its MAC and address.
        list->setCurrentItem(burst);
        const QString detail = w.eventPane()->findChild<QPlainTextEdit *>("txtEventDetail")->toPlainText();
        // Each element appears as "name [MAC] from address", followed by a line break, or ending
        // the detail when it is the last one.
        for (int i = 0; i < kFleet; ++i)
            QVERIFY2(detail.contains(QStringLiteral("%1 [%2] from %3\n").arg(names[i], fleetDevices[i]->mac(), fleetDevices[i]->address()))
                         || detail.endsWith(QStringLiteral("%1 [%2] from %3").arg(names[i], fleetDevices[i]->mac(), fleetDevices[i]->address())),
                     qPrintable(names[i]));
        // The forged flood stayed under the caps: lines of its own at the common rate, and the rest
        // summed up in "not listed" lines.
        const qint64 seconds = took.elapsed() / 1000 + 1;
        int forged = 0, summaries = 0;
        for (int i = 0; i < list->count(); ++i) {
            const QString text = list->item(i)->text();
            const bool flood = text.contains("unknown sender") || text.contains("other senders");
            const bool summary = text.contains(" more traps not listed ");
            forged += flood && !summary;
            summaries += summary;
        }
        // Elapsed seconds are rounded up, so 2500 ms gives 3. Separate forged lines may number at
        // most kAllBurst plus kAllPerSecond for each second. The rest must appear in at least one
        // "not listed" summary line, with at most kSummarySenders + 1 such lines per second, plus
        // one second's margin.
        QVERIFY2(forged <= fleet::TrapFeed::kAllBurst + fleet::TrapFeed::kAllPerSecond * seconds, qPrintable(QString::number(forged)));
        QVERIFY(summaries > 0);
        QVERIFY2(summaries <= (fleet::TrapFeed::kSummarySenders + 1) * (seconds + 1), qPrintable(QString::number(summaries)));
    }

private:
    // Temporary state directory named in XDG_STATE_HOME for the whole run, and removed when the
    // test object goes.
    QTemporaryDir m_state;
};

QTEST_MAIN(TestMainWindowEvents)
#include "tst_mainwindow_events.moc"
