#pragma once

#include "provisioning/auditlog.h"
#include "provisioning/remotesavesnmp.h"
#include "store/element.h"
#include "store/elementdatabase.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One field of the properties panel set to one value on many elements: checked by the panel's
// own rules before anything is sent, then each device gets the push's verified set for that field,
// several devices at a time, each audited, the record written only where the device verified it.
namespace provisioning {

struct PushStep;

struct BulkAssignment
{
    QString key;   // record key ("buf")
    QString value; // as typed
};

// "KEY=VALUE" read and checked as the panel checks its field: a key the panel has and a bulk
// change may set (not "name" or "ip", which are each element's own), a number within its
// control's range, an address the panel accepts. Nothing, and why in *error, when refused.
std::optional<BulkAssignment> parseBulkAssignment(const QString &text, int bufferMax, QString *error);

// One element of the dry run.
struct BulkRow
{
    store::Element element;
    QString stored;                 // the record's value (its default when missing; empty when
                                    // the field does not apply to the role and the record has none)
    QString newValue;               // what would be sent ("" when skipped)
    const PushStep *step = nullptr; // none: skipped
    QString skipped;                // why nothing is sent: the field does not apply to the role,
                                    // the record holds the value already, no SNMP address stored
    bool sends() const { return step != nullptr; }
};

QList<BulkRow> planBulkChange(const QList<store::Element> &elements, const BulkAssignment &assignment);

// How one device's change ended.
struct BulkDeviceResult
{
    const BulkRow *row = nullptr;
    AuditEntry entry; // its audit line: the outcome and its detail (the cause, the read back, the store's error)
    bool succeeded() const { return entry.outcome == AuditOutcome::Done; }
};

struct BulkOutcome
{
    QString refusal; // non-empty: nothing was sent (the audit log cannot be written)
    QString auditError; // non-empty: a line was lost, and no device was started after it
    QList<BulkDeviceResult> results; // of the rows that send, in the rows' order; those never
                                     // started (after an audit failure) are NotSent
    bool allTook() const;
};

class BulkChange
{
public:
    static constexpr int kDefaultParallel = 16;

    BulkChange(const store::ElementDatabase &database, AuditLog audit);

    // The device side of every exchange: port 161 unless a lab or the simulator says otherwise,
    // the station address to bind. Each worker binds its own ephemeral local port.
    void setDevicePort(quint16 port) { m_devicePort = port; }
    void setLocalAddress(const QString &address) { m_localAddress = address; }
    void setParallel(int devices) { m_parallel = qMax(1, devices); }

    // Runs the rows that send, at most `parallel` devices at once. `done` is told each device's
    // result as it is judged, from a worker thread, one at a time.
    [[nodiscard]] BulkOutcome apply(const QList<BulkRow> &rows,
                                    const std::function<void(const BulkDeviceResult &)> &done = {});

private:
    store::ElementDatabase m_database;
    AuditLog m_audit;
    quint16 m_devicePort = 161;
    QString m_localAddress = QStringLiteral("0.0.0.0");
    int m_parallel = kDefaultParallel;
};

} // namespace provisioning
