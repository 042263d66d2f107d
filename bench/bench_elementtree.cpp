#include "fleet/fleetmonitor.h"
#include "mainwindow/elementtree.h"
#include "mainwindow/problemsdock.h"
#include "store/element.h"

#include <QApplication>

#include <benchmark/benchmark.h>

// The element tree over 10,000 elements, shown: one monitor round's states applied to it (every
// element changing, the worst case of a round), without and with a filter on the proxy, up to the
// repaint the event loop then owes. That is the stall an operator feels. Each also with the
// elements filed in 100 groups of 100 (folders, closed), beside the flat list of a database
// without groups.
namespace {

constexpr int kElements = 10000;

QList<store::Element> fleetElements(int groups = 0)
{
    QList<store::Element> out;
    out.reserve(kElements);
    for (int i = 0; i < kElements; ++i) {
        store::Element e;
        e.section = QStringLiteral("2E8BF2%1").arg(i, 6, 16, QLatin1Char('0')).toUpper();
        e.mac = QStringLiteral("2E:8B:F2:%1:%2:%3")
                    .arg((i >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                    .arg((i >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                    .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
                    .toUpper();
        e.name = QStringLiteral("TX-%1").arg(i);
        e.role = i % 4 == 0 ? store::Role::Encoder : store::Role::Decoder;
        if (groups > 0)
            e.group = QStringLiteral("Site %1").arg(i % groups);
        out.append(e);
    }
    return out;
}

// Two rounds that differ for every element: OK then DOWN, DOWN then OK.
QList<fleet::ElementHealth> round(const QList<store::Element> &elements, bool down)
{
    const QDateTime since = QDateTime::currentDateTimeUtc();
    QList<fleet::ElementHealth> out;
    out.reserve(elements.size());
    for (const store::Element &e : elements) {
        fleet::ElementHealth h;
        h.section = e.section;
        h.name = e.name;
        h.target.mac = e.mac;
        h.verdict.state = down ? fleet::Health::Down : fleet::Health::Ok;
        h.verdict.reason = down ? QStringLiteral("no answer from 127.0.0.1 on 2 polls in a row")
                                : QStringLiteral("counters growing, no errors");
        h.since = since;
        out.append(h);
    }
    return out;
}

void BM_ApplyRoundHealth(benchmark::State &state)
{
    const bool filtered = state.range(0) != 0;
    const QList<store::Element> elements = fleetElements(int(state.range(1)));
    const QList<fleet::ElementHealth> rounds[] = {round(elements, false), round(elements, true)};
    mainwindow::ElementTree tree;
    tree.resize(400, 700);
    tree.show();
    tree.showElements(elements);
    if (filtered)
        tree.proxy()->setFilterText(QStringLiteral("TX-1")); // 1,111 of 10,000
    QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        tree.showHealth(rounds[i++ % 2]);
        QCoreApplication::processEvents(); // the repaint the round asked for
    }
    state.counters["elements"] = kElements;
    state.counters["shown"] = tree.nodeCount();
}
BENCHMARK(BM_ApplyRoundHealth)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 100})
    ->Args({1, 100})
    ->ArgNames({"filter", "groups"})
    ->Unit(benchmark::kMillisecond);

// The same with the problems dock shown beside the tree, as the window has it: both take the
// round (the dock listing every element DOWN), with a filter on the tree. `changed` elements go
// DOWN and come back on alternate rounds: all of them (a site's power cut and its return), or a
// hundred.
void BM_ApplyRoundWithProblemsDock(benchmark::State &state)
{
    const int changed = int(state.range(0));
    const QList<store::Element> elements = fleetElements();
    const QList<fleet::ElementHealth> up = round(elements, false), down = round(elements, true);
    QList<fleet::ElementHealth> someDown = up;
    for (int i = 0; i < changed; ++i)
        someDown[i] = down[i];
    const QList<fleet::ElementHealth> rounds[] = {up, someDown};
    mainwindow::ElementTree tree;
    tree.resize(400, 700);
    tree.show();
    tree.showElements(elements);
    tree.proxy()->setFilterText(QStringLiteral("TX-1"));
    mainwindow::ProblemsDock dock;
    dock.resize(900, 250);
    dock.show();
    QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        const QList<fleet::ElementHealth> &health = rounds[i++ % 2];
        tree.showHealth(health);
        dock.showHealth(health);
        QCoreApplication::processEvents(); // the repaint the round asked for
    }
    state.counters["elements"] = kElements;
    state.counters["changed"] = changed;
}
BENCHMARK(BM_ApplyRoundWithProblemsDock)->Arg(kElements)->Arg(100)->ArgNames({"changed"})->Unit(benchmark::kMillisecond);

// One keystroke in the find box over 10,000 elements: the words typed so far, one more letter each
// time ("T", "TX", ... "TX-123"), then back to nothing; each is one refilter and the repaint after it.
void BM_FilterKeystroke(benchmark::State &state)
{
    const QList<store::Element> elements = fleetElements(int(state.range(0)));
    mainwindow::ElementTree tree;
    tree.resize(400, 700);
    tree.show();
    tree.showElements(elements);
    tree.showHealth(round(elements, false));
    QCoreApplication::processEvents();
    const QString typed = QStringLiteral("TX-123");
    int i = 0;
    for (auto _ : state) {
        const int length = i++ % (typed.size() + 1);
        tree.proxy()->setFilterText(typed.left(length));
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FilterKeystroke)->Arg(0)->Arg(100)->ArgNames({"groups"})->Unit(benchmark::kMillisecond);

// A reload of the same 10,000 elements in another order (the file rewritten by another writer):
// the rows move, the highlight follows its element.
void BM_ReloadReordered(benchmark::State &state)
{
    QList<store::Element> elements = fleetElements(int(state.range(0)));
    QList<store::Element> reversed(elements.rbegin(), elements.rend());
    mainwindow::ElementTree tree;
    tree.resize(400, 700);
    tree.show();
    tree.showElements(elements);
    tree.setCurrentIndex(tree.nodeOf(elements[kElements / 2].mac));
    QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        tree.showElements(i++ % 2 ? elements : reversed);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ReloadReordered)->Arg(0)->Arg(100)->ArgNames({"groups"})->Unit(benchmark::kMillisecond);

} // namespace
