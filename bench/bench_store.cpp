/*
 * Measures the local INI database at the size of a large installation: parsing, cold and cached
 * reads, the tree build's reads, loading one element, the typed element list, and one stored
 * write. A function-local static generates the file once into a temporary directory, and every
 * benchmark reads or writes that same path. The cold benchmarks call platform::dropProfileCache
 * each iteration so the file is read and parsed again. The warm ones make one read before their
 * loop so the timed part starts from what a first read leaves behind.
 */
#include "platform/profilefile.h"
#include "store/elementdatabase.h"
#include "store/elementrecord.h"
#include "store/inistore.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// The local database at the size of a large installation: 10,000 elements of 29 keys.
namespace {

constexpr int kElements = 10000;

// Six uppercase hex digits of i follow a fixed prefix, so i = 5000 gives "2E8BF2001388" and keys
// stay unique and in order for every i below 16^6.
QString elementKey(int i)
{
    return QStringLiteral("2E8BF2%1").arg(i, 6, 16, QLatin1Char('0')).toUpper();
}

QByteArray generateDatabase()
{
    QByteArray out;
    // Reserved up front so the ten thousand sections append without repeated reallocation.
    out.reserve(6 * 1024 * 1024);
    auto put = [&](const char *key, const QString &value) {
        // Each key is written uppercased as one "KEY=value" line with the value in UTF-8.
        out += QByteArray(key).toUpper() + '=' + value.toUtf8() + '\n';
    };
    for (int i = 0; i < kElements; ++i) {
        // Two of every three elements are decoders (role 2); over 10,000 elements that gives 6,666
        // decoders and 3,334 studios.
        const bool decoder = i % 3 != 0;
        // Spreads i over the last three octets: i = 300 gives 10.0.1.44.
        const QString address = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256);
        out += '[' + elementKey(i).toLatin1() + "]\n";
        using namespace store::key;
        put(name, store::Encode_Name(QStringLiteral("%1 %2").arg(decoder ? "TX SITE" : "STUDIO").arg(i)));
        put(ip, address);
        put(mask, "255.0.0.0");
        put(gw, "10.0.0.1");
        put(input, QString::number(i % 2));
        put(type, QString::number((i / 2) % 2));
        put(tx, "1");
        put(ver, "2.14");
        put(bound, "0");
        put(role, decoder ? "2" : "1");
        put(multi, QStringLiteral("239.192.%1.%2").arg((i / 256) % 256).arg(i % 256));
        put(remote, "192.168.1.91");
        put(att, QString::number(14 + i % 50));
        put(buf, QString::number(1 + i % 8));
        put(sdl, "37");
        put(sdt, "43");
        put(sdm, "0");
        put(sn, QStringLiteral("TRM%1").arg(100000 + i));
        put(sfn, QString::number(i % 2));
        put(llo, "0");
        put(snmpip, address);
        put(snmprw, "wrenfold");
        put(snmpro, "public01");
        put(snmpnm, "255.0.0.0");
        put(snmpgw, "10.0.0.1");
        put(snmpdn, "10.0.0.2");
        put(snmptr, "10.0.0.3");
        put(dly, QString::number(i * 7 % 5000));
        put(srv, "1");
    }
    return out;
}

struct Database
{
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;
    // Any failure to open the file, or a short write, stops the whole run through qFatal rather
    // than letting benchmarks time a partial file.
    Database()
    {
        path = dir.filePath(QStringLiteral("nms.ini"));
        bytes = generateDatabase();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
    }
};

Database &database()
{
    // Built on first use and kept for the run, so every benchmark shares one generated file and
    // its bytes.
    static Database db;
    return db;
}

void sizeCounters(benchmark::State &state)
{
    state.counters["file_bytes"] = double(QFile(database().path).size());
}

// The floor: one parse of the file's bytes, no disk and no cache.
void BM_ParseOnly(benchmark::State &state)
{
    // Parses the generated bytes held in memory, not the file, so no disk access is timed.
    const QByteArray &bytes = database().bytes;
    for (auto _ : state) {
        platform::ProfileDocument doc = platform::ProfileDocument::parse(bytes);
        benchmark::DoNotOptimize(doc);
    }
    sizeCounters(state);
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

// First read after start-up or after another program changed the file: read and parse.
void BM_ColdRead(benchmark::State &state)
{
    const QString &path = database().path;
    for (auto _ : state) {
        platform::dropProfileCache();
        benchmark::DoNotOptimize(store::ReadFromINI(elementKey(0), store::key::name, path, QString()));
    }
}
BENCHMARK(BM_ColdRead)->Unit(benchmark::kMillisecond);

// What the tree build does: every section name, then name and role of each element.
void BM_TreeBuildReads(benchmark::State &state)
{
    const QString &path = database().path;
    // Warms up before the loop so the timed iterations do not include the first parse.
    store::ReadFromINI(elementKey(0), store::key::name, path, QString());
    for (auto _ : state) {
        QStringList sections;
        store::LoadIniSectionsLB(sections, path);
        int decoders = 0;
        for (const QString &section : sections) {
            benchmark::DoNotOptimize(store::ReadFromINI(section, store::key::name, path, QString()));
            // The comparison adds 1 per section whose role reads "2".
            decoders += store::ReadFromINI(section, store::key::role, path, QString()) == "2";
        }
        // Expects 10,000 sections and at least one decoder; any other result means the reads did
        // not see the generated file.
        if (sections.size() != kElements || decoders == 0)
            state.SkipWithError("tree build saw the wrong database");
    }
    state.counters["elements"] = kElements;
}
BENCHMARK(BM_TreeBuildReads)->Unit(benchmark::kMillisecond);

// Loading one element into the panel: the record check and its ~20 keys.
void BM_LoadOneElement(benchmark::State &state)
{
    const QString &path = database().path;
    const QString section = elementKey(kElements / 2);
    // The first twenty keys the generator writes, in its order.
    const char *keys[] = {store::key::name, store::key::ip,    store::key::mask,   store::key::gw,
                          store::key::input, store::key::type, store::key::tx,     store::key::ver,
                          store::key::bound, store::key::role, store::key::multi,  store::key::remote,
                          store::key::att,  store::key::buf,   store::key::sdl,    store::key::sdt,
                          store::key::sdm,  store::key::sn,    store::key::sfn,    store::key::llo};
    // Warms up so only cached lookups and the record check are timed.
    store::ReadFromINI(section, store::key::name, path, QString());
    for (auto _ : state) {
        benchmark::DoNotOptimize(store::IsRecordWithinLimit(section, path));
        for (const char *key : keys)
            benchmark::DoNotOptimize(store::ReadFromINI(section, key, path, store::recordDefault(key)));
    }
    state.SetLabel("20 keys");
}
BENCHMARK(BM_LoadOneElement)->Unit(benchmark::kMicrosecond);

// The typed element list: the first reading after the file changed (parse and records) and every
// later one of the same version (the kept list handed out again).
void BM_ElementListCold(benchmark::State &state)
{
    // Built once outside the loop; only the cache is dropped each iteration, so each elements()
    // call has to rebuild its list.
    const store::ElementDatabase db(database().path);
    for (auto _ : state) {
        platform::dropProfileCache();
        if (db.elements().size() != kElements)
            state.SkipWithError("the list saw the wrong database");
    }
    state.counters["elements"] = kElements;
}
BENCHMARK(BM_ElementListCold)->Unit(benchmark::kMillisecond);

void BM_ElementListKept(benchmark::State &state)
{
    const store::ElementDatabase db(database().path);
    // One call before the loop so every timed call hands back the list already kept.
    benchmark::DoNotOptimize(db.elements());
    for (auto _ : state)
        benchmark::DoNotOptimize(db.elements().size());
}
BENCHMARK(BM_ElementListKept)->Unit(benchmark::kMicrosecond);

// One stored echo: serialise, write a temporary file, flush it to disk, rename it over nms.ini.
void BM_WriteOneValue(benchmark::State &state)
{
    const QString &path = database().path;
    const QString section = elementKey(kElements / 2);
    int i = 0;
    for (auto _ : state) {
        // The value cycles through 14 to 53 (i = 1 gives 15, i = 40 gives 14), so each write
        // differs from the one before it.
        const store::StoreResult result = store::WriteToINI(section, store::key::att, QString::number(14 + ++i % 40), path);
        if (!result.ok)
            state.SkipWithError(qPrintable(result.error));
    }
    sizeCounters(state);
}
BENCHMARK(BM_WriteOneValue)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies this program's main, so it runs with no Qt application object.
BENCHMARK_MAIN();
