#pragma once

#include "store/inistore.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The operator's own state about elements: acknowledged problems and maintenance windows. It is
// not device configuration, so it lives in a file of its own beside the database
// (nms.ini -> nms-operator.json), is never sent to a device, and is read by the station, `status`
// and `serve` alike. The file is JSON, written whole and atomically, mode 0600.
namespace store {

inline constexpr char kOperatorStateFormat[] = "tramelon-operator-state";
inline constexpr int kOperatorStateVersion = 1;
inline constexpr int kMaxNoteLength = 1000;             // characters
inline constexpr qint64 kMaxOperatorStateBytes = 16 << 20; // a file bigger than this is not ours
inline constexpr qint64 kMaxMaintenanceSeconds = 366LL * 24 * 3600; // a window ends within a year

// "Known, crew on the way": the element's problem is seen to. It ends by itself when the element
// returns to OK (the watcher that sees it so removes it).
struct Acknowledgement
{
    QString mac;    // colon form, upper case
    QString user;   // the local user who acknowledged
    QDateTime time; // UTC
    QString note;   // as typed: may hold line breaks and control characters (see displayNote)
    bool operator==(const Acknowledgement &) const = default;
};

// No notifications and not counted while it lasts: until `until`, or until cleared when it has none.
struct Maintenance
{
    QString mac;
    QString user;
    QDateTime start; // UTC, when it was set
    std::optional<QDateTime> until; // UTC; nothing: until cleared
    QString note;
    bool activeAt(const QDateTime &now) const { return !until || now < *until; }
    bool operator==(const Maintenance &) const = default;
};

struct OperatorState
{
    QList<Acknowledgement> acknowledgements; // at most one per MAC, in the order given
    QList<Maintenance> maintenance;          // at most one per MAC

    const Acknowledgement *acknowledgement(const QString &mac) const;
    // The element's maintenance window when it is in force at `now`.
    const Maintenance *maintenanceAt(const QString &mac, const QDateTime &now) const;
    // Replace any earlier entry for the same MAC.
    void acknowledge(const Acknowledgement &ack);
    void setMaintenance(const Maintenance &window);
    // False when there was nothing to remove.
    [[nodiscard]] bool unacknowledge(const QString &mac);
    [[nodiscard]] bool clearMaintenance(const QString &mac);
    // Drops the maintenance windows that ended before `now`; true when any did.
    [[nodiscard]] bool dropEnded(const QDateTime &now);
    bool isEmpty() const { return acknowledgements.isEmpty() && maintenance.isEmpty(); }
    bool operator==(const OperatorState &) const = default;
};

struct OperatorStateParse
{
    std::optional<OperatorState> state;
    QString error; // why the bytes are not an operator state file, when `state` is empty
};

// Refuses (with the reason) anything but the file this module writes: another JSON document,
// an entry without a colon MAC or a valid time, a MAC listed twice, a note over kMaxNoteLength.
// Keys it does not know are ignored, so a later version's additions do not make the file damaged.
[[nodiscard]] OperatorStateParse parseOperatorState(const QByteArray &data);
// Entries in the state's order; times in ISO 8601 UTC with milliseconds.
QByteArray serializeOperatorState(const OperatorState &state);

// The file beside `databasePath`: its name without the last suffix, then "-operator.json".
QString operatorStatePath(const QString &databasePath);

struct OperatorStateRead
{
    OperatorState state; // empty unless read
    QString error;       // names the file and the reason; empty when read or missing
    bool ok() const { return error.isEmpty(); }
};

// A missing file reads as an empty state. A file that is not a regular file, belongs to another
// user, cannot be read or does not parse is an error naming the file and the reason.
[[nodiscard]] OperatorStateRead readOperatorState(const QString &path);

// Reads the file, runs `edit`, and when it reports a change writes the result atomically (mode
// 0600). A file that could not be read is never replaced: the read's error comes back instead.
[[nodiscard]] StoreResult editOperatorState(const QString &path, const std::function<bool(OperatorState &)> &edit);

// The note on one line of text: line breaks and other control characters shown as "\n", "\t" or
// "\xHH", a backslash doubled, so a note cannot forge a line or move a terminal's cursor.
QString displayNote(const QString &note);

} // namespace store
