#include "statuscommand.h"

#include "fleetdatabase.h"
#include "fleetrows.h"
#include "signalstop.h"

#include "fleet/fleetmonitor.h"
#include "fleet/operatormarks.h"
#include "store/operatorstate.h"

#include <QElapsedTimer>
#include <QTimer>

namespace snmptool {

namespace {

constexpr int kRounds = 2; // counters need two samples
constexpr qint64 kProgressAfterMs = 1000;

QByteArray formatted(OutputFormat format, const QList<HealthRow> &rows, std::optional<double> roundSeconds)
{
    switch (format) {
    case OutputFormat::Json:
        return formatJson(rows);
    case OutputFormat::Prometheus:
        return formatPrometheus(rows, roundSeconds);
    case OutputFormat::Text:
        break;
    }
    return formatText(rows);
}

} // namespace

int runStatus(const FleetOptions &options, QTextStream &out, QTextStream &err, bool progressToTerminal)
{
    const QString database = fleetDatabasePath(options.database);
    if (const QString why = databaseUnreadable(database); !why.isEmpty()) {
        err << "tramelon-snmp: " << why << "\n";
        return StatusUnknown;
    }
    // Before anything that takes time, so a stop request is never lost.
    SignalStop stop;
    if (!stop.isValid()) {
        err << "tramelon-snmp: cannot watch for SIGINT and SIGTERM: " << stop.error() << "\n";
        return StatusUnknown;
    }
    // Read before polling: a damaged file is said at once, and the rows still come.
    const store::OperatorStateRead marks = store::readOperatorState(store::operatorStatePath(database));
    if (!marks.ok()) {
        err << "tramelon-snmp: " << marks.error << "; acknowledgements and maintenance are not shown\n";
        err.flush();
    }
    fleet::FleetMonitor monitor;
    monitor.setHealthRules(options.rules);
    monitor.setDatabasePath(database);
    monitor.setLocalAddress(options.localAddress);
    monitor.setDevicePort(options.devicePort);
    if (!options.group.isEmpty())
        monitor.setGroupFilter(options.group);
    monitor.reloadElements();
    QString socketError;
    QObject::connect(&monitor, &fleet::FleetMonitor::socketError, &monitor,
                     [&socketError](const QString &message) { socketError = message; });

    QElapsedTimer elapsed;
    elapsed.start();
    bool progressShown = false;
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, &monitor, [&] {
        if (!progressToTerminal || elapsed.elapsed() < kProgressAfterMs)
            return;
        const qsizetype count = monitor.elements().size();
        err << "\rtramelon-snmp: polling " << count << (count == 1 ? " element" : " elements") << ", round "
            << qMin(monitor.roundsCompleted() + 1, kRounds) << " of " << kRounds << "...";
        err.flush();
        progressShown = true;
    });
    progress.start(200);
    // Stopped early, the rows say what is known so far and the exit status follows them.
    int stoppedBy = 0;
    QObject::connect(&stop, &SignalStop::stopRequested, &monitor, [&](int signalNumber) {
        stoppedBy = signalNumber;
        monitor.cancelRounds();
    });
    if (!monitor.elements().isEmpty())
        monitor.runRounds(kRounds, options.intervalSeconds * 1000);
    progress.stop();
    if (progressShown) {
        err << "\r\x1b[K"; // gone before the answer is printed
        err.flush();
    }
    if (stoppedBy) {
        err << "tramelon-snmp: stopped on " << SignalStop::signalName(stoppedBy) << " after "
            << monitor.roundsCompleted() << " of " << kRounds << " rounds; the states as far as known\n";
        err.flush();
    }
    if (!socketError.isEmpty()) {
        err << "tramelon-snmp: " << socketError << "\n";
        return StatusUnknown;
    }

    // The rule the station and serve follow: an element judged OK again ends its acknowledgement,
    // so a later problem is not shown as already seen to.
    if (marks.ok() && !fleet::recoveredAcknowledgements(monitor.elements(), marks.state).isEmpty()) {
        const fleet::AcknowledgementsEnded ended =
            fleet::endRecoveredAcknowledgements(store::operatorStatePath(database), monitor.elements());
        if (!ended.saved)
            err << "tramelon-snmp: " << ended.saved.error << "\n";
    }
    QList<HealthRow> rows = healthRows(monitor);
    applyOperatorState(rows, marks.state, QDateTime::currentDateTimeUtc());
    if (rows.isEmpty() && !options.group.isEmpty()) {
        // A mistyped group must not read as a healthy one.
        err << "tramelon-snmp: no element of " << database << " is in group \"" << options.group << "\"\n";
        return StatusUnknown;
    }
    if (rows.isEmpty())
        err << "tramelon-snmp: no elements in " << database << "\n";
    out << QString::fromUtf8(formatted(options.format, rows, lastRoundSeconds(monitor)));
    out.flush();
    return statusExit(rows, options.ignoreAcknowledged);
}

} // namespace snmptool
