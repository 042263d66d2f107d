#pragma once

#include "fleet/counterhistory.h"
#include "fleet/eventlog.h"
#include "fleet/fleetmonitor.h"
#include "fleet/trapfeed.h"
#include "fleet/trapreceiver.h"
#include "station/operatorwatch.h"
#include "store/elementdatabase.h"

#include <QObject>
#include <QString>

#include <optional>

namespace station {

// The station-wide watch over the fleet: the background monitor, the trap receiver, the event log
// both write to and the counters kept for the plots. One per running station, whichever window
// shows them, so it lives in the station context rather than in a window.
class FleetServices : public QObject
{
    Q_OBJECT
public:
    explicit FleetServices(QObject *parent = nullptr);

    fleet::FleetMonitor &monitor() { return m_monitor; }
    fleet::EventLog &eventLog() { return m_eventLog; }
    fleet::CounterHistory &counterHistory() { return m_counterHistory; }
    fleet::TrapReceiver &traps() { return m_traps; }
    // The operator's acknowledgements and maintenance windows, watched from startMonitoring() on.
    OperatorWatch &operatorWatch() { return m_operatorWatch; }

    // The stored monitoring interval, clamped to what the monitor accepts.
    static int storedIntervalSeconds();
    // The health rules' limits from the settings; a missing or unreadable value keeps its default.
    static fleet::HealthRules storedHealthRules();
    // Points the monitor at the database, the interface and the device port, and starts it.
    void startMonitoring(const store::ElementDatabase &database, const QString &localAddress, quint16 devicePort,
                         int intervalSeconds);
    // Listens for traps on `address`: on `port` when given, else on the stored "Trap Port"
    // setting, else 162.
    void startTraps(const store::ElementDatabase &database, const QString &address, std::optional<quint16> port);
    // The operator chose another interface: the monitor polls from it and, once started, traps
    // follow, since the devices send them where they are told the station is.
    void followInterface(const QString &address);
    // A new interval for the monitor, kept in the settings (a failure to keep it is reported).
    // False when the settings file did not keep it; the interval is in force all the same.
    [[nodiscard]] bool changeInterval(int seconds);

private:
    fleet::EventLog m_eventLog;
    fleet::FleetMonitor m_monitor;
    fleet::CounterHistory m_counterHistory;
    fleet::TrapReceiver m_traps;
    fleet::TrapFeed m_trapFeed{m_traps, m_eventLog};
    OperatorWatch m_operatorWatch{m_monitor, m_eventLog};
    quint16 m_trapPort = fleet::TrapReceiver::kDefaultPort;
    bool m_trapsStarted = false;
};

} // namespace station
