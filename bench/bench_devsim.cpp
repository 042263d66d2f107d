// How the simulator scales: starting 1,000 devices in one process, the station's engine reading
// from all of them in turn, and the agent's work per request. Addresses 127.1.x.x.
#include "simulator.h"

#include "snmp/snmpcodec.h"
#include "snmp/snmpengine.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

namespace {

constexpr quint16 kSnmpPort = 16140;
constexpr quint16 kDelayPort = 16141;

QString deviceAddress(int i)
{
    return QStringLiteral("127.1.%1.%2").arg(i / 250).arg(i % 250 + 1);
}

// Counts the process's open descriptors by listing /proc/self/fd, so it works only where that
// directory exists.
int openFiles()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

void BM_StartDevices(benchmark::State &state)
{
    devsim::raiseFileLimit();
    // The argument is how many devices to start; each iteration builds a fresh simulator, and its
    // devices close when it goes out of scope at the end of the iteration.
    const int count = int(state.range(0));
    for (auto _ : state) {
        devsim::Simulator sim;
        sim.setSnmpPort(kSnmpPort);
        sim.setDelayPort(kDelayPort);
        const int before = openFiles();
        for (int i = 0; i < count; ++i) {
            // Odd indexes become encoders and even ones decoders, so a run of 1,000 starts 500 of
            // each.
            const auto added = sim.addDevice(QStringLiteral("%1@%2").arg(i % 2 ? "encoder" : "decoder", deviceAddress(i)));
            if (!added.device) {
                state.SkipWithError(qPrintable(added.error));
                return;
            }
        }
        // Descriptors are counted after the simulator is built and before its devices, so the
        // figure is what the devices alone hold open.
        state.counters["fds"] = openFiles() - before;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StartDevices)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EngineReadsAcrossDevices(benchmark::State &state)
{
    devsim::raiseFileLimit();
    const int count = int(state.range(0));
    devsim::Simulator sim;
    sim.setSnmpPort(kSnmpPort);
    sim.setDelayPort(kDelayPort);
    for (int i = 0; i < count; ++i) {
        if (!sim.addDevice(QStringLiteral("decoder@%1").arg(deviceAddress(i))).device) {
            state.SkipWithError("cannot start the devices");
            return;
        }
    }
    snmp::SnmpEngine engine;
    engine.setLocalAddress(QStringLiteral("127.1.250.1"));
    engine.setDevicePort(kSnmpPort);
    int i = 0;
    int empty = 0;
    for (auto _ : state) {
        // A read with no answer comes back empty and is counted; the index wraps, so each device
        // is asked in turn.
        const QString mac = engine.GetSNMP(deviceAddress(i), QStringLiteral("mossgate"), 15);
        empty += mac.isEmpty();
        i = (i + 1) % count;
    }
    state.counters["unanswered"] = empty;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineReadsAcrossDevices)->Arg(1000)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_AgentAnswersGet(benchmark::State &state)
{
    devsim::DeviceConfig config;
    config.address = QStringLiteral("127.1.0.1");
    auto model = devsim::DeviceModel::create(config, {}, nullptr);
    const auto bytes = snmp::buildGetRequest("mossgate", 35, 1);
    // The request is built and copied once, outside the timed loop, and handed straight to the
    // model, so the figure has no socket in it.
    const QByteArray request(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(model->handleSnmp(request));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AgentAnswersGet);

void BM_ResponderAnswersGetDel(benchmark::State &state)
{
    devsim::DeviceConfig config;
    config.address = QStringLiteral("127.1.0.1");
    auto model = devsim::DeviceModel::create(config, {}, nullptr);
    // The delay responder is given the same fixed request on every iteration.
    const QByteArray request("GetDel");
    for (auto _ : state)
        benchmark::DoNotOptimize(model->handleDelay(request));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResponderAnswersGetDel);

} // namespace
