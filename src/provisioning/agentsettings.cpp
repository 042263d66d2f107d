#include "provisioning/agentsettings.h"

#include "platform/dottedquad.h"
#include "platform/messagebox.h"
#include "snmp/catalogue.h"
#include "snmp/snmpengine.h"
#include "store/elementrecord.h"

#include <QCoreApplication>

namespace provisioning {

namespace {

namespace k = store::key;
using namespace snmp::catalogue;

QString tr(const char *text)
{
    return QCoreApplication::translate("frmSNMPProperties", text);
}

QString read(const QString &section, const char *key, const store::ElementDatabase &database)
{
    return database.read(section, QString::fromLatin1(key));
}

} // namespace

AgentFields readStoredAgentFields(const QString &section, const store::ElementDatabase &database)
{
    const auto r = [&](const char *key) { return read(section, key, database); };
    return {r(k::snmpip), r(k::snmpnm), r(k::snmpgw), r(k::snmpdn), r(k::snmptr), r(k::snmpro), r(k::snmprw)};
}

AgentFields withPlainAddresses(AgentFields typed)
{
    for (QString *address : {&typed.agentIp, &typed.agentMask, &typed.agentGw, &typed.agentDns, &typed.trapIp})
        *address = platform::plainDottedQuad(*address);
    return typed;
}

QString stationTrapDestination(const QString &localNmsIpAddress)
{
    const QString address = localNmsIpAddress.trimmed();
    if (!store::IsValidIPAddress(address) || address == QLatin1String("0.0.0.0"))
        return {};
    return address;
}

AgentChangePlan planAgentChange(const AgentFields &typed, const AgentFields &storedTexts)
{
    // Addresses compare by value: a record holding "127.0.34.010" (typed so at enrolment or by hand)
    // must not make every click restart the agent on the address it already has.
    const AgentFields fields = withPlainAddresses(typed);
    const AgentFields stored = withPlainAddresses(storedTexts);
    AgentChangePlan plan;
    plan.trap = fields.trapIp != stored.trapIp;
    plan.readCommunity = fields.roCommunity != stored.roCommunity;
    plan.writeCommunity = fields.rwCommunity != stored.rwCommunity;
    plan.addressing = fields.agentIp != stored.agentIp || fields.agentMask != stored.agentMask
                      || fields.agentGw != stored.agentGw || fields.agentDns != stored.agentDns;

    // An empty field passes the field check, but an empty address has no form on the wire.
    const auto refuseIfEmpty = [&plan](bool sent, const QString &text, const char *label) {
        if (sent && text.isEmpty() && plan.refusal.isEmpty())
            plan.refusal = tr("The field \"%1\" is empty: an empty address cannot be sent to the device.\n"
                              "Nothing has been sent.")
                               .arg(tr(label));
    };
    refuseIfEmpty(plan.trap, fields.trapIp, "SNMP Trap IP:");
    refuseIfEmpty(plan.addressing, fields.agentIp, "Agent IP:");
    refuseIfEmpty(plan.addressing, fields.agentMask, "Agent Mask:");
    refuseIfEmpty(plan.addressing, fields.agentGw, "Agent GW:");
    refuseIfEmpty(plan.addressing, fields.agentDns, "Agent DNS:");
    return plan;
}

AgentSettingsModify::AgentSettingsModify(snmp::SnmpEngine &engine, const store::ElementDatabase &database)
    : m_engine(engine)
    , m_database(database)
{
}

void AgentSettingsModify::modify(const QString &section, const AgentFields &typed, const ItemResult &itemResult)
{
    const AgentFields fields = withPlainAddresses(typed);
    // Read once: a community changed by this click does not change where its later sets go.
    m_host = read(section, k::snmpip, m_database);
    m_community = read(section, k::snmprw, m_database);

    const AgentChangePlan plan = planAgentChange(fields, readStoredAgentFields(section, m_database));
    if (!plan.refusal.isEmpty()) {
        platform::showCritical(plan.refusal);
        return;
    }
    const auto report = [&itemResult](bool ok) {
        if (itemResult)
            itemResult(ok);
    };
    if (plan.trap)
        report(setOne(section, TrapDestination, 64, k::snmptr, fields.trapIp));
    if (plan.readCommunity)
        report(setOne(section, ReadCommunity, 4, k::snmpro, fields.roCommunity));
    if (plan.writeCommunity)
        report(setOne(section, WriteCommunity, 4, k::snmprw, fields.rwCommunity));
    if (plan.addressing)
        setAddressing(section, fields);
}

bool AgentSettingsModify::setOne(const QString &section, quint8 parameter, quint8 type, const char *key,
                                 const QString &value)
{
    const QString echo = m_engine.SetSNMP(m_host, m_community, parameter, type, value);
    if (!echoVerifies(type, value, echo)) {
        recordWhatTheDeviceHolds(section, parameter, key);
        return false;
    }
    return storeKey(section, key, echo);
}

// A set without an answer, or answered otherwise, may still have been applied (a device that
// paused answers late, after the wait). One read tells what the device holds now, and the record
// follows it; a device that stays silent leaves the record as it was.
void AgentSettingsModify::recordWhatTheDeviceHolds(const QString &section, quint8 parameter, const char *key)
{
    QString held = m_engine.GetSNMP(m_host, m_community, parameter);
    if (parameter == ReadCommunity || parameter == WriteCommunity) {
        // Held "!"-padded to 8; the record keeps the community as it is typed and sent.
        while (held.endsWith(QLatin1Char('!')))
            held.chop(1);
    }
    if (held.isEmpty() || held == read(section, key, m_database))
        return;
    // A record that cannot be written keeps its old value; the failure above is already reported.
    m_database.write(section, QString::fromLatin1(key), held);
}

void AgentSettingsModify::setAddressing(const QString &section, const AgentFields &fields)
{
    const std::pair<quint8, const QString *> staged[] = {
        {AgentIpPending, &fields.agentIp},
        {AgentMaskPending, &fields.agentMask},
        {AgentGatewayPending, &fields.agentGw},
        {AgentDnsPending, &fields.agentDns},
    };
    // No read back after a failure here: the staged values are not what the record holds (it keeps
    // those in force), and after an unanswered apply the agent may be restarting elsewhere.
    bool allTaken = true;
    for (const auto &[parameter, value] : staged) {
        const QString echo = m_engine.SetSNMP(m_host, m_community, parameter, 64, *value);
        allTaken = allTaken && echoVerifies(64, *value, echo);
    }
    if (!allTaken) {
        platform::showCritical(tr("An error occured while setting SNMP settings to remote device."));
        return;
    }
    const QString apply = QStringLiteral("1");
    if (!echoVerifies(66, apply, m_engine.SetSNMP(m_host, m_community, AgentApply, 66, apply))) {
        platform::showCritical(tr("An error occured while applying SNMP settings to remote device."));
        return;
    }
    if (!storeKey(section, k::snmpip, fields.agentIp) || !storeKey(section, k::snmpnm, fields.agentMask)
        || !storeKey(section, k::snmpgw, fields.agentGw) || !storeKey(section, k::snmpdn, fields.agentDns))
        return;
    platform::showInformation(tr("Success! Please wait a minute, while remote SNMP engine is restarting."));
}

bool AgentSettingsModify::storeKey(const QString &section, const char *key, const QString &value)
{
    const store::StoreResult written = m_database.write(section, QString::fromLatin1(key), value);
    if (!written)
        platform::showCritical(tr("The device has taken the new setting, but the local database could not be "
                                  "written, so it still holds the old one:\n%1")
                                   .arg(written.error));
    return written.ok;
}

} // namespace provisioning
