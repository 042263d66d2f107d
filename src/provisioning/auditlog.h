#pragma once

#include "provisioning/auditentry.h"
#include "store/elementdatabase.h"

#include <QList>
#include <QString>

#include <optional>

namespace snmp {
struct Exchange;
}
namespace fleet {
class EventLog;
}
namespace station {
class Station;
}
namespace store {
struct Element;
}

// The audit log beside the database (nms-audit.jsonl beside nms.ini): one line per SetRequest the
// station or the command line sends. A change is not sent while the log cannot be written, so no
// device is changed without a trace.
namespace provisioning {

// How a set ended, from its exchange: verified and stored, or why not.
AuditOutcome auditOutcomeOfSet(const snmp::Exchange &reply, bool verified, bool stored);

class AuditLog
{
public:
    static constexpr char kSuffix[] = "-audit.jsonl"; // after the database's name without its suffix
    static constexpr qint64 kRotateBytes = 10 * 1024 * 1024;
    static constexpr int kKeep = 4; // nms-audit.jsonl.1 ... .4

    // `program` empty: the running program's name. `events`: the station's event log, which
    // gets each entry as a line of the pane as well.
    explicit AuditLog(const store::ElementDatabase &database, QString program = {}, fleet::EventLog *events = nullptr);
    // The station's log: its database, its program and its event pane.
    static AuditLog forStation(station::Station &station);

    // The file beside `databasePath`: its name without the last suffix, then "-audit.jsonl".
    static QString pathFor(const QString &databasePath);
    QString path() const { return m_path; }

    // Empty when a line can be appended now; else why not, naming the file, for the operator:
    // "The audit log /srv/nms/nms-audit.jsonl cannot be written (open: Permission denied), so
    // nothing has been sent."
    [[nodiscard]] QString refusal() const;

    // An entry for a set about to go to `element`: time, user, program, MAC, name, address, the
    // parameter's meaning and record key, the stored value (its default when missing), the value.
    AuditEntry entryFor(const store::Element &element, int parameter, const QString &newValue) const;

    // The SFN delay and servo, sent by the delay protocol rather than SNMP: to the audio address
    // ("ip"), the record's "dly" as the old value, the new scroll position, the servo in the detail.
    AuditEntry entryForDelay(const store::Element &element, int delayPosition, bool autoServo) const;

    // Appends the entry (whole line, synced) and tells it to the event pane. Empty when written;
    // else the text to show: the device may have been changed without a line in the log.
    [[nodiscard]] QString record(const AuditEntry &entry) const;

private:
    AuditEntry baseEntry(const store::Element &element) const;

    QString m_path;
    QString m_program;
    fleet::EventLog *m_events = nullptr;
};

// An element added to or deleted from the database, as a line of the station's event pane (and
// its event log): "added by alice: DECODER at 127.0.0.5". `kind` is "added" or "deleted".
void tellElementEvent(station::Station &station, const QString &kind, const store::Element &element);

// Reads the log and its rotated files; `mac` non-empty keeps only that element's entries.
AuditReading readAuditLog(const QString &path, const QString &mac = {});

} // namespace provisioning
