#include "platform/dottedquad.h"
#include "provisioning/discovery.h"

#include "simulator.h"

#include <benchmark/benchmark.h>

// Discovery of a /24 on loopback with 50 answering devices (half ENCODERs, which leave four
// role questions unanswered, half DECODERs) and 204 silent addresses. The devices run in this
// process, on the same event loop: the figure includes their work. Goal: under 3 s wall.
namespace {

// Discovery keeps to 127.0.86-89.x; the benchmark to 127.0.86.x.
constexpr quint16 kSnmpPort = 16286;

devsim::Simulator &rig()
{
    static devsim::Simulator *sim = [] {
        auto *s = new devsim::Simulator;
        s->setSnmpPort(kSnmpPort);
        s->setDelayPort(0);
        for (int i = 1; i <= 50; ++i)
            s->addDevice(QStringLiteral("%1@127.0.86.%2,mac=2E:8B:F2:00:86:%3")
                             .arg(i % 2 ? QStringLiteral("encoder") : QStringLiteral("decoder"))
                             .arg(i * 5)
                             .arg(i, 2, 16, QLatin1Char('0')));
        return s;
    }();
    return *sim;
}

void BM_DiscoverSlash24With50(benchmark::State &state)
{
    const std::size_t devices = rig().devices().size();
    provisioning::Discovery discovery;
    discovery.setDevicePort(kSnmpPort);
    discovery.setLocalAddress(QStringLiteral("127.0.86.1"));
    const provisioning::AddressRange range{*platform::parseDottedQuad(std::string_view("127.0.86.1")),
                                           *platform::parseDottedQuad(std::string_view("127.0.86.254"))};
    int found = 0;
    for (auto _ : state) {
        const provisioning::DiscoveryResult result = discovery.run(range, QStringLiteral("mossgate"));
        found = int(result.devices.size());
        if (!result.ok() || std::size_t(found) != devices) {
            state.SkipWithError("not every device was found");
            break;
        }
    }
    state.counters["found"] = found;
}
BENCHMARK(BM_DiscoverSlash24With50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
