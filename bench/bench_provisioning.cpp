#include "platform/messagebox.h"
#include "platform/timing.h"
#include "provisioning/elementprobe.h"
#include "provisioning/pushplan.h"
#include "provisioning/remotesavesnmp.h"
#include "station/station.h"
#include "store/elementrecord.h"

#include "simulator.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// The cost of enrolling one device and of pushing a whole configuration, on loopback against an
// in-process simulated device, beside the plain engine exchanges they are made of. Every answer
// and every verified echo is a durable write of nms.ini (in TMPDIR): on a disk that sync dominates,
// so run with TMPDIR=/dev/shm as well to see the station's own share.
namespace {

// Provisioning keeps to 127.0.30-39.x; the benchmarks to 127.0.38.x.
const char kStation[] = "127.0.38.1";
const char kDecoder[] = "127.0.38.10";
const char kEncoder[] = "127.0.38.11";
constexpr quint16 kSnmpPort = 16238;
constexpr quint16 kDelayPort = 16239;

provisioning::PanelValues panelFor(const devsim::Device &device, bool decoder, int variant);

struct Rig
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("nms.ini"));
    station::Station station;
    devsim::Simulator sim;
    devsim::Device *decoder = nullptr;
    devsim::Device *encoder = nullptr;

    Rig()
    {
        station.setDatabase(store::ElementDatabase(path));
        station.setLocalNmsIpAddress(QString::fromLatin1(kStation));
        station.setDeviceSnmpPort(kSnmpPort);
        sim.setSnmpPort(kSnmpPort);
        sim.setDelayPort(kDelayPort);
        decoder = sim.addDevice(QStringLiteral("decoder@") + QString::fromLatin1(kDecoder)).device;
        encoder = sim.addDevice(QStringLiteral("encoder@") + QString::fromLatin1(kEncoder)).device;
    }
};

Rig &rig()
{
    static Rig r;
    return r;
}

void BM_BareExchanges25(benchmark::State &state)
{
    Rig &r = rig();
    if (!r.decoder)
        return state.SkipWithError("simulated device did not start");
    const QString host = QString::fromLatin1(kDecoder);
    const QString community = QStringLiteral("mossgate");
    const auto order = snmp::catalogue::probeOrder();
    for (auto _ : state) {
        for (int i = 0; i < 25; ++i)
            benchmark::DoNotOptimize(r.station.engine().GetSNMP(host, community, order[i]));
    }
}
BENCHMARK(BM_BareExchanges25)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same exchanges as a push of a decoder's steps makes, without the push around them.
void BM_BareSets(benchmark::State &state)
{
    Rig &r = rig();
    if (!r.decoder)
        return state.SkipWithError("simulated device did not start");
    const QString host = QString::fromLatin1(kDecoder);
    const QString community = QStringLiteral("wrenfold");
    int variant = 0;
    for (auto _ : state) {
        variant ^= 1;
        const provisioning::PanelValues panel = panelFor(*r.decoder, true, variant);
        for (const provisioning::PushStep &step : provisioning::pushSteps()) {
            if (step.applies(panel))
                benchmark::DoNotOptimize(
                    r.station.engine().SetSNMP(host, community, step.number, step.setType, step.panelValue(panel)));
        }
    }
}
BENCHMARK(BM_BareSets)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProbeOneDevice(benchmark::State &state)
{
    Rig &r = rig();
    if (!r.decoder)
        return state.SkipWithError("simulated device did not start");
    provisioning::ElementProbe probe(r.station.engine(), r.station.database());
    const QString section = store::Encode_MAC(r.decoder->mac());
    for (auto _ : state) {
        // A first enrolment: the store skips writes that change nothing, so start from no record.
        state.PauseTiming();
        if (!store::DeleteIniSection(section, r.path))
            return state.SkipWithError("the record could not be removed");
        state.ResumeTiming();
        const auto result = probe.run(QString::fromLatin1(kDecoder), QStringLiteral("mossgate"));
        if (!result.succeeded())
            return state.SkipWithError("probe did not succeed");
    }
}
BENCHMARK(BM_ProbeOneDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

provisioning::PanelValues panelFor(const devsim::Device &device, bool decoder, int variant)
{
    provisioning::PanelValues p;
    p.elementMac = device.mac();
    p.role = decoder ? store::Role::Decoder : store::Role::Encoder;
    p.name = variant ? QStringLiteral("BENCH ONE") : QStringLiteral("BENCH TWO");
    p.ip = device.address();
    p.mask = variant ? QStringLiteral("255.255.0.0") : QStringLiteral("255.255.255.0");
    p.gw = variant ? QStringLiteral("127.0.38.254") : QStringLiteral("127.0.38.253");
    p.remoteIp = variant ? QStringLiteral("239.1.1.1") : QStringLiteral("239.1.1.2");
    p.audioInput = variant;
    p.audioType = variant;
    p.audioTx = 1;
    p.sfn = variant;
    p.lowLatency = variant;
    p.atten = 100 + variant;
    p.buffer = 3 + variant;
    p.silDetLevel = 40 + variant;
    p.silDetTime = 50 + variant;
    p.silDetMode = variant;
    return p;
}

// Every step of the element's role changes at each iteration, with the pause at zero: what is left
// is the exchange plus the push's own work (comparisons, the record write, the pause's event loop).
void pushAll(benchmark::State &state, bool decoder)
{
    Rig &r = rig();
    devsim::Device *device = decoder ? r.decoder : r.encoder;
    if (!device)
        return state.SkipWithError("simulated device did not start");
    const QString section = store::Encode_MAC(device->mac());
    if (!store::WriteToINI(section, QStringLiteral("snmpip"), device->address(), r.path)
        || !store::WriteToINI(section, QStringLiteral("snmprw"), QStringLiteral("wrenfold"), r.path))
        return state.SkipWithError("the record could not be written");
    static int variant = 0; // kept across runs: each iteration must differ from the record
    std::int64_t steps = 0;
    for (auto _ : state) {
        variant ^= 1;
        const provisioning::PanelValues panel = panelFor(*device, decoder, variant);
        provisioning::RemoteSaveSnmp push(r.station, [&panel] { return panel; });
        push.setSetAllowedMs(0);
        const provisioning::PushOutcome outcome = push.Remote_Save_SNMP();
        if (outcome.succeeded != outcome.sent || outcome.sent == 0) {
            QString failure;
            for (const provisioning::PushStepOutcome &step : outcome.steps)
                failure += step.text() + QLatin1Char(' ');
            state.SkipWithError(("a step failed: " + failure.toStdString() + std::to_string(outcome.succeeded) + "/"
                                 + std::to_string(outcome.sent))
                                    .c_str());
            break;
        }
        steps += outcome.succeeded;
    }
    state.counters["steps"] = benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
    state.counters["per_step"] =
        benchmark::Counter(double(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PushAllStepsDecoder(benchmark::State &state)
{
    pushAll(state, true);
}
BENCHMARK(BM_PushAllStepsDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PushAllStepsEncoder(benchmark::State &state)
{
    pushAll(state, false);
}
BENCHMARK(BM_PushAllStepsEncoder)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
