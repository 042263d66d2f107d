// The operator state file at fleet size: 10,000 marks (half acknowledgements, half maintenance
// windows, each with a note) read from disk as status and serve read it at every run and scrape
// (goal: under 20 ms), and one mark added, the whole file replaced atomically.
#include "store/operatorstate.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Even i become acknowledgements and odd i become two-hour (7200 s) maintenance windows from one
// shared start, so 10000 gives 5,000 of each.
store::OperatorState fleetMarks(int count)
{
    store::OperatorState state;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        // The low three bytes of i become the last three MAC octets as two upper-case hex digits
        // each; i = 300 gives 2E:8B:F2:00:01:2C.
        const QString mac = QStringLiteral("2E:8B:F2:%1:%2:%3")
                                .arg((i >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                                .arg((i >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                                .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
                                .toUpper();
        const QString note = QStringLiteral("site %1: crew on the way\nsecond line").arg(i);
        if (i % 2 == 0)
            state.acknowledge({mac, QStringLiteral("operator"), start, note});
        else
            state.setMaintenance({mac, QStringLiteral("operator"), start, start.addSecs(7200), note});
    }
    return state;
}

void BM_ReadOperatorState(benchmark::State &bench)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nms-operator.json"));
    const store::OperatorState marks = fleetMarks(int(bench.range(0)));
    // The lambda replaces the whole state and returns true, so the edit is written. This happens
    // before the loop, so only reads are timed.
    if (!store::editOperatorState(path, [&marks](store::OperatorState &state) {
            state = marks;
            return true;
        })) {
        bench.SkipWithError("cannot write the file");
        return;
    }
    for (auto _ : bench) {
        const store::OperatorStateRead read = store::readOperatorState(path);
        // Only the total count of marks is compared, so a read that drops or adds marks stops the
        // run.
        if (!read.ok() || read.state.acknowledgements.size() + read.state.maintenance.size() != marks.acknowledgements.size() + marks.maintenance.size()) {
            bench.SkipWithError("read back wrong");
            return;
        }
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadOperatorState)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_AcknowledgeOneMore(benchmark::State &bench)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nms-operator.json"));
    const store::OperatorState marks = fleetMarks(int(bench.range(0)));
    (void)store::editOperatorState(path, [&marks](store::OperatorState &state) {
        state = marks;
        return true;
    });
    // Incremented inside the edit, so each acknowledgement carries a note different from the last.
    int n = 0;
    for (auto _ : bench) {
        // Each timed edit reads the file, adds one acknowledgement for a fixed MAC outside the
        // generated range (i ≤ 9999 reaches only 00:27:0F), and writes the result back.
        const store::StoreResult saved = store::editOperatorState(path, [&n](store::OperatorState &state) {
            state.acknowledge({QStringLiteral("2E:8B:F2:FF:FF:FE"), QStringLiteral("operator"),
                               QDateTime::currentDateTimeUtc(), QString::number(++n)});
            return true;
        });
        // The result converts to false on failure, and its error text becomes the skip reason.
        if (!saved) {
            bench.SkipWithError(qPrintable(saved.error));
            return;
        }
    }
}
BENCHMARK(BM_AcknowledgeOneMore)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
