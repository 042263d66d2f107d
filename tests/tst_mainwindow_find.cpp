// Finding elements in the main window: the find box and its count, Ctrl+F and Esc, the header's
// sorts, F8 to the next problem, and the loaded element that stays the one the commands act on
// while the box hides it. States are handed to the tree as the monitor would; nothing is polled.
#include "inifixture.h"
#include "messageboxrecorder.h"

#include "fleet/fleetmonitor.h"
#include "mainwindow/mainwindow.h"
#include "store/elementrecord.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// In file order: HILLTOP DOWN, STUDIO OK, VALLEY AUDIO LOST, COAST not judged yet.
const int kHilltop = 1, kStudio = 2, kValley = 3, kCoast = 4;

fleet::ElementHealth judged(int element, fleet::Health state)
{
    fleet::ElementHealth health;
    health.target.mac = store::Decode_MAC(fixtureElementKey(element));
    health.verdict.state = state;
    health.since = QDateTime::currentDateTimeUtc();
    return health;
}

// The names the tree shows, top to bottom ("HILLTOP STUDIO").
QString shownNames(mainwindow::MainWindow &w)
{
    QStringList names;
    for (int row = 0; row < w.tree()->nodeCount(); ++row)
        names.append(w.tree()->node(row).data().toString().section(QLatin1Char(' '), 0, 0));
    return names.join(QLatin1Char(' '));
}

QString text(mainwindow::MainWindow &w, const char *label)
{
    return w.findChild<QLabel *>(QString::fromLatin1(label))->text();
}

} // namespace

class TestMainWindowFind : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void findBoxFilters_data();
    void findBoxFilters();
    void loadedElementStaysTheOneActedOn();
    void headerSorts_data();
    void headerSorts();
    void nextProblem();

private:
    std::unique_ptr<mainwindow::MainWindow> open();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
};

void TestMainWindowFind::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = m_dir->filePath("nms.ini");
    QVERIFY(IniFixture()
                .element(fixtureElementKey(kHilltop), "hilltop", 2, "127.0.93.21")
                .element(fixtureElementKey(kStudio), "studio", 1, "127.0.93.11")
                .element(fixtureElementKey(kValley), "valley", 2, "127.0.93.9")
                .element(fixtureElementKey(kCoast), "coast", 2, "127.0.93.10")
                .write(m_db));
}

std::unique_ptr<mainwindow::MainWindow> TestMainWindowFind::open()
{
    auto w = std::make_unique<mainwindow::MainWindow>(store::ElementDatabase(m_db));
    w->Load_Config();
    w->tree()->showHealth({judged(kHilltop, fleet::Health::Down), judged(kStudio, fleet::Health::Ok),
                           judged(kValley, fleet::Health::AudioLost)});
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        return nullptr;
    return w;
}

void TestMainWindowFind::findBoxFilters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("count");
    QTest::newRow("nothing typed") << "" << "HILLTOP STUDIO VALLEY COAST" << "4";
    QTest::newRow("part of a name") << "hill" << "HILLTOP" << "1 of 4";
    QTest::newRow("a state") << "down" << "HILLTOP" << "1 of 4";
    QTest::newRow("MAC without separators")
        << fixtureElementKey(kValley).toLower() << "VALLEY" << "1 of 4";
    QTest::newRow("MAC with colons") << store::Decode_MAC(fixtureElementKey(kCoast)) << "COAST" << "1 of 4";
    QTest::newRow("start of addresses") << "127.0.93.1" << "STUDIO COAST" << "2 of 4";
    QTest::newRow("two words, both needed") << "valley lost" << "VALLEY" << "1 of 4";
    QTest::newRow("no match") << "nowhere" << "" << "0 of 4";
}

void TestMainWindowFind::findBoxFilters()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, count);
    auto w = open();
    QVERIFY(w);
    QCOMPARE(text(*w, "lblFindCount"), QStringLiteral("4"));
    // Ctrl+F from anywhere in the window reaches the box.
    w->tree()->setFocus();
    QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier);
    auto *find = w->findChild<QLineEdit *>("txtFind");
    QVERIFY(find->hasFocus());
    QTest::keyClicks(find, typed);
    QCOMPARE(shownNames(*w), shown);
    QCOMPARE(text(*w, "lblFindCount"), count);
    // A state that changes takes its element in or out of a filter on states.
    w->tree()->showHealth({judged(kStudio, fleet::Health::Down)});
    if (typed == "down") {
        QCOMPARE(shownNames(*w), QStringLiteral("HILLTOP STUDIO"));
        QCOMPARE(text(*w, "lblFindCount"), QStringLiteral("2 of 4"));
    }
    // Esc in the box gives every element back.
    QTest::keyClick(find, Qt::Key_Escape);
    QCOMPARE(find->text(), QString());
    QCOMPARE(shownNames(*w), QStringLiteral("HILLTOP STUDIO VALLEY COAST"));
    QCOMPARE(text(*w, "lblFindCount"), QStringLiteral("4"));
}

void TestMainWindowFind::loadedElementStaysTheOneActedOn()
{
    MessageBoxRecorder boxes;
    auto w = open();
    QVERIFY(w);
    const QString studio = store::Decode_MAC(fixtureElementKey(kStudio));
    QTest::mouseClick(w->tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      w->tree()->visualRect(w->tree()->nodeOf(studio)).center());
    QCOMPARE(w->findChild<QLabel *>("lblElementMAC")->text(), studio);

    // Hidden by the box: still loaded, and Delete asks about it, not about a shown neighbour.
    auto *find = w->findChild<QLineEdit *>("txtFind");
    find->setText("hilltop");
    QVERIFY2(!w->tree()->selectedNode().isValid(), qPrintable(w->tree()->selectedMac()));
    QCOMPARE(w->findChild<QLabel *>("lblElementMAC")->text(), studio);
    w->findChild<QAction *>("tbDeleteDevice")->trigger(); // answered No
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.contains("STUDIO"), qPrintable(boxes.last().text));
    QVERIFY(store::CheckIfIniSectionExists(fixtureElementKey(kStudio), m_db));

    // Shown again: highlighted again, through a sort as well.
    find->clear();
    QCOMPARE(w->tree()->selectedMac(), studio);
    w->tree()->sortByColumn(mainwindow::ElementModel::AddressColumn, Qt::DescendingOrder);
    QCOMPARE(w->tree()->selectedMac(), studio);
    QCOMPARE(w->tree()->selectedNode().row(), 1); // .21, then .11
}

void TestMainWindowFind::headerSorts_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("shown");
    QTest::newRow("file order") << 0 << 0 << "HILLTOP STUDIO VALLEY COAST";
    QTest::newRow("name") << int(mainwindow::ElementModel::NameColumn) << 1 << "COAST HILLTOP STUDIO VALLEY";
    QTest::newRow("name, descending") << int(mainwindow::ElementModel::NameColumn) << 2 << "VALLEY STUDIO HILLTOP COAST";
    QTest::newRow("name, third click: file order") << int(mainwindow::ElementModel::NameColumn) << 3
                                                  << "HILLTOP STUDIO VALLEY COAST";
    // Worst first; not judged yet last.
    QTest::newRow("state") << int(mainwindow::ElementModel::HealthColumn) << 1 << "HILLTOP VALLEY STUDIO COAST";
    // By value: .9 before .10.
    QTest::newRow("address") << int(mainwindow::ElementModel::AddressColumn) << 1 << "VALLEY COAST STUDIO HILLTOP";
}

void TestMainWindowFind::headerSorts()
{
    QFETCH(int, column);
    QFETCH(int, clicks);
    QFETCH(QString, shown);
    auto w = open();
    QVERIFY(w);
    QHeaderView *header = w->tree()->header();
    QVERIFY(!header->isHidden());
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    for (int i = 0; i < clicks; ++i)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(shownNames(*w), shown);
}

void TestMainWindowFind::nextProblem()
{
    auto w = open();
    QVERIFY(w);
    const QString hilltop = store::Decode_MAC(fixtureElementKey(kHilltop));
    const QString valley = store::Decode_MAC(fixtureElementKey(kValley));
    // From nothing: the first problem in the order shown; then the next; then round again.
    for (const QString &expected : {hilltop, valley, hilltop}) {
        QTest::keyClick(w.get(), Qt::Key_F8);
        QCOMPARE(w->tree()->selectedMac(), expected);
        QCOMPARE(w->findChild<QLabel *>("lblElementMAC")->text(), expected);
    }
    // Worst first: F8 follows the order shown.
    w->tree()->sortByColumn(mainwindow::ElementModel::AddressColumn, Qt::AscendingOrder);
    QTest::keyClick(w.get(), Qt::Key_F8);
    QCOMPARE(w->tree()->selectedMac(), valley); // .9 is first, HILLTOP (.21) was highlighted and last
    // Only what the box shows: no problem there, so nothing moves and the status line says so.
    w->findChild<QLineEdit *>("txtFind")->setText("studio");
    QTest::keyClick(w.get(), Qt::Key_F8);
    QCOMPARE(w->findChild<QLabel *>("lblElementMAC")->text(), valley);
    QCOMPARE(text(*w, "lblStatusAction"), QStringLiteral("No element shown has a problem"));
}

QTEST_MAIN(TestMainWindowFind)
#include "tst_mainwindow_find.moc"
