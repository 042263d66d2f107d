#pragma once

#include "fleet/eventlog.h"
#include "store/inistore.h"
#include "store/operatorstate.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace fleet {

struct ElementHealth;

// The operator's marks as the fleet's states move on: an acknowledgement ends by itself once its
// element is judged OK again, whoever watches (the station after each round, serve after each
// round, status after its rounds), so a later problem is never shown as already seen to.

// The MACs of `state`'s acknowledgements whose element is judged OK in `elements`.
QStringList recoveredAcknowledgements(const QList<ElementHealth> &elements, const store::OperatorState &state);

struct AcknowledgementsEnded
{
    QStringList macs;          // removed from the file
    store::StoreResult saved;  // the file could not be read or written: nothing removed
};
// Removes the acknowledgements of elements judged OK from the file at `path`, judged against the
// file as it is when written (another writer may have changed it since it was last read). Nothing
// is written when none ended.
[[nodiscard]] AcknowledgementsEnded endRecoveredAcknowledgements(const QString &path, const QList<ElementHealth> &elements);

// Event kinds of the operator's marks.
inline constexpr char kKindAcknowledgement[] = "acknowledgement";
inline constexpr char kKindMaintenance[] = "maintenance";

// What the marks say about an element at one moment: the acknowledgement and the maintenance
// window in force (a window that ended is no longer in force, whether the file still lists it).
struct MarksInForce
{
    QHash<QString, store::Acknowledgement> acknowledgements; // by MAC
    QHash<QString, store::Maintenance> maintenance;          // by MAC, in force at `at`
    QDateTime at;
    static MarksInForce of(const store::OperatorState &state, const QDateTime &nowUtc);
};

// The event lines between two readings of the marks: acknowledged (who, note), acknowledgement
// ended (by the operator, or by itself for the MACs in `recovered`), maintenance started, changed
// and ended (by the operator, or by itself when its end time passed). `nameOf` gives an element's
// name by MAC (empty for one the station does not list). Notes are shown on one line.
QList<Event> markEvents(const MarksInForce &before, const MarksInForce &after, const QStringList &recovered,
                        const std::function<QString(const QString &mac)> &nameOf);

// "until 14:00" today (local time), "until 15 Dec 14:00" on another day, "until cleared".
QString untilText(const std::optional<QDateTime> &until, const QDateTime &now);

} // namespace fleet
