/*
 * Command-line entry of the simulator: it prints help or version, or exits with status 2 on a
 * parse error, a signal-setup failure or any device that cannot be added. SIGINT and SIGTERM are
 * routed through a self-pipe into the event loop. The open-file limit is raised, with a warning if
 * it looks too low for the sockets needed. A Simulator is configured with the ports, trap port and
 * optional trace, a ready line is printed per device, and the event loop runs until a signal quits
 * it.
 */
#include "commandline.h"
#include "simulator.h"
#include "version.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Read end [0] and write end [1], both -1 until watchSignals creates the pipe.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // Only write is called here because it is async-signal-safe; a failed write, such as on a full
    // pipe, is ignored since a byte already pending still wakes the loop.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop from the main thread: the handler only writes to a pipe.
bool watchSignals(QCoreApplication &app)
{
    // Non-blocking so neither the handler nor the drain loop below can stall; close-on-exec keeps
    // both ends out of child processes.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        // Drains every pending byte, as several signals may have arrived; on the non-blocking pipe
        // read returns -1 once it is empty.
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        app.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal restart instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const devsim::CommandLine cl = devsim::parseCommandLine(app.arguments().mid(1));
    if (cl.help) {
        out << devsim::usageText();
        return 0;
    }
    if (cl.version) {
        out << "tramelon-devsim " << platform::kVersionText << "\n";
        return 0;
    }
    if (!cl.error.isEmpty()) {
        err << "tramelon-devsim: " << cl.error << Qt::endl;
        return 2;
    }
    if (!watchSignals(app)) {
        err << "tramelon-devsim: cannot install the signal handlers" << Qt::endl;
        return 2;
    }
    const long files = devsim::raiseFileLimit();
    // One socket per device, two when a delay port is set, plus 32 spare: 500 devices with a delay
    // port need 1000 sockets, so a limit under 1032 warns. A negative limit skips the check.
    const qsizetype sockets = (cl.delayPort ? 2 : 1) * cl.devices.size();
    if (files >= 0 && files < sockets + 32)
        err << "tramelon-devsim: warning: " << cl.devices.size() << " devices need " << sockets
            << " sockets, the open-file limit is " << files << (cl.delayPort ? " (--delay-port 0: one each)" : "")
            << Qt::endl;

    devsim::Simulator simulator;
    simulator.setSnmpPort(cl.snmpPort);
    simulator.setDelayPort(cl.delayPort);
    simulator.setTrapPort(cl.trapPort);
    if (cl.trace)
        simulator.setTraceSink([&out](const QString &line) { out << "trace " << line << Qt::endl; });
    QObject::connect(&simulator, &devsim::Simulator::deviceReady, &app, [&out](devsim::Device *d) {
        out << "ready " << devsim::roleName(d->role()) << ' ' << d->address() << ' ' << d->mac() << Qt::endl;
    });
    QObject::connect(&simulator, &devsim::Simulator::deviceWarning, &app,
                     [&err](devsim::Device *d, const QString &text) {
                         err << "tramelon-devsim: " << d->address() << ": " << text << Qt::endl;
                     });
    // The first device that cannot be added ends the program with status 2; devices already added
    // are deleted when simulator goes out of scope.
    for (const devsim::DeviceConfig &config : cl.devices) {
        const auto added = simulator.addDevice(config);
        if (!added.device) {
            err << "tramelon-devsim: " << devsim::roleName(config.role) << '@' << config.address << ": "
                << added.error << Qt::endl;
            return 2;
        }
    }
    return app.exec();
}
