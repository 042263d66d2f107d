#pragma once

#include "snmp/snmpengine.h"
#include "store/elementdatabase.h"
#include "store/elementrole.h"

#include <QObject>
#include <QString>

#include <memory>

namespace station {

class FleetServices;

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

    // The current element is the one whose colon-form MAC lblElementMAC shows; its record is the
    // section Encode_MAC(mac) of the database. typeCaption mirrors lblElementType.
    QString currentElementMac() const { return m_currentMac; }
    QString currentElementType() const { return m_currentType; }
    store::Role currentElementRole() const { return store::roleFromCaption(m_currentType); }
    void setCurrentElement(const QString &macCaption, const QString &typeCaption);
    QString currentSection() const;

    // The element database every window and rule of this station reads and writes: the program's
    // folder until the start-up names it (--database, the user's data folder, a test's own file).
    const store::ElementDatabase &database() const { return m_database; }
    void setDatabase(const store::ElementDatabase &database) { m_database = database; }


signals:
    void currentElementChanged();

private:
    snmp::SnmpEngine m_engine;
    quint16 m_deviceDelayPort = 2978;
    QString m_currentMac;
    QString m_currentType;
    store::ElementDatabase m_database;
    std::unique_ptr<FleetServices> m_fleet;
};

} // namespace station
