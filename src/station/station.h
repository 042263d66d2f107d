#pragma once

#include "snmp/snmpengine.h"
#include "store/elementdatabase.h"
#include "store/elementrole.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace station {

class FleetServices;

// The element the windows act on: the one the main window loaded. Its record is the section
// section() of the database; the role is the one the record held when it was loaded.
struct CurrentElement
{
    QString mac; // colon form, as the tree and the fleet monitor name elements
    store::Role role = store::Role::Unknown;

    QString section() const;
    bool operator==(const CurrentElement &other) const = default;
};

// The state the main window shares with every other window: the one SNMP engine (socket, timer,
// request ids), the chosen station interface, the program variant and the current element.
// Secondary windows receive a Station& instead of reaching into the main window.
class Station : public QObject
{
    Q_OBJECT
public:
    explicit Station(QObject *parent = nullptr);
    ~Station() override;

    snmp::SnmpEngine &engine() { return m_engine; }
    // The fleet monitor, trap receiver and event log: one set per running station. Idle until a
    // window starts them.
    FleetServices &fleet() { return *m_fleet; }

    // strLocalNMSIPAddress: both the SNMP socket and the delay-adjustment socket bind here.
    QString localNmsIpAddress() const { return m_engine.localAddress(); }
    void setLocalNmsIpAddress(const QString &address) { m_engine.setLocalAddress(address); }

    // Device SNMP port: 161 unless overridden on the command line (labs, the simulator).
    quint16 deviceSnmpPort() const { return m_engine.devicePort(); }
    void setDeviceSnmpPort(quint16 port) { m_engine.setDevicePort(port); }
    // Device delay-adjustment port: 2978 unless overridden (the simulator on loopback).
    quint16 deviceDelayPort() const { return m_deviceDelayPort; }
    void setDeviceDelayPort(quint16 port) { m_deviceDelayPort = port; }

    bool GPSDOVersion = false;
    bool LowLatencyOption = false;

    // None while nothing is loaded, and once the loaded element has left the database.
    const std::optional<CurrentElement> &currentElement() const { return m_current; }
    void setCurrentElement(const std::optional<CurrentElement> &element);
    // The current element's section; empty when there is none.
    QString currentSection() const { return m_current ? m_current->section() : QString(); }

    // The element database every window and rule of this station reads and writes: the program's
    // folder until the start-up names it (--database, the user's data folder, a test's own file).
    const store::ElementDatabase &database() const { return m_database; }
    void setDatabase(const store::ElementDatabase &database) { m_database = database; }


signals:
    // Only on a real change: a reload of the same element is not one.
    void currentElementChanged();

private:
    snmp::SnmpEngine m_engine;
    quint16 m_deviceDelayPort = 2978;
    std::optional<CurrentElement> m_current;
    store::ElementDatabase m_database;
    std::unique_ptr<FleetServices> m_fleet;
};

} // namespace station
