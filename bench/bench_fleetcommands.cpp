// tramelon-snmp's fleet commands at the scale of a large site: `status` over 1,000 simulated
// devices (wall time, interval included), and `serve` answering one scrape of their metrics.
// Addresses 127.4.x.x; the devices run in this process and answer from its event loop.
#include "healthformat.h"
#include "simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Both benchmarks that run the tool start this path as a child process.
const QString kTool = QStringLiteral(TRAMELON_BINARY_DIR "/tools/snmp/tramelon-snmp");
// One address serves as the tool's local SNMP address and as the host `serve` listens on.
const QString kStation = QStringLiteral("127.4.0.1");
constexpr quint16 kSnmpPort = 16185;
constexpr quint16 kDelayPort = 16186;
constexpr quint16 kHttpPort = 19090;

QString deviceAddress(int i)
{
    return QStringLiteral("127.4.%1.%2").arg(i / 250 + 1).arg(i % 250 + 1);
}

// A fleet of simulated devices and the database that lists them, kept for every benchmark.
struct Fleet
{
    devsim::Simulator simulator;
    QTemporaryDir dir;
    QString database;
    QString error;
};

// The fleet is cached across benchmarks and kept while the device count matches. A fleet that
// failed while adding devices holds fewer than `count`, so the next call builds it again.
Fleet *fleet(int count)
{
    static std::unique_ptr<Fleet> made;
    if (made && made->simulator.devices().size() == count)
        return made.get();
    // The old fleet is destroyed before the new one is made, so its devices give up the addresses
    // and ports the new ones bind.
    made.reset();
    devsim::raiseFileLimit();
    made = std::make_unique<Fleet>();
    made->simulator.setSnmpPort(kSnmpPort);
    made->simulator.setDelayPort(kDelayPort);
    made->database = made->dir.filePath(QStringLiteral("nms.ini"));
    QFile file(made->database);
    if (!file.open(QIODevice::WriteOnly)) {
        made->error = file.errorString();
        return made.get();
    }
    for (int i = 0; i < count; ++i) {
        // Odd indexes are decoders, and those with i % 4 == 1 (1, 5, 9, ...) also carry SFN, in
        // the simulator's line and in the record alike.
        const bool decoder = i % 2;
        const auto added = made->simulator.addDevice(
            QStringLiteral("%1@%2,name=SITE-%3%4").arg(decoder ? "decoder" : "encoder", deviceAddress(i)).arg(i).arg(
                decoder && i % 4 == 1 ? ",sfn=1" : ""));
        if (!added.device) {
            made->error = added.error;
            return made.get();
        }
        // The section name is the device's MAC without colons; ROLE is 2 for a decoder and 1 for
        // an encoder.
        file.write(QStringLiteral("[%1]\nNAME=SITE-%2\nROLE=%3\nSNMPIP=%4\nSNMPRO=mossgate\nSFN=%5\n")
                       .arg(added.device->mac().remove(QLatin1Char(':')))
                       .arg(i)
                       .arg(decoder ? 2 : 1)
                       .arg(deviceAddress(i))
                       .arg(decoder && i % 4 == 1 ? 1 : 0)
                       .toUtf8());
    }
    return made.get();
}

// `status` from start to exit, as a scheduler sees it; the interval (2 s) is part of the figure.
void BM_StatusOverDevices(benchmark::State &state)
{
    Fleet *f = fleet(int(state.range(0)));
    if (!f->error.isEmpty()) {
        state.SkipWithError(qPrintable(f->error));
        return;
    }
    int exitCode = -1;
    qsizetype outputBytes = 0;
    for (auto _ : state) {
        QProcess tool;
        QEventLoop loop;
        // Connected before the start so a quick exit cannot be missed; the loop returns once the
        // process has finished.
        QObject::connect(&tool, &QProcess::finished, &loop, &QEventLoop::quit);
        QElapsedTimer wall;
        wall.start();
        tool.start(kTool, {QStringLiteral("status"), QStringLiteral("--database"), f->database,
                           QStringLiteral("--local"), kStation, QStringLiteral("--port"), QString::number(kSnmpPort),
                           QStringLiteral("--interval"), QStringLiteral("2"), QStringLiteral("--format"),
                           QStringLiteral("json")});
        loop.exec();
        // Manual time covers the whole run, from before the start to the exit, including the
        // process's startup and its 2 s interval.
        state.SetIterationTime(wall.nsecsElapsed() / 1e9);
        // Only the last iteration's exit code and output size reach the counters.
        exitCode = tool.exitCode();
        outputBytes = tool.readAllStandardOutput().size();
    }
    state.counters["exit"] = exitCode;
    state.counters["output_bytes"] = double(outputBytes);
}
BENCHMARK(BM_StatusOverDevices)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The exposition alone: 1,000 elements with every counter.
void BM_ExpositionText(benchmark::State &state)
{
    QList<snmptool::HealthRow> rows;
    for (int i = 0; i < state.range(0); ++i) {
        snmptool::HealthRow row;
        row.name = QStringLiteral("SITE-%1").arg(i);
        row.mac = QStringLiteral("2E:8B:F2:04:%1:%2")
                      .arg(i / 250 + 1, 2, 16, QLatin1Char('0'))
                      .arg(i % 250 + 1, 2, 16, QLatin1Char('0'));
        row.address = deviceAddress(i);
        row.role = QStringLiteral("DECODER");
        row.state = QStringLiteral("OK");
        row.up = true;
        row.audioFramesOk = 1000000 + i;
        row.audioFramesBad = i;
        row.rxFramesBad = 0;
        row.ptpSyncOk = 8000;
        row.ptpSyncBad = 1;
        rows << row;
    }
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray text = snmptool::formatPrometheus(rows, 0.5);
        bytes = text.size();
        // Keeps the formatted text from being optimised away.
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_ExpositionText)->Arg(1000)->Unit(benchmark::kMillisecond);

// One GET /metrics of `serve` watching 1,000 devices, from request to the last byte received.
void BM_ServeScrape(benchmark::State &state)
{
    Fleet *f = fleet(int(state.range(0)));
    if (!f->error.isEmpty()) {
        state.SkipWithError(qPrintable(f->error));
        return;
    }
    QProcess serve;
    serve.start(kTool, {QStringLiteral("serve"), QStringLiteral("--database"), f->database, QStringLiteral("--local"),
                        kStation, QStringLiteral("--port"), QString::number(kSnmpPort), QStringLiteral("--listen"),
                        QStringLiteral("%1:%2").arg(kStation).arg(kHttpPort)});
    const QUrl url(QStringLiteral("http://%1:%2/metrics").arg(kStation).arg(kHttpPort));
    QNetworkAccessManager manager;
    // Waits for the reply or 10 s, whichever comes first; the body is read either way, but only a
    // finished reply without error counts as success.
    auto get = [&manager, &url](QByteArray *body) {
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
        *body = reply->readAll();
        reply->deleteLater();
        return ok;
    };
    // Ready once the first round is in: every element then has its counters.
    QByteArray body;
    QElapsedTimer waited;
    waited.start();
    // The poll duration sample shows that a full round has been taken; the trailing space matches
    // the bare sample line. Polling stops after 30 s or as soon as `serve` exits.
    while (!(get(&body) && body.contains("tramelon_poll_duration_seconds "))) {
        if (waited.elapsed() > 30000 || serve.state() == QProcess::NotRunning) {
            state.SkipWithError("serve did not finish a round in 30 s");
            serve.kill();
            serve.waitForFinished();
            return;
        }
        // A short event loop rather than a sleep, so the network manager and the child process
        // keep being served during the pause.
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    }
    for (auto _ : state) {
        if (!get(&body)) {
            state.SkipWithError("a scrape failed");
            break;
        }
    }
    // The reported size is that of the last scrape's body.
    state.counters["bytes"] = double(body.size());
    // `serve` runs until it is told to stop, so it is terminated and waited for here.
    serve.terminate();
    serve.waitForFinished();
}
BENCHMARK(BM_ServeScrape)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
