#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One line of the audit log: who sent which value to which element, what the record held before,
// and how it ended. Never a community: the agent settings' community sets are told without values.
namespace provisioning {

enum class AuditOutcome {
    Done,      // the device echoed the value and the record holds it
    NotStored, // the device took it; the database could not be written
    Refused,   // the device answered with an error-status
    NoAnswer,  // nothing came back in time (the device may have taken it: see the detail)
    NotTaken,  // the device answered with another value
    NotSent,   // the station could not send it (its port, the request)
    Sent,      // gone without an echo to check (the SFN delay's own protocol has none)
};

// "done", "database not written", "refused by the device", "no answer", "not taken", "not sent",
// "sent": as written to the file and shown.
QString auditOutcomeText(AuditOutcome outcome);
std::optional<AuditOutcome> auditOutcomeFromText(const QString &text);

struct AuditEntry
{
    QDateTime time;           // UTC
    QString user;             // the local login
    QString program;          // "tramelon-nms", "tramelon-snmp"
    QString mac;              // colon form
    QString name;             // as the record holds it, trimmed
    QString address;          // where the request went
    std::optional<int> parameter; // SNMP parameter number; none for the SFN delay protocol
    QString key;              // record key ("buf"), empty when the record keeps none
    QString meaning;          // the catalogue's words ("buffer size")
    QString oldValue;         // the record's value before
    QString newValue;         // the value sent
    AuditOutcome outcome = AuditOutcome::NotSent;
    QString detail;           // the reason, the error-status, the store's error, the read back

    // One compact JSON object and a line feed; line breaks inside values are escaped.
    QByteArray toLine() const;
    // Nothing for a line that is not one whole entry (a torn or foreign line): no valid time, no
    // known outcome, or a field of the wrong type.
    static std::optional<AuditEntry> fromLine(QByteArrayView line);

    // "refused by the device (badValue)", "no answer from 127.0.39.14", "done": the outcome with
    // its detail, the outcome's words once.
    QString outcomeWithDetail() const;
    // "buffer size 3 -> 5: done": the event pane's text.
    QString summary() const;

    friend bool operator==(const AuditEntry &, const AuditEntry &) = default;
};

// What a reader of the log found: the entries, oldest first, and how many lines were not whole
// entries (a line torn by a crash, a foreign line).
struct AuditReading
{
    QList<AuditEntry> entries;
    int skipped = 0;
    QString error; // a file that exists but cannot be read: names it and the reason
};

// The lines of one file's bytes, appended to `into`; `mac` non-empty keeps only that element's
// entries. A last line without its line break was cut short and is skipped.
void readAuditLines(QByteArrayView bytes, const QString &mac, AuditReading &into);

} // namespace provisioning
