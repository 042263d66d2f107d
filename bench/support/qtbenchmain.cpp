#include <QCoreApplication>

#include <benchmark/benchmark.h>

// The main of every benchmark that needs an event loop and nothing more; a benchmark with its own
// main() does not pull this one from the archive.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
