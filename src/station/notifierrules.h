#pragma once

#include "fleet/fleethealth.h"
#include "store/operatorstate.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace fleet {
struct ElementHealth;
}

// What the station tells an operator who looks elsewhere: one desktop notification per monitor
// round however many elements changed in it (a site's power cut is "30 elements DOWN", not thirty
// bubbles), nothing about an element the operator acknowledged or put in maintenance, and the
// problem count the window title and the tray show. Plain values in and out, so a table checks it.
namespace station {

// One element's change of state, as the monitor told it.
struct StateChange
{
    QString mac;  // colon form
    QString name; // the record's name; may be empty
    fleet::Health from = fleet::Health::Unknown;
    fleet::Health to = fleet::Health::Unknown;
    QString reason; // the verdict's reason for `to`
};

// The urgency levels of the freedesktop notification protocol, by their wire values.
enum class Urgency : quint8 { Low = 0, Normal = 1, Critical = 2 };

struct Notification
{
    QString summary; // "30 elements DOWN", "TX-HILLTOP DOWN", "3 elements back to OK"
    QString body;    // plain text: per state the names (kListedNames at most), then the recoveries
    Urgency urgency = Urgency::Normal;
    fleet::Health worst = fleet::Health::Ok; // the worst state entered; OK when all recovered
    bool operator==(const Notification &) const = default;
};

struct NotificationOutcome
{
    std::optional<Notification> notification; // nothing to tell
    bool askAttention = false; // a new problem is told: the window asks for attention
    int acknowledged = 0;      // changes left untold as the element's problem is acknowledged
    int inMaintenance = 0;     // changes left untold as the element is in maintenance
};

inline constexpr int kListedNames = 10;

// The notification for the changes of one round. Changes of one element fold into one (first
// `from`, last `to`), so a flap within the round tells nothing. A change into a problem state
// (fleet::isProblem) or from one back to OK is told; others (a first OK, a lost address) are not.
// DOWN, AUDIO LOST and WRONG DEVICE are critical, the other problems normal, recoveries low.
// `enabled` false (the operator's setting) tells nothing at all.
[[nodiscard]] NotificationOutcome decideNotification(const QList<StateChange> &round, const store::OperatorState &marks,
                                                     const QDateTime &now, bool enabled);

struct FleetProblems
{
    int count = 0;                      // elements in a problem state, maintenance left out
    std::optional<fleet::Health> worst; // the worst of them; nothing when there are none
    bool operator==(const FleetProblems &) const = default;
};

// Acknowledged problems are still problems (they count as in `status`); an element in maintenance is not counted.
[[nodiscard]] FleetProblems fleetProblems(const QList<fleet::ElementHealth> &elements,
                                          const store::OperatorState &marks, const QDateTime &now);

// "Tramelon SNMP NMS v.4.3.0 — 35 problems"; `base` alone when there are none.
QString titleWithProblems(const QString &base, int problems);

// "notifications" setting, missing or anything but "0" or "false": on.
bool notificationsEnabled();
[[nodiscard]] bool setNotificationsEnabled(bool enabled);

} // namespace station
