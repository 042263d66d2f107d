// The fleet monitor over 1,000 simulated devices (one tramelon-devsim process, addresses
// 127.3.x.x): the wall time of one round beside the same reads made one at a time through the
// blocking engine, the longest stall of the event loop during a round (alone, and in the main
// window with its tree, summary and event pane), and the CPU the monitor's process spends per
// device per poll.
#include "mainwindow/eventpane.h"
#include "mainwindow/mainwindow.h"
#include "platform/messagebox.h"
#include "snmp/snmpengine.h"
#include "fleet/fleetmonitor.h"
#include "station/nmsinterfaces.h"
#include "store/elementrecord.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

constexpr int kDevices = 1000;
constexpr quint16 kSnmpPort = 16174;
constexpr quint16 kDelayPort = 16175;
const QString kStationAddress = QStringLiteral("127.3.250.1");

QString deviceAddress(int i)
{
    return QStringLiteral("127.3.%1.%2").arg(i / 250).arg(i % 250 + 1);
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One simulator process with every device, and a database listing them (every fourth with the
// SFN option, half of them ENCODERs), kept for the whole run.
struct Rig
{
    QTemporaryDir dir;
    QString ini;
    QProcess devsim;
    QString error;
    QList<QPair<QString, int>> reads; // (address, parameter) of one round, for the engine

    Rig()
    {
        ini = dir.filePath(QStringLiteral("nms.ini"));
        QFile config(dir.filePath(QStringLiteral("devices.conf")));
        QFile db(ini);
        if (!config.open(QIODevice::WriteOnly) || !db.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write the rig's files");
            return;
        }
        for (int i = 0; i < kDevices; ++i) {
            const bool encoder = i % 2;
            const bool sfn = i % 4 == 0;
            const QString address = deviceAddress(i);
            config.write(QStringLiteral("%1@%2,sfn=%3\n").arg(encoder ? "encoder" : "decoder", address).arg(sfn).toLatin1());
            const quint32 v = QHostAddress(address).toIPv4Address();
            const QString section = QStringLiteral("2E8BF2%1").arg(v & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
            db.write(QStringLiteral("[%1]\nNAME=UNIT-%2\nROLE=%3\nSFN=%4\nSNMPIP=%5\nSNMPRO=mossgate\n")
                         .arg(section)
                         .arg(i)
                         .arg(encoder ? 1 : 2)
                         .arg(sfn)
                         .arg(address)
                         .toLatin1());
            fleet::PollTarget target;
            target.role = encoder ? snmp::catalogue::Role::Encoder : snmp::catalogue::Role::Decoder;
            target.sfn = sfn;
            for (const int parameter : fleet::pollParameters(target))
                reads.append({address, parameter});
        }
        config.close();
        db.close();
        devsim.setProcessChannelMode(QProcess::MergedChannels);
        devsim.start(QStringLiteral(TRAMELON_BINARY_DIR "/tools/devsim/tramelon-devsim"),
                     {QStringLiteral("--snmp-port"), QString::number(kSnmpPort), QStringLiteral("--delay-port"),
                      QString::number(kDelayPort), QStringLiteral("--config"), config.fileName()});
        int ready = 0;
        QByteArray pending;
        QElapsedTimer waited;
        waited.start();
        while (ready < kDevices && waited.elapsed() < 60000 && devsim.state() != QProcess::NotRunning) {
            devsim.waitForReadyRead(1000);
            pending += devsim.readAll();
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(nl);
                pending.remove(0, nl + 1);
                if (line.startsWith("ready "))
                    ++ready;
                else
                    error += QString::fromLocal8Bit(line) + QLatin1Char(' ');
            }
        }
        if (ready < kDevices)
            error = QStringLiteral("tramelon-devsim: %1 of %2 devices ready. %3").arg(ready).arg(kDevices).arg(error);
        else
            error.clear();
    }
    ~Rig()
    {
        devsim.terminate();
        devsim.waitForFinished(5000);
    }
};

Rig &rig()
{
    static Rig r;
    return r;
}

void configure(fleet::FleetMonitor &monitor)
{
    monitor.setDatabasePath(rig().ini);
    monitor.setLocalAddress(kStationAddress);
    monitor.setDevicePort(kSnmpPort);
}

// The longest gap between two turns of a 1 ms timer while `work` runs the event loop.
template <typename Work>
qint64 longestStallMs(Work work)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    beat.start(1);
    work();
    beat.stop();
    return longest;
}

void BM_FleetRound(benchmark::State &state)
{
    if (!rig().error.isEmpty()) {
        state.SkipWithError(qPrintable(rig().error));
        return;
    }
    fleet::FleetMonitor monitor;
    configure(monitor);
    monitor.runRounds(2, 0); // judged once, so the measured rounds are the steady ones
    qint64 stall = 0;
    double cpu = 0;
    int unanswered = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        stall = std::max(stall, longestStallMs([&] { monitor.runRounds(1, 0); }));
        cpu += processCpuSeconds() - cpuBefore;
    }
    for (const auto &e : monitor.elements())
        unanswered += !e.up;
    state.counters["devices"] = double(monitor.elements().size());
    state.counters["unanswered"] = unanswered;
    state.counters["round_ms"] = double(monitor.lastRoundMs());
    state.counters["longest_stall_ms"] = double(stall);
    state.counters["cpu_us_per_device_poll"] = cpu * 1e6 / double(state.iterations()) / kDevices;
    state.SetItemsProcessed(state.iterations() * kDevices);
}
BENCHMARK(BM_FleetRound)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same reads as one round, one at a time through the windows' blocking engine.
void BM_SameReadsThroughTheEngine(benchmark::State &state)
{
    if (!rig().error.isEmpty()) {
        state.SkipWithError(qPrintable(rig().error));
        return;
    }
    snmp::SnmpEngine engine;
    engine.setLocalAddress(kStationAddress);
    engine.setDevicePort(kSnmpPort);
    int unanswered = 0;
    for (auto _ : state) {
        for (const auto &[address, parameter] : rig().reads)
            unanswered += engine.GetSNMP(address, QStringLiteral("mossgate"), quint8(parameter)).isEmpty();
    }
    state.counters["reads"] = double(rig().reads.size());
    state.counters["unanswered"] = unanswered;
    state.SetItemsProcessed(state.iterations() * kDevices);
}
BENCHMARK(BM_SameReadsThroughTheEngine)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The window's share: every node's state, the summary and the event pane follow the rounds. The
// first round turns all 1,000 from UNKNOWN (1,000 events), the next ones change nothing.
void BM_WindowDuringRounds(benchmark::State &state)
{
    if (!rig().error.isEmpty()) {
        state.SkipWithError(qPrintable(rig().error));
        return;
    }
    qint64 firstStall = 0;
    qint64 steadyStall = 0;
    for (auto _ : state) {
        QTemporaryDir stateDir;
        qputenv("XDG_STATE_HOME", QFile::encodeName(stateDir.path()));
        mainwindow::MainWindow window{store::ElementDatabase(rig().ini)};
        window.station().setLocalNmsIpAddress(kStationAddress);
        window.station().setDeviceSnmpPort(kSnmpPort);
        window.Load_Config();
        window.show();
        // The window's first paint is not the monitor's doing.
        QTest::qWait(200);
        configure(window.fleetMonitor());
        fleet::FleetMonitor &monitor = window.fleetMonitor();
        monitor.setEventLog(&window.eventLog());
        firstStall = std::max(firstStall, longestStallMs([&] { monitor.runRounds(2, 0); }));
        steadyStall = std::max(steadyStall, longestStallMs([&] { monitor.runRounds(2, 0); }));
        if (window.eventPane()->list()->count() < kDevices)
            state.SkipWithError("the pane did not list the first round's changes");
    }
    state.counters["first_rounds_stall_ms"] = double(firstStall);
    state.counters["steady_rounds_stall_ms"] = double(steadyStall);
}
BENCHMARK(BM_WindowDuringRounds)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
