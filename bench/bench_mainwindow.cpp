/*
 * Writes a 10,000-record element database into a temporary directory once, keeps it in a
 * function-local static `Rig`, and times three main-window operations against it: a full start-up
 * until the window is exposed, a rebuild of the element list, and loading single elements. `main`
 * points the config and runtime directories at a temporary home and forces the offscreen platform
 * if none is set. It then records the EULA setting, stubs the local IP table and every message
 * prompt, and builds the rig before any benchmark runs, so generating the file is never timed.
 */
#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "platform/messagebox.h"
#include "platform/settingsstore.h"
#include "station/instancelock.h"
#include "station/nmsinterfaces.h"
#include "store/elementrecord.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <benchmark/benchmark.h>

// The main window over a 10,000-element database: start-up to the window shown, a rebuild of
// the element list, and loading one element into the panel. Nothing talks to a device.
namespace {

// Used both to generate the records and as the modulus when `BM_Load_Element` picks a node.
constexpr int kElements = 10000;

// `dir` is declared before `source` so it is constructed first; `source` is derived from its path.
struct Rig
{
    QTemporaryDir dir;
    QString source = dir.filePath(QStringLiteral("nms.ini"));
    // Incremented before use, so the first copy is copy-1.ini and no two copies share a name.
    int copies = 0;

    Rig()
    {
        // Records as enrolment writes them: 24 keys for an encoder, 25 for a decoder.
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        QByteArray text;
        for (int i = 1; i <= kElements; ++i) {
            // Every fourth record is an encoder (i = 4, 8, …): 2,500 encoders and 7,500 decoders.
            const bool encoder = i % 4 == 0;
            const QByteArray address = QStringLiteral("127.%1.%2.%3").arg(1 + i / 65536).arg((i / 256) % 256).arg(i % 256).toLatin1();
            // The section name ends in i as six upper-case hex digits: i = 300 ends in 00012C.
            text += "[2E8BF2" + QByteArray::number(i, 16).toUpper().rightJustified(6, '0') + "]\n";
            // Names are padded with spaces to 16 characters, so ELEMENT-10000 (13 characters) gets
            // three trailing spaces.
            text += "NAME=" + QStringLiteral("ELEMENT-%1").arg(i).leftJustified(16).toLatin1() + "\nIP=" + address
                + "\nMASK=255.255.0.0\nGW=127.1.0.254\nTYPE=0\nVER=4.12\nBOUND=0\nROLE=" + (encoder ? "1" : "2")
                + "\nMULTI=239.1.2.3\nSN=SN" + QByteArray::number(i) + "\nSFN=0\nLLO=0\nSNMPIP=" + address
                + "\nSNMPRW=wrenfold\nSNMPRO=mossgate\nSNMPNM=255.255.0.0\nSNMPGW=127.1.0.254\nSNMPDN=127.1.0.253\nSNMPTR=127.1.0.1\n";
            // The role-specific keys follow the shared ones: three for an encoder, six for a
            // decoder.
            text += encoder ? "INPUT=1\nTX=1\nREMOTE=127.1.0.200\n"
                            : "ATT=200\nBUF=10\nSDL=37\nSDT=43\nSDM=0\nDLY=0\n";
        }
        // The whole text is built in memory and written in one call; the QFile closes when the
        // constructor returns.
        file.write(text);
    }
    // A copy under a new name, so a start reads the file as a fresh process would.
    QString freshCopy()
    {
        const QString path = dir.filePath(QStringLiteral("copy-%1.ini").arg(++copies));
        QFile::copy(source, path);
        return path;
    }
};

Rig &rig()
{
    // Constructed on the first call; `main` makes that call before benchmarking starts.
    static Rig instance;
    return instance;
}

void BM_StartToWindowShown(benchmark::State &state)
{
    for (auto _ : state) {
        // The copy and the lock are made untimed, so each timed start sees a file no earlier start
        // has opened.
        state.PauseTiming();
        const QString path = rig().freshCopy();
        station::InstanceLock lock(rig().dir.filePath(QStringLiteral("bench.lock")));
        state.ResumeTiming();

        std::unique_ptr<mainwindow::MainWindow> window =
            mainwindow::startStation({}, store::ElementDatabase(path), lock);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            state.SkipWithError("window not exposed");
        // Drains the events queued by showing the window, so that work counts toward start-up.
        QCoreApplication::processEvents();

        state.PauseTiming();
        benchmark::DoNotOptimize(window->tree()->nodeCount());
        // The window is destroyed and the copy deleted untimed; the delete keeps the directory
        // from growing by one file per iteration.
        window.reset();
        QFile::remove(path);
        state.ResumeTiming();
    }
}
// Pinned to five iterations because each one parses the whole 10,000-record file.
BENCHMARK(BM_StartToWindowShown)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Refresh_Element_List(benchmark::State &state)
{
    // A single window, built outside the loop, is rebuilt on every iteration.
    mainwindow::MainWindow window{store::ElementDatabase(rig().source)};
    window.show();
    for (auto _ : state) {
        window.Refresh_Element_List();
        benchmark::DoNotOptimize(window.tree()->nodeCount());
    }
    state.counters["elements"] = window.tree()->nodeCount();
}
BENCHMARK(BM_Refresh_Element_List)->Unit(benchmark::kMillisecond);

void BM_Load_Element(benchmark::State &state)
{
    mainwindow::MainWindow window{store::ElementDatabase(rig().source)};
    window.show();
    // Runs once untimed, before any node is fetched from the tree.
    window.Load_Config();
    mainwindow::ElementTree *tree = window.tree();
    // 997 shares no factor with 10000, so (i*997)%10000 visits every index before repeating: 0,
    // 997, 1994, … and i = 11 gives 967.
    int i = 0;
    for (auto _ : state) {
        // Alternate roles and spread over the file: encoders and decoders, start, middle and end.
        window.Load_Element(tree->node((i * 997) % kElements));
        ++i;
    }
}
BENCHMARK(BM_Load_Element)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Never the operator's own settings, lock or display.
    QTemporaryDir home;
    // Settings and the instance lock land under the temporary home, not the user's own
    // directories.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    // An existing value is kept, so a real display can still be chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Stored before any window is built; if it cannot be stored, the run aborts.
    if (!platform::saveSetting(QString::fromLatin1(platform::kSettingEula), QStringLiteral("1")))
        qFatal("the settings file cannot be written");
    // The station sees a single local address.
    station::setLocalIpTableProvider([] { return QStringList{QStringLiteral("127.1.0.1")}; });
    // Every message box is answered Ok without showing, so no run blocks on a prompt.
    platform::setMessageHandler([](const platform::MessageRequest &) { return platform::MessageAnswer::Ok; });
    rig();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
