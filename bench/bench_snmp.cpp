/*
 * Measures the SNMP codec on its own, building GET and SET requests and decoding one fixed reply,
 * and then a full request and reply over loopback. A `Responder` thread with raw POSIX sockets
 * answers every datagram with that reply, patched to match the request. One exchange benchmark
 * goes through `SnmpEngine`, and the other opens a bare QUdpSocket for each iteration. Each
 * exchange benchmark creates its own responder and destroys it when the run ends, so only one is
 * bound to the device port at a time.
 */
#include "snmp/snmpcodec.h"
#include "snmp/snmpengine.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <benchmark/benchmark.h>
#include <thread>

namespace {

// Three separate loopback addresses keep the engine's, the bare socket's and the device's
// endpoints apart.
const char kStationEngine[] = "127.0.3.10";
const char kStationBare[] = "127.0.3.11";
const char kDevice[] = "127.0.3.12";
constexpr quint16 kDevicePort = 16170;

// Returned by value, so `serve` can patch its own copy while the codec benchmarks read theirs.
snmp::Bytes sampleReply()
{
    snmp::Bytes r = {0x30, 0x2F, 0x02, 0x01, 0x00, 0x04, 0x08, 'm', 'o', 's', 's', 'g', 'a', 't', 'e',
                     0xA2, 0x20, 0x02, 0x01, 0x07, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x15, 0x30, 0x13,
                     0x06, 0x0B, 0x2B, 0x06, 0x01, 0x04, 0x01, 0xDC, 0x84, 0x4F, 0x01, 0x0E, 0x00,
                     0x40, 0x04, 192, 168, 1, 15};
    return r;
}

void BM_EncodeGetRequest(benchmark::State &state)
{
    // Cycles through 1..250 and never reaches 0, because 250 wraps back to 1.
    std::uint8_t id = 1;
    for (auto _ : state) {
        auto request = snmp::buildGetRequest("mossgate", 15, id);
        benchmark::DoNotOptimize(request);
        id = id == 250 ? 1 : id + 1;
    }
    // Reporting one item per iteration gives a per-second rate in the output.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeGetRequest);

void BM_DecodeReply(benchmark::State &state)
{
    const snmp::Bytes reply = sampleReply();
    for (auto _ : state) {
        auto text = snmp::Decode_SNMP_Response(reply);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeReply);

// One message each way: what an exchange costs the codec.
void BM_EncodeGetAndDecode(benchmark::State &state)
{
    const snmp::Bytes reply = sampleReply();
    for (auto _ : state) {
        auto request = snmp::buildGetRequest("mossgate", 14, 9);
        auto text = snmp::Decode_SNMP_Response(reply);
        benchmark::DoNotOptimize(request);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeGetAndDecode);

void BM_EncodeSetAndDecode(benchmark::State &state)
{
    const snmp::Bytes reply = sampleReply();
    for (auto _ : state) {
        auto request = snmp::buildSetRequest("wrenfold", 14, 64, "192.168.1.15", 9);
        auto text = snmp::Decode_SNMP_Response(reply);
        benchmark::DoNotOptimize(request);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeSetAndDecode);

// A device in its own thread with plain sockets: answers every request with its own parameter.
class Responder
{
public:
    // The socket is bound before the thread starts, so `serve` never polls an unbound descriptor.
    Responder()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kDevicePort);
        ::inet_pton(AF_INET, kDevice, &a.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        m_thread = std::thread([this] { serve(); });
    }
    // `serve` rechecks `m_stop` at least every 50 ms, so the join waits about that long. The
    // descriptor is closed only after the join, so the thread never touches a closed socket.
    ~Responder()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }

private:
    void serve()
    {
        // Copied once per thread; each request overwrites the same two bytes in place.
        snmp::Bytes reply = sampleReply();
        std::uint8_t buffer[512];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // A timeout or poll error loops back to check `m_stop` again.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &len);
            // Shorter datagrams are ignored because `buffer[41]` is read below.
            if (n < 42)
                continue;
            reply[19] = buffer[19]; // the request id, echoed as a device does
            reply[41] = buffer[41];
            ::sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), len);
        }
    }
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_EngineExchange(benchmark::State &state)
{
    // Lives for this run only; its destructor stops and joins the thread.
    Responder device;
    snmp::SnmpEngine engine;
    engine.setLocalAddress(QString::fromLatin1(kStationEngine));
    engine.setDevicePort(kDevicePort);
    const QString host = QString::fromLatin1(kDevice);
    const QString community = QStringLiteral("mossgate");
    for (auto _ : state) {
        // An empty answer is taken as no reply, and the run stops.
        const QString answer = engine.GetSNMP(host, community, 14);
        if (answer.isEmpty()) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
// Real time is used because waiting on the socket costs little CPU time.
BENCHMARK(BM_EngineExchange)->UseRealTime();

// The same socket operations without the engine: bind, send, receive, close.
void BM_BareExchange(benchmark::State &state)
{
    Responder device;
    const QHostAddress local(QString::fromLatin1(kStationBare));
    const QHostAddress host(QString::fromLatin1(kDevice));
    // The id is fixed at 1; the responder copies it back regardless.
    const auto request = *snmp::buildGetRequest("mossgate", 14, 1);
    const QByteArray datagram(reinterpret_cast<const char *>(request.data()), qsizetype(request.size()));
    for (auto _ : state) {
        QUdpSocket socket;
        // A new socket is bound to a fixed local port on each iteration, so the bind is part of
        // every measured exchange.
        socket.bind(local, 2979, QAbstractSocket::DontShareAddress);
        socket.writeDatagram(datagram, host, kDevicePort);
        // Waits up to one second for the reply before giving up.
        if (!socket.waitForReadyRead(1000)) {
            state.SkipWithError("no answer");
            break;
        }
        auto reply = socket.receiveDatagram().data();
        benchmark::DoNotOptimize(reply);
        socket.close();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareExchange)->UseRealTime();

} // namespace
