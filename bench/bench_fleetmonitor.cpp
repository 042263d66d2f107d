// The fleet monitor over 1,000 and 10,000 simulated devices (tramelon-devsim, addresses
// 127.3.x.x): the wall time of one round beside the floor (bare UDP request and answer over
// loopback, nothing else) and the same reads made one at a time through the blocking engine,
// the longest stall of the event loop during a round (alone, and in the main window with its
// tree, summary and event pane), and the CPU the monitor's process spends per exchange.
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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <thread>

namespace {

constexpr int kDevices = 1000; // the window's benchmark and the engine's
// Without delay responders (--delay-port 0) a simulated device is one socket, so one process holds
// the largest fleet here within the usual hard open-file limit of 20,000.
constexpr int kDevicesPerSimulator = 10000;
constexpr quint16 kSnmpPort = 16174;
const QString kStationAddress = QStringLiteral("127.3.250.1");

QString deviceAddress(int i)
{
    return QStringLiteral("127.3.%1.%2").arg(i / 250).arg(i % 250 + 1);
}

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// The floor as measured in this run, by requests in flight: wall and client CPU per exchange.
struct Floor
{
    double wallUs = 0;
    double cpuUs = 0;
};
std::map<int, Floor> &floors()
{
    static std::map<int, Floor> measured;
    return measured;
}

// A bare UDP answerer on its own thread: every datagram goes straight back to its sender.
class Echo
{
public:
    Echo()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(0x7F03FA02); // 127.3.250.2
        at.sin_port = 0;
        socklen_t length = sizeof at;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&m_address), &length) != 0)
            return;
        timeval wait{0, 100000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        m_thread = std::thread([this] {
            char buffer[1500];
            while (!m_stop) {
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
                if (n > 0)
                    ::sendto(m_fd, buffer, size_t(n), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
            }
        });
    }
    ~Echo()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_thread.joinable(); }
    const sockaddr_in &address() const { return m_address; }

private:
    int m_fd = -1;
    sockaddr_in m_address{};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Request and answer over loopback with nothing else: a 45-byte request (the size of one of the
// monitor's GETs), answered by the echo, `inFlight` out at once.
void BM_BareUdpFloor(benchmark::State &state)
{
    const int inFlight = int(state.range(0));
    constexpr int kExchanges = 20000;
    Echo echo;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F03FA01); // 127.3.250.1, the station's address in this rig
    timeval wait{1, 0};
    if (!echo.isValid() || fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || ::connect(fd, reinterpret_cast<const sockaddr *>(&echo.address()), sizeof(sockaddr_in)) != 0
        || ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
        state.SkipWithError("cannot set up the loopback sockets");
        if (fd >= 0)
            ::close(fd);
        return;
    }
    char request[45] = {};
    char answer[1500];
    double cpu = 0;
    double wall = 0;
    long lost = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        int sent = 0;
        int received = 0;
        for (; sent < inFlight; ++sent)
            ::send(fd, request, sizeof request, 0);
        while (received < sent) {
            if (::recv(fd, answer, sizeof answer, 0) <= 0) {
                lost += sent - received; // nothing for a second: count the rest as lost
                break;
            }
            ++received;
            if (sent < kExchanges) {
                ::send(fd, request, sizeof request, 0);
                ++sent;
            }
        }
        cpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
        wall += double(clock.nsecsElapsed()) / 1e9;
    }
    ::close(fd);
    const double exchanges = double(state.iterations()) * kExchanges;
    state.SetItemsProcessed(int64_t(exchanges));
    state.counters["in_flight"] = inFlight;
    state.counters["lost"] = double(lost);
    const Floor floor{wall * 1e6 / exchanges, cpu * 1e6 / exchanges};
    state.counters["wall_us_per_exchange"] = floor.wallUs;
    state.counters["cpu_us_per_exchange"] = floor.cpuUs;
    // Kept for the rounds below, which report their ratio to it.
    floors()[inFlight] = floor;
}
BENCHMARK(BM_BareUdpFloor)->Arg(1)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// One simulator process with every device, and a database listing them (every fourth with the
// SFN option, half of them ENCODERs), kept for the whole run.
// The first `silentCount` devices never answer (drop=100): a site that is off.
struct Rig
{
    QTemporaryDir dir;
    QString ini;
    std::vector<std::unique_ptr<QProcess>> simulators;
    QString error;
    QList<QPair<QString, int>> reads; // (address, parameter) of one round of the answering devices
    int devices = 0;
    int silent = 0;
    qint64 readyMs = -1; // from starting the simulators to the last device's "ready"

    explicit Rig(int deviceCount, int silentCount = 0)
        : devices(deviceCount)
        , silent(silentCount)
    {
        ini = dir.filePath(QStringLiteral("nms.ini"));
        QFile db(ini);
        if (!db.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write the rig's files");
            return;
        }
        std::vector<std::unique_ptr<QFile>> configs;
        for (int i = 0; i < devices; ++i) {
            if (i % kDevicesPerSimulator == 0) {
                configs.push_back(std::make_unique<QFile>(dir.filePath(QStringLiteral("devices%1.conf").arg(i))));
                if (!configs.back()->open(QIODevice::WriteOnly)) {
                    error = QStringLiteral("cannot write the rig's files");
                    return;
                }
            }
            QFile &config = *configs.back();
            const bool encoder = i % 2;
            const bool sfn = i % 4 == 0;
            const QString address = deviceAddress(i);
            config.write(QStringLiteral("%1@%2,sfn=%3%4\n")
                             .arg(encoder ? "encoder" : "decoder", address)
                             .arg(sfn)
                             .arg(i < silent ? ",drop=100" : "")
                             .toLatin1());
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
            if (i >= silent) {
                for (const int parameter : fleet::pollParameters(target))
                    reads.append({address, parameter});
            }
        }
        db.close();
        int ready = 0;
        QElapsedTimer waited;
        waited.start();
        for (const auto &config : configs) {
            config->close();
            auto &devsim = *simulators.emplace_back(std::make_unique<QProcess>());
            devsim.setProcessChannelMode(QProcess::MergedChannels);
            devsim.start(QStringLiteral(TRAMELON_BINARY_DIR "/tools/devsim/tramelon-devsim"),
                         {QStringLiteral("--snmp-port"), QString::number(kSnmpPort), QStringLiteral("--delay-port"),
                          QStringLiteral("0"), QStringLiteral("--config"), config->fileName()});
        }
        for (auto &devsim : simulators) {
            QByteArray pending;
            int readyHere = 0;
            const int expected = std::min(kDevicesPerSimulator, devices - ready);
            while (readyHere < expected && waited.elapsed() < 120000 && devsim->state() != QProcess::NotRunning) {
                devsim->waitForReadyRead(1000);
                pending += devsim->readAll();
                qsizetype nl;
                while ((nl = pending.indexOf('\n')) >= 0) {
                    const QByteArray line = pending.left(nl);
                    pending.remove(0, nl + 1);
                    if (line.startsWith("ready "))
                        ++readyHere;
                    else
                        error += QString::fromLocal8Bit(line) + QLatin1Char(' ');
                }
            }
            ready += readyHere;
        }
        readyMs = waited.elapsed();
        if (ready < devices)
            error = QStringLiteral("tramelon-devsim: %1 of %2 devices ready. %3").arg(ready).arg(devices).arg(error);
        else
            error.clear();
    }
    ~Rig()
    {
        for (auto &devsim : simulators) {
            devsim->terminate();
            devsim->waitForFinished(5000);
        }
    }
};

// One rig at a time: two would hold the same addresses.
Rig &rig(int devices = kDevices, int silent = 0)
{
    static std::unique_ptr<Rig> r;
    if (!r || r->devices != devices || r->silent != silent) {
        r.reset();
        r = std::make_unique<Rig>(devices, silent);
    }
    return *r;
}

void configure(fleet::FleetMonitor &monitor, const Rig &rigUsed)
{
    monitor.setDatabasePath(rigUsed.ini);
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
    const int devices = int(state.range(0));
    Rig &here = rig(devices);
    if (!here.error.isEmpty()) {
        state.SkipWithError(qPrintable(here.error));
        return;
    }
    fleet::FleetMonitor monitor;
    configure(monitor, here);
    monitor.runRounds(2, 0); // judged once, so the measured rounds are the steady ones
    qint64 stall = 0;
    double cpu = 0;
    double wall = 0;
    int unanswered = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        stall = std::max(stall, longestStallMs([&] { monitor.runRounds(1, 0); }));
        wall += double(clock.nsecsElapsed()) / 1e9;
        cpu += processCpuSeconds() - cpuBefore;
    }
    for (const auto &e : monitor.elements())
        unanswered += !e.up;
    // Every read of a round is one request and its answer.
    const double exchanges = double(state.iterations()) * double(here.reads.size());
    const double wallUs = wall * 1e6 / exchanges;
    const double cpuUs = cpu * 1e6 / exchanges;
    state.counters["devices"] = double(monitor.elements().size());
    state.counters["simulator_ready_ms"] = double(here.readyMs);
    state.counters["exchanges_per_round"] = double(here.reads.size());
    state.counters["unanswered"] = unanswered;
    state.counters["round_ms"] = double(monitor.lastRoundMs());
    state.counters["longest_stall_ms"] = double(stall);
    state.counters["wall_us_per_exchange"] = wallUs;
    state.counters["cpu_us_per_exchange"] = cpuUs;
    // Against the floor with as many in flight as the monitor allows, when it ran before.
    if (const auto floor = floors().find(fleet::FleetMonitor::kDefaultMaxInFlight); floor != floors().end()) {
        state.counters["wall_x_floor"] = wallUs / floor->second.wallUs;
        state.counters["cpu_x_floor"] = cpuUs / floor->second.cpuUs;
    }
    state.SetItemsProcessed(int64_t(exchanges));
}
BENCHMARK(BM_FleetRound)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Most of the fleet silent (a site off, or devices the database lists that are gone): the rounds
// that find them DOWN, then the steady rounds once they are asked less often, at a 3 s interval.
// The answering devices must keep that interval: every steady round ends within it.
void BM_SilentMajority(benchmark::State &state)
{
    const int devices = int(state.range(0));
    const int silent = int(state.range(1));
    Rig &here = rig(devices, silent);
    if (!here.error.isEmpty()) {
        state.SkipWithError(qPrintable(here.error));
        return;
    }
    constexpr int kIntervalSeconds = 3;
    double firstRoundsMs = 0;
    int downAfterTwo = 0;
    qint64 longestSteadyMs = 0;
    qint64 firstStall = 0;
    qint64 stall = 0;
    double steadyMs = 0;
    int steadyRounds = 0;
    for (auto _ : state) {
        fleet::FleetMonitor monitor;
        configure(monitor, here);
        monitor.setIntervalSeconds(kIntervalSeconds);
        QElapsedTimer clock;
        clock.start();
        firstStall = std::max(firstStall, longestStallMs([&] { monitor.runRounds(2, 0); }));
        firstRoundsMs = double(clock.elapsed());
        downAfterTwo = monitor.stateCounts().value(fleet::Health::Down);
        // Two back-off ceilings: every silent element has reached its longest gap.
        steadyRounds = 2 * monitor.downBackoffCeilingRounds();
        clock.restart();
        for (int round = 0; round < steadyRounds; ++round) {
            stall = std::max(stall, longestStallMs([&] { monitor.runRounds(1, 0); }));
            longestSteadyMs = std::max(longestSteadyMs, monitor.lastRoundMs());
        }
        steadyMs = double(clock.elapsed()) / steadyRounds;
    }
    state.counters["devices"] = devices;
    state.counters["silent"] = silent;
    state.counters["first_two_rounds_ms"] = firstRoundsMs;
    state.counters["down_after_two_rounds"] = downAfterTwo;
    state.counters["steady_round_ms"] = steadyMs;
    state.counters["longest_steady_round_ms"] = double(longestSteadyMs);
    state.counters["interval_ms"] = kIntervalSeconds * 1000;
    state.counters["first_rounds_stall_ms"] = double(firstStall);
    state.counters["steady_stall_ms"] = double(stall);
}
BENCHMARK(BM_SilentMajority)
    ->Args({1000, 965})
    ->Args({10000, 9000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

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
        configure(window.fleetMonitor(), rig());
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
