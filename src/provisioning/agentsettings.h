#pragma once

#include "provisioning/auditlog.h"
#include "provisioning/setreadback.h"
#include "store/elementdatabase.h"

#include <QList>
#include <QObject>
#include <QString>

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

// How one trap or community set ended (the status line), told as soon as it is judged.
struct AgentItemOutcome
{
    enum class Result { Taken, TakenNotStored, Failed };
    quint8 parameter = 0;
    Result result = Result::Failed;
    QString cause;      // Failed: why; TakenNotStored: the store's error (file and reason)
    ReadBack readBack;  // Failed: what the device holds now

    bool taken() const { return result == Result::Taken; }
    // "SUCCESS!", or "FAILED..." followed by a short cause ("FAILED... no answer from 127.0.34.10").
    QString statusText() const;
    // A box of its own, when there is more to tell than the status line holds; else empty.
    QString messageText() const;
};

// The staged addressing of one click: the four staged sets, then the apply.
struct AgentAddressingOutcome
{
    enum class Result { NotSent, StagingFailed, ApplyFailed, Applied, AppliedNotStored };
    Result result = Result::NotSent;
    QString cause; // StagingFailed, ApplyFailed: why, one line per failed set; AppliedNotStored: the store's error

    // The designed message followed by the cause; empty when nothing was sent.
    QString text() const;
    bool failed() const { return result != Result::NotSent && result != Result::Applied; }
};

// One click of Modify, for the window to show.
struct AgentModifyOutcome
{
    QString refusal; // non-empty: nothing was sent, and this says why
    QString auditError; // non-empty: a set's audit line was lost, and the click stopped there
    QList<AgentItemOutcome> items;
    AgentAddressingOutcome addressing;
};

class AgentSettingsModify : public QObject
{
    Q_OBJECT
public:
    AgentSettingsModify(snmp::SnmpEngine &engine, const store::ElementDatabase &database, QObject *parent = nullptr);

    // One click of Modify. The target address and community are read from the record once, here.
    // Refused with the audit log's reason when it cannot be written; each set is audited.
    [[nodiscard]] AgentModifyOutcome modify(const QString &section, const AgentFields &typed);
    // The log each set goes to: by default the database's, without the event pane.
    void setAuditLog(const AuditLog &audit) { m_audit = audit; }

signals:
    // Each trap or community set as it is judged, before the next goes out.
    void itemJudged(const provisioning::AgentItemOutcome &outcome);

private:
    AgentItemOutcome setOne(quint8 parameter, quint8 type, const char *key, const QString &value);
    AgentAddressingOutcome setAddressing(const AgentFields &fields);
    // The entry of a set about to go, the record as it is before it; `recordKey` where a staged
    // value will be kept once applied.
    AuditEntry entryBefore(quint8 parameter, const QString &value, const char *recordKey = nullptr) const;
    // Audits one set of this click; false (and the log's error kept) when the line was lost.
    bool audit(AuditEntry entry, const snmp::Exchange &reply, bool verified, bool stored, const QString &detail);

    snmp::SnmpEngine &m_engine;
    store::ElementDatabase m_database;
    SetTarget m_target;
    AuditLog m_audit;
    QString m_auditError;
};

} // namespace provisioning

Q_DECLARE_METATYPE(provisioning::AgentItemOutcome)
