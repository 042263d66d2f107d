#pragma once

#include "station/counterhistory.h"
#include "station/eventlog.h"
#include "station/fleetmonitor.h"
#include "station/trapfeed.h"
#include "station/trapreceiver.h"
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

    FleetMonitor &monitor() { return m_monitor; }
    EventLog &eventLog() { return m_eventLog; }
    CounterHistory &counterHistory() { return m_counterHistory; }
    TrapReceiver &traps() { return m_traps; }

    // The stored monitoring interval, clamped to what the monitor accepts.
    static int storedIntervalSeconds();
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
    void changeInterval(int seconds);

private:
    EventLog m_eventLog;
    FleetMonitor m_monitor;
    CounterHistory m_counterHistory;
    TrapReceiver m_traps;
    TrapFeed m_trapFeed{m_traps, m_eventLog};
    quint16 m_trapPort = TrapReceiver::kDefaultPort;
    bool m_trapsStarted = false;
};

} // namespace station
