#pragma once

#include "provisioning/auditentry.h"
#include "provisioning/panelvalues.h"
#include "provisioning/setreadback.h"
#include "snmp/snmpengine.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class QTimer;

namespace station {
class Station;
}

namespace provisioning {

struct PushStep;

// How one step of the push ended, for the window to tell the operator.
struct PushStepOutcome
{
    enum class Result {
        Taken,          // the device echoed the value and the record holds it
        TakenNotStored, // the device took it, the record could not be written
        Failed,         // not sent, no answer, refused, or another echo
    };
    const PushStep *step = nullptr;
    Result result = Result::Failed;
    QString cause;      // Failed: why; TakenNotStored: the store's error (file and reason)
    ReadBack readBack;  // Failed after a send: what the device holds now

    bool taken() const { return result == Result::Taken; }
    // What the operator reads: the step's designed message, then the cause and what the read back
    // found ("Failed setting ETH network mask!\nno answer from 127.0.32.10"); empty when taken.
    QString text() const;
};

// One step's exchange with the device, apart from the record: the set and, when its echo does not
// verify, the read back. The bulk change runs these for several devices at once.
struct PushStepExchange
{
    snmp::Exchange set;
    bool verified = false;
    std::optional<snmp::Exchange> readBack; // asked only after a set that did not verify
};

// `valueNow`: the value the echo must equal, asked after the reply (the panel's control as it is
// then); `value` when empty.
[[nodiscard]] PushStepExchange exchangePushStep(snmp::SnmpEngine &engine, const SetTarget &target,
                                                const PushStep &step, const QString &value,
                                                const std::function<QString()> &valueNow = {});
// What the exchange leaves in the record (the verified echo, or what the read back found), and how
// the step ended.
[[nodiscard]] PushStepOutcome commitPushStep(const store::ElementDatabase &database, const SetTarget &target,
                                             const PushStep &step, const PushStepExchange &exchange);
// The audit entry's outcome and detail for a step that was sent.
void describeForAudit(const PushStepOutcome &outcome, const PushStepExchange &exchange, AuditEntry &entry);

// A whole push.
struct PushOutcome
{
    int sent = 0;      // changes found and sent
    int succeeded = 0; // of those, taken by the device and held by the record
    QList<PushStepOutcome> steps;
    // Non-empty: the audit log could not be written, so the push did not start or stopped after
    // the step whose line was lost; says the file and the reason.
    QString auditError;

    // "No changes found. Nothing to apply.", "SUCCESS! n parameter changes applied." or the count
    // of those applied; an error when some change was not applied.
    QString tallyText() const;
    bool tallyIsError() const { return succeeded != sent || !auditError.isEmpty(); }
};

// The push of a changed configuration: one verified set per changed parameter, each verified echo
// stored at once, a pause after each. Shows nothing: the window tells each step's outcome as it is
// signalled and the tally from the result.
class RemoteSaveSnmp : public QObject
{
    Q_OBJECT
public:
    RemoteSaveSnmp(station::Station &station, std::function<PanelValues()> readPanel, QObject *parent = nullptr);

    // The steps, in order; the caller refreshes the window afterwards.
    [[nodiscard]] PushOutcome Remote_Save_SNMP();

    // How many parameters the push will send: the panel's values that differ from the record.
    int plannedChanges() const;
    // The pause after each verified set, as the push waits it (for estimates).
    int setAllowedMs() const { return m_setAllowedMs; }

    // The pause after each verified set, 6000 ms; still scaled like every interval. Benchmarks set
    // 0 to see the push's own cost while the reply timeout keeps its length.
    void setSetAllowedMs(int ms) { m_setAllowedMs = ms; }

signals:
    void stepSent(const QString &label);
    // A step's set is judged (and its value stored or read back), before its pause; `succeeded`
    // counts the changes taken so far.
    void stepJudged(const provisioning::PushStepOutcome &outcome, int succeeded);
    void pauseStarted();
    // A step's set, check and pause are over (taken or not); `finished` counts them.
    void stepFinished(int finished);

private:
    PushStepOutcome runStep(const PushStep &step, const SetTarget &target, const QString &value, QString *auditError);
    void waitUntilSetAllowed();

    station::Station &m_station;
    std::function<PanelValues()> m_readPanel;
    QTimer *m_tmrSNMPSetAllowed;
    int m_setAllowedMs = 6000; // the device needs this long after a set before the next
};

} // namespace provisioning

Q_DECLARE_METATYPE(provisioning::PushStepOutcome)
