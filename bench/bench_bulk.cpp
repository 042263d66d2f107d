#include "provisioning/bulkchange.h"
#include "provisioning/remotesavesnmp.h"
#include "station/station.h"
#include "store/elementdatabase.h"
#include "store/elementrecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

// A bulk change of one field on 100 simulated DECODERs (goal: < 15 s wall), with 16 devices at a
// time and with one, and with ten of them silent; beside it the single push of the same field to
// one device, with and without the 6 s pause the device is given after a set. The devices run in a
// tramelon-devsim process of their own: the bulk change's main thread waits on its workers.
// Every verified echo is a durable write of nms.ini and of the audit log (in TMPDIR).
namespace {

// Bulk benchmarks keep to 127.6.x.x.
constexpr quint16 kSnmpPort = 16600;
constexpr int kDevices = 100;
constexpr int kSilent = 10; // the last ten, in the silent run

QString addressOf(int i)
{
    return QStringLiteral("127.6.0.%1").arg(10 + i);
}
QString macOf(int i)
{
    return QStringLiteral("2E:8B:F2:06:00:%1").arg(10 + i, 2, 16, QLatin1Char('0')).toUpper();
}

struct Rig
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("nms.ini"));
    QProcess devsim;
    QString error;

    Rig()
    {
        QString config;
        for (int i = 0; i < kDevices; ++i) {
            config += QStringLiteral("decoder@%1,mac=%2,buf=5%3\n")
                          .arg(addressOf(i), macOf(i), i >= kDevices - kSilent ? QStringLiteral(",silent=2") : QString());
            const QString section = store::Encode_MAC(macOf(i));
            const store::ElementDatabase database(path);
            for (const auto &[key, value] : {std::pair{"role", QStringLiteral("2")}, {"name", QStringLiteral("RX-%1").arg(i)},
                                             {"snmpip", addressOf(i)}, {"snmprw", QStringLiteral("wrenfold")},
                                             {"buf", QStringLiteral("5")}}) {
                if (!database.write(section, QString::fromLatin1(key), value)) {
                    error = QStringLiteral("nms.ini could not be written");
                    return;
                }
            }
        }
        QFile file(dir.filePath(QStringLiteral("devices.conf")));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
            error = QStringLiteral("devices.conf could not be written");
            return;
        }
        file.close();
        devsim.setProcessChannelMode(QProcess::MergedChannels);
        devsim.start(QStringLiteral(TRAMELON_BINARY_DIR "/tools/devsim/tramelon-devsim"),
                     {QStringLiteral("--snmp-port"), QString::number(kSnmpPort), QStringLiteral("--delay-port"),
                      QStringLiteral("0"), QStringLiteral("--config"), file.fileName()});
        QByteArray output;
        QElapsedTimer waited;
        waited.start();
        while (output.count("ready ") < kDevices && waited.elapsed() < 30000 && devsim.state() != QProcess::NotRunning) {
            devsim.waitForReadyRead(100);
            output += devsim.readAll();
        }
        if (output.count("ready ") < kDevices)
            error = QStringLiteral("tramelon-devsim: ") + QString::fromLocal8Bit(output.right(500));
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

void bulk(benchmark::State &state, int devices, int parallel)
{
    Rig &r = rig();
    if (!r.error.isEmpty())
        return state.SkipWithError(r.error.toStdString().c_str());
    const store::ElementDatabase database(r.path);
    QList<store::Element> chosen;
    for (const store::Element &e : database.elements()) {
        if (chosen.size() < devices)
            chosen << e;
    }
    static int value = 5; // kept across runs: each iteration differs from every record
    int took = 0;
    for (auto _ : state) {
        value = value == 6 ? 7 : 6;
        QString error;
        const auto assignment = provisioning::parseBulkAssignment(QStringLiteral("buf=%1").arg(value), 22, &error);
        const QList<provisioning::BulkRow> rows = provisioning::planBulkChange(database.elements().mid(0, devices), *assignment);
        provisioning::BulkChange change(database, provisioning::AuditLog(database));
        change.setDevicePort(kSnmpPort);
        change.setParallel(parallel);
        const provisioning::BulkOutcome outcome = change.apply(rows);
        took = 0;
        for (const auto &result : outcome.results)
            took += result.succeeded() ? 1 : 0;
    }
    state.counters["took"] = took;
    // Wall time per device: the iteration's time over the devices it changed.
    state.counters["per_device"] =
        benchmark::Counter(double(devices), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 90 answering devices; the silent ten each cost the reply wait and the read back's.
void BM_Bulk100Parallel16(benchmark::State &state)
{
    bulk(state, kDevices, 16);
}
BENCHMARK(BM_Bulk100Parallel16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Bulk90AnsweringParallel16(benchmark::State &state)
{
    bulk(state, kDevices - kSilent, 16);
}
BENCHMARK(BM_Bulk90AnsweringParallel16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Bulk100OneAtATime(benchmark::State &state)
{
    bulk(state, kDevices, 1);
}
BENCHMARK(BM_Bulk100OneAtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The panel's push of the same one field to one device, as Save runs it: the set, its check, the
// record, the audit line, then the pause (arg: 6000 ms as designed, or 0 for the push's own cost).
void BM_SinglePushOneField(benchmark::State &state)
{
    Rig &r = rig();
    if (!r.error.isEmpty())
        return state.SkipWithError(r.error.toStdString().c_str());
    station::Station station;
    station.setDatabase(store::ElementDatabase(r.path));
    station.setDeviceSnmpPort(kSnmpPort);
    station.engine().setLocalPort(0);
    const store::Element element = station.database().element(store::Encode_MAC(macOf(0)));
    provisioning::PanelValues panel;
    panel.elementMac = element.mac;
    panel.role = store::Role::Decoder;
    for (auto _ : state) {
        // Every other field as the record holds it, so that only the buffer is sent.
        panel.buffer = station.database().element(element.section).value("buf") == QLatin1String("6") ? 7 : 6;
        provisioning::RemoteSaveSnmp push(station, [&] {
            provisioning::PanelValues p = panel;
            const store::Element now = station.database().element(element.section);
            p.name = now.name;
            p.ip = now.value("ip");
            p.mask = now.value("mask");
            p.gw = now.value("gw");
            p.remoteIp = now.value("multi");
            p.audioType = now.value("type").toInt();
            p.silDetMode = now.value("sdm").toInt();
            p.atten = now.value("att").toInt();
            p.silDetLevel = now.value("sdl").toInt();
            p.silDetTime = now.value("sdt").toInt();
            p.sfn = now.value("sfn").toInt();
            p.lowLatency = now.value("llo").toInt();
            return p;
        });
        push.setSetAllowedMs(int(state.range(0)));
        const provisioning::PushOutcome outcome = push.Remote_Save_SNMP();
        if (outcome.sent < 1 || outcome.succeeded != outcome.sent)
            return state.SkipWithError("the push did not verify every change");
        state.counters["sets"] = outcome.sent;
    }
}
BENCHMARK(BM_SinglePushOneField)->Arg(6000)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
