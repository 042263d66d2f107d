#pragma once

#include "store/elementdatabase.h"

#include <QString>

#include <functional>

namespace snmp {
class SnmpEngine;
}

// The rules of the device agent settings window: what a Modify click sends, in which order, how
// each answer is judged and what is stored. No widgets, so a test drives it without a screen.
namespace provisioning {

struct AgentFields
{
    QString agentIp;     // txtSNMPAgentIP, "snmpip"
    QString agentMask;   // txtSNMPAgentMask, "snmpnm"
    QString agentGw;     // txtSNMPAgentGW, "snmpgw"
    QString agentDns;    // txtSNMPAgentDNS, "snmpdn"
    QString trapIp;      // txtSNMPTrapIP, "snmptr"
    QString roCommunity; // txtSNMPROCommunity, "snmpro"
    QString rwCommunity; // txtSNMPRWCommunity, "snmprw"
};

AgentFields readStoredAgentFields(const QString &section, const store::ElementDatabase &database);

// The fields as they are sent and stored: each address in its plain form ("127.000.34.2" becomes
// "127.0.34.2"), since that is what the device echoes; communities and non-addresses as typed.
AgentFields withPlainAddresses(AgentFields typed);

// The trap destination that points a device at this station: the chosen NMS interface address,
// or nothing when the station listens on every address (0.0.0.0 names no one host to send to).
QString stationTrapDestination(const QString &localNmsIpAddress);

// What a click will send, decided before anything goes out.
struct AgentChangePlan
{
    bool trap = false;
    bool readCommunity = false;
    bool writeCommunity = false;
    bool addressing = false; // the four staged sets and the apply
    // Non-empty when an emptied address field would have to be sent: the click is refused with it.
    QString refusal;
    bool sendsNothing() const { return !trap && !readCommunity && !writeCommunity && !addressing; }
};

// Addresses are compared in their plain form on both sides, the rest as texts.
AgentChangePlan planAgentChange(const AgentFields &typed, const AgentFields &stored);

class AgentSettingsModify
{
public:
    // Called with each per-item result of a trap or community set (the status line).
    using ItemResult = std::function<void(bool success)>;

    AgentSettingsModify(snmp::SnmpEngine &engine, const store::ElementDatabase &database);

    // One click of Modify. The target address and community are read from the record once, here.
    void modify(const QString &section, const AgentFields &typed, const ItemResult &itemResult);

private:
    bool setOne(const QString &section, quint8 parameter, quint8 type, const char *key, const QString &value);
    void recordWhatTheDeviceHolds(const QString &section, quint8 parameter, const char *key);
    void setAddressing(const QString &section, const AgentFields &fields);
    bool storeKey(const QString &section, const char *key, const QString &value);

    snmp::SnmpEngine &m_engine;
    store::ElementDatabase m_database;
    QString m_host;
    QString m_community;
};

} // namespace provisioning
