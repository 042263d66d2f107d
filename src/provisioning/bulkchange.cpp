/*
 * Turns one "KEY=VALUE" into a dry-run plan over many elements, then sends the planned sets in
 * parallel. parseBulkAssignment checks the text by the panel's rules. planBulkChange fills a
 * PanelValues with just the role and TX type, finds the push step that applies, and records why
 * each skipped row sends nothing. BulkChange::apply refuses everything while the audit log cannot
 * be written. Otherwise worker threads take rows from a shared atomic index, run each SNMP
 * exchange unlocked, and then commit the record, the audit line and the caller's report under one
 * mutex.
 */
#include "provisioning/bulkchange.h"

#include "provisioning/elementrecordview.h"
#include "provisioning/pushplan.h"
#include "snmp/snmpengine.h"
#include "store/elementrecord.h"

#include <QMutex>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace provisioning {

namespace {

namespace k = store::key;

// The panel's fields a bulk change may set, and where each goes in the panel's values.
struct BulkField
{
    // Record key, matched as Latin-1 against the assignment's key.
    const char *key;
    void (*set)(PanelValues &panel, const QString &value);
};

// Both multi and remote write the same panel field, remoteIp. Which one is sent is decided later
// by the push step that applies.
constexpr BulkField kFields[] = {
    {k::mask, [](PanelValues &p, const QString &v) { p.mask = v; }},
    {k::gw, [](PanelValues &p, const QString &v) { p.gw = v; }},
    // One field on the panel: the push sends it as the multicast or the remote address by role and TX type.
    {k::multi, [](PanelValues &p, const QString &v) { p.remoteIp = v; }},
    {k::remote, [](PanelValues &p, const QString &v) { p.remoteIp = v; }},
    {k::input, [](PanelValues &p, const QString &v) { p.audioInput = v.toInt(); }},
    {k::type, [](PanelValues &p, const QString &v) { p.audioType = v.toInt(); }},
    {k::tx, [](PanelValues &p, const QString &v) { p.audioTx = v.toInt(); }},
    {k::sfn, [](PanelValues &p, const QString &v) { p.sfn = v.toInt(); }},
    {k::llo, [](PanelValues &p, const QString &v) { p.lowLatency = v.toInt(); }},
    {k::att, [](PanelValues &p, const QString &v) { p.atten = v.toInt(); }},
    {k::buf, [](PanelValues &p, const QString &v) { p.buffer = v.toInt(); }},
    {k::sdl, [](PanelValues &p, const QString &v) { p.silDetLevel = v.toInt(); }},
    {k::sdt, [](PanelValues &p, const QString &v) { p.silDetTime = v.toInt(); }},
    {k::sdm, [](PanelValues &p, const QString &v) { p.silDetMode = v.toInt(); }},
};

// A linear search; returns null for any key the table lacks, including name and ip.
const BulkField *fieldOf(const QString &key)
{
    for (const BulkField &f : kFields) {
        if (key == QLatin1String(f.key))
            return &f;
    }
    return nullptr;
}

QString storedValue(const store::Element &element, const QString &key)
{
    // value() gives the record's default when the key is missing, so the plan shows what the panel
    // would show.
    return element.value(key.toLatin1().constData());
}

} // namespace

// For "buf=5", equals is 3, the key is "buf" and the value is "5". With no '=' (equals -1) or a
// leading '=' (equals 0), the text is refused. The value is not trimmed.
std::optional<BulkAssignment> parseBulkAssignment(const QString &text, int bufferMax, QString *error)
{
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    BulkAssignment a{text.left(equals).trimmed(), equals < 0 ? QString() : text.mid(equals + 1)};
    if (equals <= 0) {
        *error = QStringLiteral("\"%1\" is not KEY=VALUE").arg(text);
        return std::nullopt;
    }
    if (a.key == QLatin1String(k::name) || a.key == QLatin1String(k::ip)) {
        *error = QStringLiteral("%1 is each element's own: change it in the properties panel, one element at a time")
                     .arg(a.key);
        return std::nullopt;
    }
    const BulkField *field = fieldOf(a.key);
    if (!field) {
        QStringList keys;
        for (const BulkField &f : kFields)
            keys << QString::fromLatin1(f.key);
        *error = QStringLiteral("the properties panel has no field \"%1\" (one of: %2)").arg(a.key, keys.join(QLatin1Char(' ')));
        return std::nullopt;
    }
    // Keys with a number range are checked as numbers. The value is then rewritten as the number
    // storedInt returned, so the plan compares and sends that form. Keys without a range are
    // checked as addresses below.
    if (const auto range = panelNumberRange(a.key, bufferMax)) {
        const auto number = storedInt(a.value, range->first, range->second);
        if (!number) {
            *error = QStringLiteral("%1: \"%2\" is not a whole number from %3 to %4")
                         .arg(fieldCaption(a.key), a.value)
                         .arg(range->first)
                         .arg(range->second);
            return std::nullopt;
        }
        a.value = QString::number(*number);
        return a;
    }
    // The panel's check of its address fields (Save refuses the panel otherwise).
    if (!store::IsValidIPAddress(a.value)) {
        *error = QStringLiteral("%1: \"%2\" is not an IPv4 address the panel accepts").arg(a.key, a.value);
        return std::nullopt;
    }
    return a;
}

QList<BulkRow> planBulkChange(const QList<store::Element> &elements, const BulkAssignment &assignment)
{
    const BulkField *field = fieldOf(assignment.key);
    QList<BulkRow> rows;
    for (const store::Element &element : elements) {
        BulkRow row;
        row.element = element;
        row.stored = storedValue(element, assignment.key);
        // A key outside the table adds no row at all; parseBulkAssignment refuses such keys before
        // planning.
        if (!field)
            continue;
        // Only what picks the step: the role, and for an ENCODER its TX type (multicast or remote).
        PanelValues panel;
        panel.elementMac = element.mac;
        panel.role = element.role;
        // Set to -1 when the record has no TX type of 0 or 1. It is set before field->set, so an
        // assignment of tx itself replaces it.
        panel.audioTx = storedInt(element.value(k::tx), 0, 1).value_or(-1);
        field->set(panel, assignment.value);
        const PushStep *step = nullptr;
        // The loop does not stop at a match, so the last step whose key matches and that applies
        // to this panel is the one used.
        for (const PushStep &candidate : pushSteps()) {
            if (assignment.key == QLatin1String(candidate.key) && candidate.applies(panel))
                step = &candidate;
        }
        if (!step) {
            // For a field that does not apply, the plan shows only what the record actually holds,
            // empty when none, instead of a default.
            row.stored = element.stored(assignment.key.toLatin1().constData()).value_or(QString());
            row.skipped = QStringLiteral("does not apply to %1").arg(store::roleCaption(element.role));
            if (assignment.key == QLatin1String(k::multi) || assignment.key == QLatin1String(k::remote))
                row.skipped += element.role == store::Role::Encoder ? QStringLiteral(" with this TX type") : QString();
        } else if (!element.stored(k::snmpip) || !element.snmpAddress) {
            row.skipped = QStringLiteral("no SNMP address stored");
        } else if (!differsFromStored(*step, step->panelValue(panel), row.stored)) {
            row.skipped = QStringLiteral("holds it already");
        } else {
            row.step = step;
            row.newValue = step->panelValue(panel);
        }
        rows.append(row);
    }
    return rows;
}

bool BulkOutcome::allTook() const
{
    // A refusal or a lost audit line means the run did not take, even when every started device
    // reported Done.
    if (!refusal.isEmpty() || !auditError.isEmpty())
        return false;
    for (const BulkDeviceResult &r : results) {
        if (!r.succeeded())
            return false;
    }
    return true;
}

BulkChange::BulkChange(const store::ElementDatabase &database, AuditLog audit)
    : m_database(database)
    , m_audit(std::move(audit))
{
}

BulkOutcome BulkChange::apply(const QList<BulkRow> &rows, const std::function<void(const BulkDeviceResult &)> &done)
{
    BulkOutcome outcome;
    // Checked once before any exchange. Nothing is sent and results stay empty when the log cannot
    // be written.
    outcome.refusal = m_audit.refusal();
    if (!outcome.refusal.isEmpty())
        return outcome;
    for (const BulkRow &row : rows) {
        if (row.sends()) {
            // The entry is built now, so its old value is the record's value before any worker
            // commits. Its outcome starts as NotSent with detail "not started", which is what rows
            // never reached keep. result.row points into the caller's rows, which must outlive the
            // outcome.
            BulkDeviceResult result{&row, m_audit.entryFor(row.element, row.step->number, row.newValue)};
            result.entry.detail = QStringLiteral("not started");
            outcome.results.append(result);
        }
    }
    // Detached here, once: the workers each write their own results through it.
    BulkDeviceResult *const results = outcome.results.data();
    const qsizetype count = outcome.results.size();
    std::atomic<qsizetype> next{0};
    std::atomic<bool> stop{false};
    // The exchanges run in parallel; the record, the audit line and the caller's report one at a
    // time: the database is rewritten whole by each write.
    QMutex commit;
    const auto work = [&] {
        snmp::SnmpEngine engine;
        engine.setDevicePort(m_devicePort);
        engine.setLocalAddress(m_localAddress);
        engine.setLocalPort(0); // one socket per worker: the station's 2979 is for the station
        // next++ hands each index to exactly one worker. Once stop is set, no worker takes a new
        // row, but an exchange already under way still commits and records.
        for (qsizetype i = next++; i < count && !stop; i = next++) {
            BulkDeviceResult &result = results[i];
            const BulkRow &row = *result.row;
            const SetTarget target{row.element.stored(k::snmpip).value_or(QString()), row.element.writeCommunity,
                                   row.element.section};
            const PushStepExchange exchange = exchangePushStep(engine, target, *row.step, row.newValue);
            // The lock covers the commit, the entry, the audit line and done, so done is called
            // one result at a time and the database is never written twice at once.
            QMutexLocker lock(&commit);
            const PushStepOutcome step = commitPushStep(m_database, target, *row.step, exchange);
            AuditEntry &entry = result.entry;
            entry.time = QDateTime::currentDateTimeUtc();
            describeForAudit(step, exchange, entry);
            if (const QString lost = m_audit.record(entry); !lost.isEmpty()) {
                outcome.auditError = lost;
                // The outcome is recorded in auditError, and the remaining rows keep NotSent.
                stop = true; // the next device would change without a trace
            }
            if (done)
                done(result);
        }
    };
    // No more threads than rows: 3 sending rows with parallel 16 start 3 workers, and 0 rows start
    // none. The lambda captures locals by reference, which holds because every thread is waited on
    // before returning.
    const int workers = int(qMin<qsizetype>(m_parallel, count));
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back(QThread::create(work));
        threads.back()->start();
    }
    for (auto &thread : threads)
        thread->wait();
    return outcome;
}

} // namespace provisioning
