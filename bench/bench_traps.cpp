// A flood of traps at the receiver, alone and in the main window: the rate it handles, the longest
// stall of the event loop it runs in, and whether everything the socket delivered was handled. Senders 127.5.0.2-101 (one
// element each in the database), receiver 127.5.0.1:19167.
#include "mainwindow/mainwindow.h"
#include "fleet/eventlog.h"
#include "fleet/trapfeed.h"
#include "fleet/trapreceiver.h"

#include "store/elementrecord.h"
#include "store/inistore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <ctime>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char kReceiver[] = "127.5.0.1";
constexpr quint16 kPort = 19167;
constexpr int kSenders = 100;
constexpr int kTraps = 100000;

QString senderAddress(int i)
{
    return QStringLiteral("127.5.0.%1").arg(i + 2);
}

// An enterprise-specific v1 trap from `agent` with one binding, as the simulator sends them.
QByteArray trapFrom(int i)
{
    QByteArray trap = QByteArray::fromHex("303f02010004086d6f737367617465a43006092b06010401dc844f0140047f050000"
                                          "020106020101430300d43130123010060b2b06010401dc844f012000420102");
    trap[33] = char(i + 2); // the agent address's last byte
    return trap;
}

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class LoopProbe : public QObject
{
public:
    qint64 longestGapNs = 0;
    qint64 longestCpuNs = 0;

    void start()
    {
        m_running = true;
        m_wall.start();
        m_cpu = threadCpuNs();
    }
    void stop() { m_running = false; }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        if (m_running) {
            longestGapNs = std::max(longestGapNs, m_wall.nsecsElapsed());
            const qint64 cpu = threadCpuNs();
            longestCpuNs = std::max(longestCpuNs, cpu - m_cpu);
            m_cpu = cpu;
            m_wall.restart();
        }
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        return true;
    }

private:
    bool m_running = false;
    QElapsedTimer m_wall;
    qint64 m_cpu = 0;
};

// Datagrams the kernel dropped for want of room on the receiver's socket (/proc/net/udp "drops").
qint64 kernelDrops()
{
    QFile file(QStringLiteral("/proc/net/udp"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = QStringLiteral("0100057F:%1").arg(kPort, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 12 && fields[1] == local)
            return fields.last().toLongLong();
    }
    return -1;
}

// Sends `count` traps round-robin from the senders, paced to `rate` a second (0: as fast as it can).
void flood(int count, int rate, std::atomic<qint64> *sent)
{
    std::vector<int> sockets;
    for (int i = 0; i < kSenders; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, qPrintable(senderAddress(i)), &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        sockets.push_back(fd);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    inet_pton(AF_INET, kReceiver, &to.sin_addr);
    std::vector<QByteArray> traps;
    for (int i = 0; i < kSenders; ++i)
        traps.push_back(trapFrom(i));
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < count; ++n) {
        if (rate > 0) {
            const auto due = start + std::chrono::microseconds(qint64(n) * 1000000 / rate);
            if (std::chrono::steady_clock::now() < due)
                std::this_thread::sleep_until(due);
        }
        const QByteArray &trap = traps[n % kSenders];
        if (::sendto(sockets[n % kSenders], trap.constData(), trap.size(), 0, reinterpret_cast<sockaddr *>(&to),
                     sizeof to)
            == trap.size())
            sent->fetch_add(1);
    }
    for (const int fd : sockets)
        ::close(fd);
}

// The database's path, or empty when it could not be written.
QString writeDatabase(const QTemporaryDir &dir)
{
    const QString ini = dir.filePath(QStringLiteral("nms.ini"));
    for (int i = 0; i < kSenders; ++i) {
        const QString section = QStringLiteral("2E8BF205%1").arg(i + 2, 4, 16, QLatin1Char('0')).toUpper();
        if (!store::WriteToINI(section, store::key::name, QStringLiteral("UNIT-%1").arg(i), ini)
            || !store::WriteToINI(section, store::key::snmpip, senderAddress(i), ini))
            return {};
    }
    return ini;
}

// One flood of kTraps at `rate` into a listening receiver, its figures into `state`.
void measureFlood(benchmark::State &state, fleet::TrapReceiver &receiver, int rate, const fleet::EventLog *log)
{
    quint64 events = 0;
    QObject::connect(&receiver, &fleet::TrapReceiver::trapReceived, [&events](const fleet::TrapEvent &event) {
        events += event.bindings.size(); // touch what a pane would show
    });
    const qint64 dropsBefore = kernelDrops();
    const std::size_t linesBefore = log ? log->recent().size() : 0;

    // A posted event, re-posted each time it is delivered, goes through the loop as a window's
    // repaint request does: the longest gap between two deliveries is the longest the window
    // would have waited to paint. On a shared machine the wall-clock gap also holds time the
    // process was not scheduled at all; the thread's own CPU time over the same gap is the work
    // done in one go.
    LoopProbe probe;
    QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
    std::atomic<qint64> sent{0};
    QElapsedTimer wall;
    wall.start();
    probe.start();
    std::thread sender(flood, kTraps, rate, &sent);
    // The loop runs as a window's does, until the sender is done and nothing more arrives for 200 ms.
    qint64 lastArrivalNs = 0;
    QElapsedTimer quiet;
    quiet.start();
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&receiver, &fleet::TrapReceiver::countersChanged, &loop, [&] {
        lastArrivalNs = wall.nsecsElapsed();
        quiet.restart();
    });
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if ((sent.load() == kTraps && quiet.elapsed() > 200) || wall.elapsed() > 120000)
            loop.quit();
    });
    watch.start(50);
    loop.exec();
    probe.stop();
    sender.join();
    const qint64 drops = kernelDrops() - dropsBefore;
    const auto &c = receiver.counters();
    state.SetIterationTime(double(lastArrivalNs) / 1e9);
    state.counters["sent"] = double(sent.load());
    state.counters["handled"] = double(c.traps);
    state.counters["kernel_drops"] = double(drops);
    // Delivered by the socket but not handled: must be zero.
    state.counters["lost"] = double(sent.load() - drops - qint64(c.traps));
    state.counters["handled_per_s"] = double(c.traps) / (double(lastArrivalNs) / 1e9);
    state.counters["longest_stall_ms"] = double(probe.longestGapNs) / 1e6;
    state.counters["longest_busy_cpu_ms"] = double(probe.longestCpuNs) / 1e6;
    state.counters["unknown"] = double(c.unknownSenders);
    if (log)
        state.counters["log_lines"] = double(log->recent().size() - linesBefore);
    benchmark::DoNotOptimize(events);
}

void BM_TrapFlood(benchmark::State &state)
{
    const int rate = int(state.range(0));
    const bool withLog = state.range(1) != 0; // the event log and its flood guard, as in the window
    QTemporaryDir dir;
    const QString ini = writeDatabase(dir);
    if (ini.isEmpty())
        return state.SkipWithError("the database could not be written");
    for (auto _ : state) {
        fleet::TrapReceiver receiver(ini);
        if (!receiver.listen(QString::fromLatin1(kReceiver), kPort)) {
            state.SkipWithError(qPrintable(receiver.failure()));
            return;
        }
        fleet::EventLog log(dir.filePath(QStringLiteral("events.jsonl")));
        std::unique_ptr<fleet::TrapFeed> feed;
        if (withLog)
            feed = std::make_unique<fleet::TrapFeed>(receiver, log);
        measureFlood(state, receiver, rate, withLog ? &log : nullptr);
    }
}
BENCHMARK(BM_TrapFlood)
    ->ArgsProduct({{10000, 50000, 0}, {0, 1}})
    ->ArgNames({"rate", "log"})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same flood into the main window, shown (offscreen), its event pane taking the lines.
void BM_TrapFloodMainWindow(benchmark::State &state)
{
    const int rate = int(state.range(0));
    QTemporaryDir dir;
    const QString ini = writeDatabase(dir);
    if (ini.isEmpty())
        return state.SkipWithError("the database could not be written");
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
    for (auto _ : state) {
        mainwindow::MainWindow window{store::ElementDatabase(ini)};
        window.station().setLocalNmsIpAddress(QString::fromLatin1(kReceiver));
        window.Load_Config();
        window.show();
        window.startTraps(kPort);
        if (!window.trapReceiver().isListening()) {
            state.SkipWithError(qPrintable(window.trapReceiver().failure()));
            return;
        }
        QCoreApplication::processEvents();
        measureFlood(state, window.trapReceiver(), rate, &window.eventLog());
    }
}
BENCHMARK(BM_TrapFloodMainWindow)
    ->Arg(10000)->Arg(0)->ArgName("rate")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The work per trap without the socket: decode, find the element, put the event in words.
void BM_HandleTrap(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString ini = writeDatabase(dir);
    if (ini.isEmpty())
        return state.SkipWithError("the database could not be written");
    fleet::TrapReceiver receiver(ini);
    std::vector<QByteArray> traps;
    for (int i = 0; i < kSenders; ++i)
        traps.push_back(trapFrom(i));
    const QHostAddress source(QString::fromLatin1(kReceiver));
    std::size_t n = 0;
    for (auto _ : state) {
        const QByteArray &trap = traps[n++ % traps.size()];
        receiver.handleDatagram(std::span(reinterpret_cast<const std::uint8_t *>(trap.constData()), std::size_t(trap.size())),
                                source, 162);
    }
    if (receiver.counters().unknownSenders)
        state.SkipWithError("traps not matched to their elements");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleTrap);

} // namespace

