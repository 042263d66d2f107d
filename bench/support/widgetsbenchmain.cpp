#include "platform/messagebox.h"

#include <QApplication>

#include <benchmark/benchmark.h>

// The main of every benchmark that shows widgets: the offscreen platform unless the caller chose
// one, and every message box answered OK so no run waits for a click.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::setMessageHandler([](const platform::MessageRequest &) { return platform::MessageAnswer::Ok; });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
