/*
 * Sends the panel's changes to the selected device one set at a time, keeping the record and the
 * audit log in step with what the device took. Remote_Save_SNMP takes host and community from the
 * element's record and lets the audit log refuse the whole push. It then calls runStep for each
 * applicable step that differs from the record. exchangePushStep sends the set, commitPushStep
 * writes a verified echo into the record, and describeForAudit fills the audit entry. A
 * single-shot timer run in a local event loop paces the sets, and signals report each stage.
 */
#include "provisioning/remotesavesnmp.h"

#include "platform/timing.h"
#include "provisioning/auditlog.h"
#include "provisioning/pushplan.h"
#include "snmp/snmpengine.h"
#include "station/station.h"
#include "store/elementrecord.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace provisioning {

namespace {

QString trPush(const char *text)
{
    return QCoreApplication::translate("provisioning::RemoteSaveSnmp", text);
}

// Falls back to the record's default for the parameter's catalogue key, or to empty text when the
// catalogue has no such parameter or key.
QString storedDefault(const PushStep &step)
{
    const snmp::catalogue::Parameter *parameter = snmp::catalogue::find(step.number);
    return parameter && parameter->key ? store::recordDefault(QString::fromLatin1(parameter->key)) : QString();
}

// What the record holds for the step now, or what a missing key compares as.
QString storedFor(const store::ElementDatabase &database, const QString &section, const PushStep &step)
{
    return database.element(section).stored(step.key).value_or(storedDefault(step));
}

} // namespace

// A taken step, or an outcome without a step, has no message. Otherwise the step's failure text
// comes first, then the cause and the read-back, each on its own line, with empty ones left out.
QString PushStepOutcome::text() const
{
    if (result == Result::Taken || !step)
        return {};
    if (result == Result::TakenNotStored)
        return trPush("The device has taken the new value, but the local database could not be written, so it "
                      "still holds the old one:\n%1")
            .arg(cause);
    QString text = trPush(step->failureMessage);
    for (const QString &line : {cause, readBack.text()}) {
        if (!line.isEmpty())
            text += QLatin1Char('\n') + line;
    }
    return text;
}

// An audit error with nothing sent stands alone; with some sent it follows the tally. Sent 3 and
// succeeded 2 give the "Only 2 of 3" line.
QString PushOutcome::tallyText() const
{
    if (!auditError.isEmpty() && sent == 0)
        return auditError;
    if (!auditError.isEmpty())
        return trPush("Some errors occured. Only %1 of %2 parameters changes applied.").arg(succeeded).arg(sent)
               + QLatin1Char('\n') + auditError;
    if (sent == 0)
        return trPush("No changes found. Nothing to apply.");
    if (succeeded == sent)
        return trPush("SUCCESS! %1 parameter changes applied.").arg(succeeded);
    return trPush("Some errors occured. Only %1 of %2 parameters changes applied.").arg(succeeded).arg(sent);
}

RemoteSaveSnmp::RemoteSaveSnmp(station::Station &station, std::function<PanelValues()> readPanel, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_readPanel(std::move(readPanel))
    , m_tmrSNMPSetAllowed(new QTimer(this))
{
    m_tmrSNMPSetAllowed->setObjectName(QStringLiteral("tmrSNMPSetAllowed"));
    // Single-shot, so each wait ends on one timeout; the timer is a child of this object.
    m_tmrSNMPSetAllowed->setSingleShot(true);
}

PushOutcome RemoteSaveSnmp::Remote_Save_SNMP()
{
    const store::ElementDatabase &database = m_station.database();
    SetTarget target;
    target.section = store::Encode_MAC(m_readPanel().elementMac);
    const store::Element element = database.element(target.section);
    // Host and community come from the record, with the store's defaults when a key is missing.
    target.host = element.stored(store::key::snmpip).value_or(QString::fromLatin1(store::kDefaultSnmpIpForDevice));
    target.community =
        element.stored(store::key::snmprw).value_or(QString::fromLatin1(store::kDefaultSnmpRwForDevice));
    PushOutcome push;
    // Nothing goes to the device that the audit log could not tell.
    if (plannedChanges() > 0)
        push.auditError = AuditLog::forStation(m_station).refusal();
    if (!push.auditError.isEmpty())
        return push;

    for (const PushStep &step : pushSteps()) {
        // The panel is read afresh at every step: the TX type of the moment picks 8a or 8b.
        const PanelValues panel = m_readPanel();
        if (!step.applies(panel))
            continue;
        const QString value = step.panelValue(panel);
        // Compared with the record as it is now, which earlier steps of this push may have
        // rewritten.
        if (!differsFromStored(step, value, storedFor(database, target.section, step)))
            continue;

        ++push.sent;
        const PushStepOutcome outcome = runStep(step, target, value, &push.auditError);
        push.steps.append(outcome);
        if (outcome.taken())
            ++push.succeeded;
        emit stepJudged(outcome, push.succeeded);
        if (outcome.result != PushStepOutcome::Result::Failed)
            waitUntilSetAllowed(); // the device was changed, stored or not
        emit stepFinished(int(push.steps.size()));
        if (!push.auditError.isEmpty())
            break; // the next change would go without a trace
    }
    return push;
}

PushStepOutcome RemoteSaveSnmp::runStep(const PushStep &step, const SetTarget &target, const QString &value,
                                        QString *auditError)
{
    PushStepOutcome outcome;
    outcome.step = &step;
    // An unsendable value returns before any set or audit entry, so neither the device nor the log
    // sees it.
    if (const auto why = unsendable(step, value)) {
        outcome.cause = *why;
        return outcome;
    }
    const AuditLog audit = AuditLog::forStation(m_station);
    AuditEntry entry = audit.entryFor(m_station.database().element(target.section), step.number, value);
    entry.address = target.host;
    emit stepSent(QString::fromLatin1(step.label));
    // Compared with the control as it is now, not as it was when the set went out.
    const PushStepExchange exchange = exchangePushStep(m_station.engine(), target, step, value,
                                                       [&] { return step.panelValue(m_readPanel()); });
    outcome = commitPushStep(m_station.database(), target, step, exchange);
    describeForAudit(outcome, exchange, entry);
    *auditError = audit.record(entry);
    return outcome;
}

// Without valueNow, the sent value itself is compared with the echo. The read-back is asked for
// only when the echo does not verify.
PushStepExchange exchangePushStep(snmp::SnmpEngine &engine, const SetTarget &target, const PushStep &step,
                                  const QString &value, const std::function<QString()> &valueNow)
{
    PushStepExchange exchange;
    exchange.set = engine.set(target.host, target.community, step.number, step.setType, value);
    exchange.verified = echoMatches(step, valueNow ? valueNow() : value, exchange.set.value);
    if (!exchange.verified)
        exchange.readBack = engine.get(target.host, target.community, step.number);
    return exchange;
}

// An unverified set writes nothing and carries the set's failure cause and the read-back. A
// verified echo is written in its stored form; if that write fails, the result is TakenNotStored,
// with the store's error as cause.
PushStepOutcome commitPushStep(const store::ElementDatabase &database, const SetTarget &target, const PushStep &step,
                               const PushStepExchange &exchange)
{
    PushStepOutcome outcome;
    outcome.step = &step;
    const QString key = QString::fromLatin1(step.key);
    if (!exchange.verified) {
        outcome.cause = setFailureCause(exchange.set);
        outcome.readBack = recordReadBack(database, target, key, exchange.readBack.value_or(snmp::Exchange{}),
                                          [&step](const QString &held) { return storedForm(step, held); });
        return outcome;
    }
    const store::StoreResult stored = database.write(target.section, key, storedForm(step, exchange.set.value));
    outcome.result = stored ? PushStepOutcome::Result::Taken : PushStepOutcome::Result::TakenNotStored;
    outcome.cause = stored.error;
    return outcome;
}

void describeForAudit(const PushStepOutcome &outcome, const PushStepExchange &exchange, AuditEntry &entry)
{
    entry.outcome = auditOutcomeOfSet(exchange.set, exchange.verified,
                                      outcome.result != PushStepOutcome::Result::TakenNotStored);
    QStringList detail;
    // The cause is kept only for an outcome that was not taken, and the lines are joined by
    // spaces.
    for (const QString &line : {outcome.taken() ? QString() : outcome.cause, outcome.readBack.text()}) {
        if (!line.isEmpty())
            detail << line;
    }
    entry.detail = detail.join(QLatin1Char(' '));
}

int RemoteSaveSnmp::plannedChanges() const
{
    const store::ElementDatabase &database = m_station.database();
    const PanelValues panel = m_readPanel();
    const QString section = store::Encode_MAC(panel.elementMac);
    // Makes the same selection as the push loop, counted once against the current panel.
    return int(changedSteps(panel, [&](const PushStep &step) {
                   return storedFor(database, section, step);
               }).size());
}

void RemoteSaveSnmp::waitUntilSetAllowed()
{
    emit pauseStarted();
    // The local event loop keeps handling events during the pause, so the panel can change between
    // steps; that is why each step reads it again.
    QEventLoop loop;
    connect(m_tmrSNMPSetAllowed, &QTimer::timeout, &loop, &QEventLoop::quit);
    m_tmrSNMPSetAllowed->start(platform::pauseInterval(m_setAllowedMs));
    loop.exec();
}

} // namespace provisioning
