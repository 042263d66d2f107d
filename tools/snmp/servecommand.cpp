#include "servecommand.h"

#include "fleetdatabase.h"
#include "fleetrows.h"
#include "metricsserver.h"
#include "signalstop.h"

#include "fleet/eventlog.h"
#include "fleet/fleetmonitor.h"
#include "fleet/operatormarks.h"
#include "store/operatorstate.h"
#include "platform/filelimit.h"
#include "fleet/trapreceiver.h"
#include "trapmetrics.h"

#include <QEventLoop>

namespace snmptool {

namespace {

QString urlOf(const ListenAddress &listen)
{
    const QString host = listen.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + listen.address.toString() + QLatin1Char(']')
                             : listen.address.toString();
    return QStringLiteral("http://%1:%2/metrics").arg(host).arg(listen.port);
}

} // namespace

int runServe(const FleetOptions &options, QTextStream &out, QTextStream &err)
{
    const ListenAddress listen = *options.listen;
    for (const auto &address : {options.listen, options.trapListen}) {
        if (!address)
            continue;
        if (const QString refusal = remoteRefusal(*address); !refusal.isEmpty() && !options.allowRemote) {
            err << "tramelon-snmp: " << refusal << "\n";
            return 2;
        }
    }
    const QString database = fleetDatabasePath(options.database);
    if (const QString why = databaseUnreadable(database); !why.isEmpty()) {
        err << "tramelon-snmp: " << why << "\n";
        return 1;
    }
    // Each scrape client and the monitor's socket take a file; the usual soft limit of 1,024 is
    // far below what the system allows.
    platform::raiseFileLimit();
    // Before anything that takes time, so a stop request is never lost.
    SignalStop stop;
    if (!stop.isValid()) {
        err << "tramelon-snmp: cannot watch for SIGINT and SIGTERM: " << stop.error() << "\n";
        return 1;
    }

    // State changes go to the station's own log ($XDG_STATE_HOME/tramelon-nms/events.jsonl): a
    // service points XDG_STATE_HOME at its state folder. Said once when it cannot be written.
    fleet::EventLog events;
    QObject::connect(&events, &fleet::EventLog::writeFailed, &events, [&err](const QString &message) {
        err << "tramelon-snmp: " << message << "\n";
        err.flush();
    });
    // And once when it takes events again: how many the file lacks (its own line says so too).
    quint64 unwritten = 0;
    QObject::connect(&events, &fleet::EventLog::unwrittenChanged, &events, [&](quint64 count) {
        if (count == 0 && unwritten > 0) {
            err << "tramelon-snmp: the event log " << events.path() << " is written again; " << unwritten
                << (unwritten == 1 ? " event" : " events") << " could not be written\n";
            err.flush();
        }
        unwritten = count;
    });
    fleet::FleetMonitor monitor;
    monitor.setEventLog(&events);
    monitor.setHealthRules(options.rules);
    monitor.setDatabasePath(database);
    monitor.setLocalAddress(options.localAddress);
    monitor.setDevicePort(options.devicePort);
    monitor.setIntervalSeconds(options.intervalSeconds);
    if (options.shard.count > 1)
        monitor.setElementFilter([shard = options.shard](const QString &mac) {
            return shardOf(mac, shard.count) == shard.index;
        });
    // Told once per distinct cause: the monitor retries every round and keeps the states meanwhile.
    QString lastSocketError;
    QObject::connect(&monitor, &fleet::FleetMonitor::socketError, &monitor, [&](const QString &message) {
        if (message != lastSocketError)
            err << "tramelon-snmp: " << message << "\n";
        err.flush();
        lastSocketError = message;
    });

    // The database: a file that cannot be read keeps the last fleet (stale), said once each way;
    // an element that leaves a readable file is said by name.
    const auto say = [&err](const QString &message) {
        err << "tramelon-snmp: " << message << "\n";
        err.flush();
    };
    QObject::connect(&monitor, &fleet::FleetMonitor::databaseReadChanged, &monitor,
                     [say](bool, const QString &message) { say(message); });
    QObject::connect(&monitor, &fleet::FleetMonitor::elementRemoved, &monitor,
                     [say](const QString &, const QString &, const QString &message) { say(message); });

    // More families join this list; each is one function over the exposition.
    QList<MetricFamilies> more{fleetSizeFamilies(monitor, options.shard)};
    more << [&monitor](Exposition &e) {
        using Type = Exposition::Type;
        e.family("tramelon_database_readable", Type::Gauge,
                 u"1 when the last read of the database worked, 0 while the fleet shown is the last one read.");
        e.sample(monitor.isStale() ? 0 : 1);
        // Beside the round's duration: a round longer than this means the interval is not kept.
        e.family("tramelon_poll_interval_seconds", Type::Gauge, u"Seconds between the starts of two poll rounds, as set.");
        e.sample(monitor.intervalSeconds());
        if (monitor.lastDatabaseRead().isValid()) {
            e.family("tramelon_database_last_read_timestamp_seconds", Type::Gauge,
                     u"When the database was last read, seconds since the epoch.");
            e.sample(double(monitor.lastDatabaseRead().toMSecsSinceEpoch()) / 1000.0);
        }
    };
    // The operator's marks: read at each scrape (a small file; the command line changes it at any
    // time); an acknowledgement whose element is OK again is removed after each round. Trouble
    // with the file is said once per cause and leaves it as it is.
    const QString operatorPath = store::operatorStatePath(database);
    QString operatorError;
    const auto readMarks = [&]() {
        store::OperatorStateRead read = store::readOperatorState(operatorPath);
        if (read.error != operatorError && !read.error.isEmpty())
            say(read.error + QStringLiteral("; acknowledgements and maintenance are not exported"));
        operatorError = read.error;
        return read;
    };
    more << [&operatorError](Exposition &e) {
        e.family("tramelon_operator_state_readable", Exposition::Type::Gauge,
                 u"1 when the operator state file (acknowledgements, maintenance) was read or is absent, 0 when damaged or unreadable.");
        e.sample(operatorError.isEmpty() ? 1 : 0);
    };
    QObject::connect(&monitor, &fleet::FleetMonitor::roundFinished, &monitor, [&] {
        const store::OperatorStateRead read = readMarks();
        if (!read.ok() || read.state.acknowledgements.isEmpty())
            return;
        if (fleet::recoveredAcknowledgements(monitor.elements(), read.state).isEmpty())
            return;
        const fleet::AcknowledgementsEnded ended = fleet::endRecoveredAcknowledgements(operatorPath, monitor.elements());
        if (!ended.saved)
            say(ended.saved.error);
    });
    const auto rowsNow = [&monitor, &readMarks] {
        QList<HealthRow> rows = healthRows(monitor);
        applyOperatorState(rows, readMarks().state, QDateTime::currentDateTimeUtc());
        return rows;
    };
    fleet::TrapReceiver traps(database);
    if (options.trapListen) {
        // Without its trap port serve still answers for the fleet: said once, then it goes on.
        if (!traps.listen(options.trapListen->address.toString(), options.trapListen->port))
            err << "tramelon-snmp: " << traps.failure() << "\n";
        err.flush();
        more << trapFamilies(traps, [&monitor] { return healthRows(monitor); });
        QObject::connect(&traps, &fleet::TrapReceiver::trapReceived, &monitor, &fleet::FleetMonitor::pollOnTrap);
    }
    MetricsServer server([&monitor, &more, &rowsNow] { return formatPrometheus(rowsNow(), lastRoundSeconds(monitor), more); });
    // Ready once every element has been asked: before that all states are UNKNOWN.
    server.setReadiness([&monitor] { return monitor.roundsCompleted() > 0; });
    QString error;
    if (!server.listen(listen, &error)) {
        err << "tramelon-snmp: " << error << "\n";
        return 1;
    }
    monitor.reloadElements(); // the first scrape already names every element
    monitor.start();
    out << "listening on " << urlOf(server.boundAddress()) << "\n";
    out.flush();

    QEventLoop loop;
    int stoppedBy = 0;
    QObject::connect(&stop, &SignalStop::stopRequested, &loop, [&](int signalNumber) {
        stoppedBy = signalNumber;
        loop.quit();
    });
    loop.exec();
    monitor.stop();
    out << "stopped on " << SignalStop::signalName(stoppedBy) << " after " << server.scrapes() << " scrapes\n";
    out.flush();
    return 0;
}

} // namespace snmptool
