/*
 * Turns one Modify click on a device's agent settings into SNMP sets. planAgentChange compares the
 * typed fields with the record, addresses in plain form, and either refuses the click or decides
 * which groups change. modify() then sends the trap destination and the two communities one at a
 * time through setOne, and the addressing through setAddressing, which stages four values and then
 * sends the apply. Each set is checked against the device's echo and audited before the next goes
 * out, and only verified sets reach the record. Once an audit line is lost, no later set is sent.
 */
#include "provisioning/agentsettings.h"

#include "platform/dottedquad.h"
#include "snmp/catalogue.h"
#include "snmp/snmpengine.h"
#include "store/elementrecord.h"

#include <QCoreApplication>

namespace provisioning {

namespace {

namespace k = store::key;
using namespace snmp::catalogue;

// Uses the properties window's translation context, so these texts share that window's translation
// entries.
QString tr(const char *text)
{
    return QCoreApplication::translate("frmSNMPProperties", text);
}

// The stored text of an agent key, empty when missing, from the element's one reading.
QString read(const QString &section, const char *key, const store::ElementDatabase &database)
{
    // A missing key and a stored empty text both give an empty string.
    return database.element(section).stored(key).value_or(QString());
}

} // namespace

AgentFields readStoredAgentFields(const QString &section, const store::ElementDatabase &database)
{
    const auto r = [&](const char *key) { return read(section, key, database); };
    return {r(k::snmpip), r(k::snmpnm), r(k::snmpgw), r(k::snmpdn), r(k::snmptr), r(k::snmpro), r(k::snmprw)};
}

AgentFields withPlainAddresses(AgentFields typed)
{
    // Only the five address fields are changed; the communities pass through as typed.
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
    // A difference in any one of the four addressing fields sends all four staged sets and the
    // apply.
    plan.addressing = fields.agentIp != stored.agentIp || fields.agentMask != stored.agentMask
                      || fields.agentGw != stored.agentGw || fields.agentDns != stored.agentDns;

    // An empty field passes the field check, but an empty address has no form on the wire.
    const auto refuseIfEmpty = [&plan](bool sent, const QString &text, const char *label) {
        // Only the first empty field is reported, in the order of the calls below. A field is
        // checked whenever its group is sent, so an emptied mask refuses a click that changes only
        // the agent IP.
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

QString AgentItemOutcome::statusText() const
{
    switch (result) {
    case Result::Taken:
        return QStringLiteral("SUCCESS!");
    case Result::TakenNotStored:
        return QStringLiteral("FAILED... ") + tr("the local database could not be written");
    case Result::Failed:
        break;
    }
    return cause.isEmpty() ? QStringLiteral("FAILED...") : QStringLiteral("FAILED... ") + cause;
}

QString AgentItemOutcome::messageText() const
{
    // TakenNotStored gets its own box because the device and the record now differ. For any other
    // result, a box appears only when the read back reports NotRecorded.
    if (result == Result::TakenNotStored)
        return tr("The device has taken the new setting, but the local database could not be written, so it "
                  "still holds the old one:\n%1")
            .arg(cause);
    // The record could not follow the device: the operator must know the two now differ.
    if (readBack.result == ReadBack::Result::NotRecorded)
        return readBack.text();
    return {};
}

QString AgentAddressingOutcome::text() const
{
    QString designed;
    switch (result) {
    case Result::NotSent:
        return {};
    case Result::StagingFailed:
        designed = tr("An error occured while setting SNMP settings to remote device.");
        break;
    case Result::ApplyFailed:
        designed = tr("An error occured while applying SNMP settings to remote device.");
        break;
    case Result::Applied:
        return tr("Success! Please wait a minute, while remote SNMP engine is restarting.");
    case Result::AppliedNotStored:
        return tr("The device has taken the new setting, but the local database could not be written, so it "
                  "still holds the old one:\n%1")
            .arg(cause);
    }
    // The cause, one line per failed staged set, goes on its own line below the designed message.
    return cause.isEmpty() ? designed : designed + QLatin1Char('\n') + cause;
}

AgentSettingsModify::AgentSettingsModify(snmp::SnmpEngine &engine, const store::ElementDatabase &database,
                                         QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_database(database)
    , m_audit(database)
{
}

AgentModifyOutcome AgentSettingsModify::modify(const QString &section, const AgentFields &typed)
{
    const AgentFields fields = withPlainAddresses(typed);
    // Read once: a community changed by this click does not change where its later sets go.
    m_target = {read(section, k::snmpip, m_database), read(section, k::snmprw, m_database), section};

    AgentModifyOutcome outcome;
    const AgentChangePlan plan = planAgentChange(fields, readStoredAgentFields(section, m_database));
    if (!plan.refusal.isEmpty()) {
        outcome.refusal = plan.refusal;
        return outcome;
    }
    // The audit log is consulted only when something would be sent. A click that changes nothing
    // is therefore never refused for an unwritable log, and it returns an empty outcome.
    if (!plan.sendsNothing())
        outcome.refusal = m_audit.refusal();
    if (!outcome.refusal.isEmpty())
        return outcome;
    m_auditError.clear();
    // Skips a planned set once an earlier set has lost its audit line. Each judged item is
    // signalled immediately, before the next set is sent.
    const auto item = [&](bool planned, quint8 parameter, quint8 type, const char *key, const QString &value) {
        if (!planned || !m_auditError.isEmpty())
            return;
        outcome.items.append(setOne(parameter, type, key, value));
        emit itemJudged(outcome.items.last());
    };
    // The order is trap, read community, write community, then addressing. Every set goes to the
    // community read into m_target, even when this click changes the write community.
    item(plan.trap, TrapDestination, 64, k::snmptr, fields.trapIp);
    item(plan.readCommunity, ReadCommunity, 4, k::snmpro, fields.roCommunity);
    item(plan.writeCommunity, WriteCommunity, 4, k::snmprw, fields.rwCommunity);
    if (plan.addressing && m_auditError.isEmpty())
        outcome.addressing = setAddressing(fields);
    // A line lost in the staged addressing is told there already.
    if (outcome.addressing.cause != m_auditError)
        outcome.auditError = m_auditError;
    return outcome;
}

AgentItemOutcome AgentSettingsModify::setOne(quint8 parameter, quint8 type, const char *key, const QString &value)
{
    AgentItemOutcome outcome;
    outcome.parameter = parameter;
    // Captured before the set is sent, so the entry holds the record's value as it was.
    const AuditEntry entry = entryBefore(parameter, value);
    const snmp::Exchange reply = m_engine.set(m_target.host, m_target.community, parameter, type, value);
    // The set counts as taken only when the echoed value verifies against what was sent. Otherwise
    // the device is read back, so the outcome can tell what it now holds.
    if (!echoVerifies(type, value, reply.value)) {
        outcome.cause = setFailureCause(reply);
        const bool community = parameter == ReadCommunity || parameter == WriteCommunity;
        outcome.readBack = readBackAfterFailedSet(m_engine, m_database, m_target, parameter, QString::fromLatin1(key),
                                                  [community](QString held) {
                                                      // Held "!"-padded to 8; the record keeps the
                                                      // community as it is typed and sent.
                                                      while (community && held.endsWith(QLatin1Char('!')))
                                                          held.chop(1);
                                                      return held;
                                                  });
        // What a community read back holds is not for the log.
        const bool secret = parameter == ReadCommunity || parameter == WriteCommunity;
        // stored is passed as true because no write was attempted. The read back text goes into
        // the detail only for the trap destination, since setOne is otherwise called only for the
        // communities.
        audit(entry, reply, false, true, secret ? outcome.cause : outcome.cause + QLatin1Char(' ') + outcome.readBack.text());
        return outcome;
    }
    // The record keeps the device's echo, not the typed text.
    const store::StoreResult written = m_database.write(m_target.section, QString::fromLatin1(key), reply.value);
    outcome.result = written ? AgentItemOutcome::Result::Taken : AgentItemOutcome::Result::TakenNotStored;
    outcome.cause = written.error;
    audit(entry, reply, true, written.ok, written.error);
    return outcome;
}

AgentAddressingOutcome AgentSettingsModify::setAddressing(const AgentFields &fields)
{
    const struct
    {
        quint8 parameter;
        const QString *value;
        const char *label;
        const char *key; // where the value is kept once applied
    } staged[] = {
        {AgentIpPending, &fields.agentIp, "Agent IP:", k::snmpip},
        {AgentMaskPending, &fields.agentMask, "Agent Mask:", k::snmpnm},
        {AgentGatewayPending, &fields.agentGw, "Agent GW:", k::snmpgw},
        {AgentDnsPending, &fields.agentDns, "Agent DNS:", k::snmpdn},
    };
    // No read back after a failure here: the staged values are not what the record holds (it keeps
    // those in force), and after an unanswered apply the agent may be restarting elsewhere.
    AgentAddressingOutcome outcome;
    QStringList failures;
    // All four staged sets are sent even after one fails, so the message lists every failed field.
    // Only a lost audit line ends the loop early.
    for (const auto &set : staged) {
        const AuditEntry entry = entryBefore(set.parameter, *set.value, set.key);
        const snmp::Exchange reply = m_engine.set(m_target.host, m_target.community, set.parameter, 64, *set.value);
        const bool verified = echoVerifies(64, *set.value, reply.value);
        if (!verified)
            failures << tr(set.label) + QLatin1Char(' ') + setFailureCause(reply);
        // Staged, not in force: nothing is stored until the apply, which is audited on its own.
        if (!audit(entry, reply, verified, true, verified ? QString() : setFailureCause(reply)))
            return {AgentAddressingOutcome::Result::StagingFailed, m_auditError};
    }
    // Any staging failure means the apply is never sent.
    if (!failures.isEmpty()) {
        outcome.result = AgentAddressingOutcome::Result::StagingFailed;
        outcome.cause = failures.join(QLatin1Char('\n'));
        return outcome;
    }
    const QString apply = QStringLiteral("1");
    const AuditEntry applyEntry = entryBefore(AgentApply, apply);
    // The apply carries the value "1", and its echo is checked like the staged ones.
    const snmp::Exchange applied = m_engine.set(m_target.host, m_target.community, AgentApply, 66, apply);
    if (!echoVerifies(66, apply, applied.value)) {
        outcome.result = AgentAddressingOutcome::Result::ApplyFailed;
        outcome.cause = setFailureCause(applied);
        audit(applyEntry, applied, false, true, outcome.cause);
        return outcome;
    }
    outcome.result = AgentAddressingOutcome::Result::Applied;
    // Writes happen only after a verified apply, in IP, mask, gateway, DNS order. The first failed
    // write stops the rest, so the later keys keep their old values.
    const std::pair<const char *, const QString *> keys[] = {
        {k::snmpip, &fields.agentIp}, {k::snmpnm, &fields.agentMask}, {k::snmpgw, &fields.agentGw}, {k::snmpdn, &fields.agentDns}};
    for (const auto &[key, value] : keys) {
        const store::StoreResult written = m_database.write(m_target.section, QString::fromLatin1(key), *value);
        if (!written) {
            outcome.result = AgentAddressingOutcome::Result::AppliedNotStored;
            outcome.cause = written.error;
            break;
        }
    }
    // One audit line covers the apply. It is marked stored only when all four writes succeeded.
    audit(applyEntry, applied, true, outcome.result == AgentAddressingOutcome::Result::Applied, outcome.cause);
    return outcome;
}

AuditEntry AgentSettingsModify::entryBefore(quint8 parameter, const QString &value, const char *recordKey) const
{
    // The entry starts from the audit log's view of the element and parameter. For staged sets,
    // recordKey replaces the key and old value with the record field the value will be kept in
    // once applied.
    AuditEntry entry = m_audit.entryFor(m_database.element(m_target.section), parameter, value);
    if (recordKey) {
        entry.key = QString::fromLatin1(recordKey);
        entry.oldValue = read(m_target.section, recordKey, m_database);
    }
    return entry;
}

bool AgentSettingsModify::audit(AuditEntry entry, const snmp::Exchange &reply, bool verified, bool stored,
                                const QString &detail)
{
    entry.outcome = auditOutcomeOfSet(reply, verified, stored);
    // Trimming removes the trailing space left when an empty read back text is appended to a
    // failure cause.
    entry.detail = detail.trimmed();
    const QString error = m_audit.record(entry);
    // Only the first lost line is kept; modify() clears it at the start of each click that sends.
    if (!error.isEmpty() && m_auditError.isEmpty())
        m_auditError = error;
    return error.isEmpty();
}

} // namespace provisioning
