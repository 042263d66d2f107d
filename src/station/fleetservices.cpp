/*
 * Owns the station's fleet watch and wires its parts together. The constructor gives the monitor
 * the shared event log, records counter history after every monitor round, and routes each
 * received trap to the monitor's pollOnTrap. startMonitoring and startTraps configure their parts
 * from the database path, the settings and the arguments, and then start them. followInterface
 * moves polling and, once traps have started, the trap listener to a new address. changeInterval
 * applies a new interval and saves it.
 */
#include "station/fleetservices.h"

#include "platform/settingsstore.h"

namespace station {

FleetServices::FleetServices(QObject *parent)
    : QObject(parent)
{
    // Set in the constructor, before any start, so the monitor's events land in the same log the
    // trap feed and operator watch write to.
    m_monitor.setEventLog(&m_eventLog);
    // Connected first, so the plots' history holds a round before any window shows it.
    connect(&m_monitor, &fleet::FleetMonitor::roundFinished, this,
            [this] { m_counterHistory.record(m_monitor.elements()); });
    // Each trap makes the monitor poll outside its regular rounds.
    connect(&m_traps, &fleet::TrapReceiver::trapReceived, &m_monitor, &fleet::FleetMonitor::pollOnTrap);
}

int FleetServices::storedIntervalSeconds()
{
    // A missing setting gives the default, and any stored value is clamped to the range the
    // monitor accepts.
    return fleet::FleetMonitor::clampInterval(platform::getSettingNumber(
        QString::fromLatin1(platform::kSettingMonitorInterval), fleet::FleetMonitor::kDefaultIntervalSeconds));
}

fleet::HealthRules FleetServices::storedHealthRules()
{
    fleet::HealthRules rules;
    const auto stored = [](const char *key, double fallback) {
        // A missing setting is read as empty text. Whenever parseRatePerMinute yields no value,
        // the rule keeps its built-in default.
        return fleet::parseRatePerMinute(platform::getSetting(QString::fromLatin1(key), QString())).value_or(fallback);
    };
    rules.badFramesPerMinute = stored(platform::kSettingErrorsPerMinute, rules.badFramesPerMinute);
    rules.badSyncsPerMinute = stored(platform::kSettingBadSyncsPerMinute, rules.badSyncsPerMinute);
    return rules;
}

void FleetServices::startMonitoring(const store::ElementDatabase &database, const QString &localAddress,
                                    quint16 devicePort, int intervalSeconds)
{
    m_monitor.setDatabasePath(database.path());
    m_monitor.setLocalAddress(localAddress);
    m_monitor.setDevicePort(devicePort);
    m_monitor.setIntervalSeconds(intervalSeconds);
    m_monitor.setHealthRules(storedHealthRules());
    // The operator watch reads its file synchronously here, before the monitor starts its rounds.
    m_operatorWatch.start(database.path());
    m_monitor.start();
}

void FleetServices::startTraps(const store::ElementDatabase &database, const QString &address,
                               std::optional<quint16> port)
{
    const int stored =
        platform::getSettingNumber(QString::fromLatin1(platform::kSettingTrapPort), fleet::TrapReceiver::kDefaultPort);
    // An explicit port wins even when the stored value is valid. Without one, a stored 0 or 70000
    // gives the default port, and a stored 1162 gives 1162.
    m_trapPort = port ? *port : stored >= 1 && stored <= 65535 ? quint16(stored) : fleet::TrapReceiver::kDefaultPort;
    m_traps.setDatabasePath(database.path());
    // Set before listen, so followInterface keeps retrying even if this first listen fails.
    m_trapsStarted = true;
    m_traps.listen(address, m_trapPort);
}

void FleetServices::followInterface(const QString &address)
{
    m_monitor.setLocalAddress(address);
    // It relistens when the address changed or the listener is down, so picking the same address
    // again retries after a failed listen.
    if (m_trapsStarted && (address != m_traps.address() || !m_traps.isListening()))
        m_traps.listen(address, m_trapPort);
}

bool FleetServices::changeInterval(int seconds)
{
    m_monitor.setIntervalSeconds(seconds);
    // It saves what the monitor reports back after setIntervalSeconds, not the raw argument, so
    // the saved value is the one actually in force.
    return platform::saveSetting(QString::fromLatin1(platform::kSettingMonitorInterval),
                                 QString::number(m_monitor.intervalSeconds()));
}

} // namespace station
