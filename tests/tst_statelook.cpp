// How the states look: each problem in a hue of its own (not a shade of another), black text
// readable on every tone, the tone kept under the tree's selection, and a legend that says what
// each state means and what to check first.
#include "inifixture.h"
#include "mainwindowtestbase.h"
#include "messageboxrecorder.h"

#include "fleet/fleetmonitor.h"
#include "mainwindow/fleetview.h"
#include "mainwindow/mainwindow.h"
#include "store/elementrecord.h"

#include <QAction>
#include <QTableWidget>
#include <QtTest>

#include <cmath>

using fleet::Health;

namespace {

// WCAG relative luminance and contrast ratio.
double luminance(const QColor &c)
{
    // sRGB channels at or below 0.03928 are on the linear segment; brighter ones are linearised
    // with the 2.4 power curve. White gives 1.0 and black 0.0.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter luminance goes over the darker, each plus 0.05. White against black gives 1.05 /
// 0.05 = 21; equal colours give 1.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// Hue distance around the colour wheel. For hues 350 and 10, d is 340 and the result is min(340,
// 20) = 20 degrees. hslHue is -1 for grey, which is why problemsDifferInHue checks saturation
// before calling this.
int hueDistance(const QColor &a, const QColor &b)
{
    const int d = qAbs(a.hslHue() - b.hslHue());
    return qMin(d, 360 - d);
}

} // namespace

// Derives from MainWindowTestBase, whose setUpWindowTest and tearDownWindowTest run around each
// test and which supplies m_db and writeThreeElements.
class TestStateLook : public MainWindowTestBase
{
    Q_OBJECT
private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    void problemsDifferInHue_data();
    void problemsDifferInHue();
    void blackTextReadableOnEveryTone();
    void legendExplainsEveryState();
    void toneStaysUnderTheSelection();
};

void TestStateLook::problemsDifferInHue_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    // Only these seven states are compared pairwise, 7 * 6 / 2 = 21 rows. UNKNOWN is absent, so
    // its tone is held to no hue or saturation bound here.
    const QList<Health> problems{Health::WrongDevice, Health::Down, Health::AudioLost, Health::Sync, Health::Errors,
                                 Health::Incomplete, Health::Ok};
    for (int i = 0; i < problems.size(); ++i) {
        for (int j = i + 1; j < problems.size(); ++j) {
            // Row names come from healthName, so a failing pair is reported by its two state
            // names.
            QTest::addRow("%s vs %s", qPrintable(fleet::healthName(problems[i])),
                          qPrintable(fleet::healthName(problems[j])))
                << int(problems[i]) << int(problems[j]);
        }
    }
}

void TestStateLook::problemsDifferInHue()
{
    QFETCH(int, a);
    QFETCH(int, b);
    const QColor first = mainwindow::healthLook(Health(a)).background;
    const QColor second = mainwindow::healthLook(Health(b)).background;
    // Chromatic, and 25 degrees of hue apart at least: AUDIO LOST and DOWN were both pink (0 degrees).
    QVERIFY(first.hslSaturation() > 60 && second.hslSaturation() > 60);
    QVERIFY2(hueDistance(first, second) >= 25, qPrintable(QStringLiteral("%1 vs %2: %3 degrees")
                                                              .arg(first.name(), second.name())
                                                              .arg(hueDistance(first, second))));
}

void TestStateLook::blackTextReadableOnEveryTone()
{
    // Every state, UNKNOWN included, must pass the contrast check.
    for (const Health health : fleet::allHealthStates()) {
        const QColor tone = mainwindow::healthLook(health).background;
        // Against black the ratio is (L + 0.05) / 0.05, so a ratio of at least 7 requires a tone
        // luminance of at least 0.3.
        QVERIFY2(contrast(tone, Qt::black) >= 7.0, qPrintable(fleet::healthName(health) + " " + tone.name()));
    }
}

void TestStateLook::legendExplainsEveryState()
{
    MessageBoxRecorder boxes;
    mainwindow::MainWindow w{store::ElementDatabase(m_db)};
    // The legend is reached through the action named actStateLegend, whose shortcut must be F1.
    auto *legendAction = w.findChild<QAction *>(QStringLiteral("actStateLegend"));
    QVERIFY(legendAction);
    QCOMPARE(legendAction->shortcut(), QKeySequence(Qt::Key_F1));
    legendAction->trigger();
    auto *table = w.findChild<QTableWidget *>(QStringLiteral("tblLegend"));
    QVERIFY(table);
    QVERIFY(table->isVisible());
    // One row per health state; the row order is fixed by the comparison below.
    QCOMPARE(table->rowCount(), int(fleet::allHealthStates().size()));
    QStringList states;
    for (int row = 0; row < table->rowCount(); ++row) {
        states << table->item(row, 0)->text();
        QCOMPARE(table->item(row, 0)->background().color(),
                 mainwindow::healthLook(*fleet::healthFromName(table->item(row, 0)->text())).background);
        QVERIFY(!table->item(row, 1)->text().isEmpty());
        QVERIFY(!table->item(row, 2)->text().isEmpty());
    }
    QCOMPARE(states, (QStringList{"WRONG DEVICE", "DOWN", "AUDIO LOST", "SYNC", "ERRORS", "OK", "UNKNOWN",
                                  "INCOMPLETE"}));
    // What to check first names the key that gets there.
    QVERIFY(table->item(1, 2)->text().contains("Ping (Ctrl+P)"));
    QVERIFY(table->item(2, 1)->text().contains("OK audio frame counter stopped growing"));
    // F1 again brings the same window forward rather than a second one.
    legendAction->trigger();
    // Counted by object name, so a second legend table created anywhere under the window would
    // fail this.
    QCOMPARE(w.findChildren<QTableWidget *>(QStringLiteral("tblLegend")).size(), 1);
}

void TestStateLook::toneStaysUnderTheSelection()
{
    MessageBoxRecorder boxes;
    QVERIFY(writeThreeElements());
    mainwindow::MainWindow w{store::ElementDatabase(m_db)};
    w.Load_Config();
    // Shown and exposed so the viewport grab below paints real pixels.
    w.resize(1200, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    mainwindow::ElementTree *tree = w.tree();
    QList<fleet::ElementHealth> states;
    // Node i gets shown[i]: node 0 DOWN, node 1 AUDIO LOST, node 2 OK. Each health entry is keyed
    // by the node's MAC both as the encoded section and as the target.
    const Health shown[] = {Health::Down, Health::AudioLost, Health::Ok};
    for (int i = 0; i < 3; ++i) {
        fleet::ElementHealth e;
        e.section = store::Encode_MAC(mainwindow::ElementTree::macOf(tree->node(i)));
        e.target.mac = mainwindow::ElementTree::macOf(tree->node(i));
        e.verdict.state = shown[i];
        states << e;
    }
    tree->showHealth(states);
    tree->setFocus();
    // Only node 0 is selected, so row 0 tests the tone under the selection and row 1 the tone
    // without it.
    tree->setCurrentIndex(tree->node(0));
    QVERIFY(tree->selectionModel()->isSelected(tree->node(0)));
    QCOMPARE(tree->node(0).siblingAtColumn(1).data().toString(), QStringLiteral("DOWN"));

    const QImage image = tree->viewport()->grab().toImage();
    for (int row = 0; row < 2; ++row) {
        const QRect cell = tree->visualRect(tree->node(row).siblingAtColumn(mainwindow::ElementTree::kHealthColumn));
        QVERIFY(cell.isValid());
        // Inside the frame, right of the text: the state's own tone, selected or not.
        const QPoint inside(cell.right() - 6, cell.center().y());
        QCOMPARE(QColor(image.pixel(inside)), mainwindow::healthLook(shown[row]).background);
    }
}

QTEST_MAIN(TestStateLook)
#include "tst_statelook.moc"
