/*
 * Keeps the operator's acknowledgements and maintenance windows in step with the fleet's judged
 * states and turns the difference between two readings of them into event lines.
 * recoveredAcknowledgements picks the acknowledged MACs whose element is now OK.
 * endRecoveredAcknowledgements runs that choice inside store::editOperatorState, so it is made
 * against the state read for the write. MarksInForce::of takes a snapshot of the marks at one
 * moment, and markEvents compares two snapshots, using the recovered list to tell an
 * acknowledgement that ended by itself from one the operator cleared.
 */
#include "fleet/operatormarks.h"

#include "fleet/fleetmonitor.h"

#include <QSet>

namespace fleet {

QStringList recoveredAcknowledgements(const QList<ElementHealth> &elements, const store::OperatorState &state)
{
    // No acknowledgements means nothing can end, so the elements are not scanned at all.
    if (state.acknowledgements.isEmpty())
        return {};
    // MACs are matched by exact string equality, so an element and its acknowledgement must write
    // the MAC the same way, letter case included.
    QSet<QString> ok;
    for (const ElementHealth &e : elements) {
        if (e.verdict.state == Health::Ok)
            ok.insert(e.target.mac);
    }
    QStringList ended;
    // The result follows the file's order of acknowledgements, one entry for each acknowledgement
    // that matches.
    for (const store::Acknowledgement &a : state.acknowledgements) {
        if (ok.contains(a.mac))
            ended << a.mac;
    }
    return ended;
}

AcknowledgementsEnded endRecoveredAcknowledgements(const QString &path, const QList<ElementHealth> &elements)
{
    AcknowledgementsEnded result;
    // The choice is made inside the edit, on the state as read for this write, so an
    // acknowledgement another writer added or removed in the meantime is judged as it now stands.
    result.saved = store::editOperatorState(path, [&](store::OperatorState &state) {
        result.macs = recoveredAcknowledgements(elements, state);
        for (const QString &mac : std::as_const(result.macs))
            (void)state.unacknowledge(mac);
        return !result.macs.isEmpty();
    });
    // After a failed read or write the list is emptied, so callers do not report endings that
    // never reached the file.
    if (!result.saved)
        result.macs.clear();
    return result;
}

MarksInForce MarksInForce::of(const store::OperatorState &state, const QDateTime &nowUtc)
{
    MarksInForce marks;
    marks.at = nowUtc;
    marks.acknowledgements.reserve(state.acknowledgements.size());
    // Every acknowledgement is kept, whatever the time; for a MAC listed twice, the later entry
    // replaces the earlier one.
    for (const store::Acknowledgement &a : state.acknowledgements)
        marks.acknowledgements.insert(a.mac, a);
    for (const store::Maintenance &m : state.maintenance) {
        // Only windows active at nowUtc are kept, so a window whose time ran out drops out and
        // markEvents reports it as ended.
        if (m.activeAt(nowUtc))
            marks.maintenance.insert(m.mac, m);
    }
    return marks;
}

QString untilText(const std::optional<QDateTime> &until, const QDateTime &now)
{
    if (!until)
        return QStringLiteral("until cleared");
    // Both times are compared as local dates: an end at 14:00 local on the same local day gives
    // "until 14:00".
    const QDateTime local = until->toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return QStringLiteral("until ") + local.toString(QStringLiteral("HH:mm"));
    return QStringLiteral("until ") + local.toString(QStringLiteral("d MMM HH:mm"));
}

namespace {

QString byWithNote(const QString &user, const QString &note)
{
    // An empty user adds no " by" part and an empty note adds no ": " part; both go through
    // displayNote.
    QString text = user.isEmpty() ? QString() : QStringLiteral(" by ") + store::displayNote(user);
    if (!note.isEmpty())
        text += QStringLiteral(": ") + store::displayNote(note);
    return text;
}

} // namespace

QList<Event> markEvents(const MarksInForce &before, const MarksInForce &after, const QStringList &recovered,
                        const std::function<QString(const QString &mac)> &nameOf)
{
    QList<Event> events;
    const auto add = [&](const QString &mac, const char *kind, const QString &text) {
        Event e;
        // Every event takes the later snapshot's time, not the time of the change itself.
        e.time = after.at;
        e.kind = QLatin1String(kind);
        e.mac = mac;
        e.element = nameOf(mac);
        e.text = text;
        events.append(e);
    };
    for (auto it = after.acknowledgements.cbegin(); it != after.acknowledgements.cend(); ++it) {
        const auto was = before.acknowledgements.constFind(it.key());
        // A changed acknowledgement (other user or note) is reported as "acknowledged" again, just
        // like a new one.
        if (was == before.acknowledgements.cend() || !(*was == *it))
            add(it.key(), kKindAcknowledgement, QStringLiteral("acknowledged") + byWithNote(it->user, it->note));
    }
    for (auto it = before.acknowledgements.cbegin(); it != before.acknowledgements.cend(); ++it) {
        if (after.acknowledgements.contains(it.key()))
            continue;
        add(it.key(), kKindAcknowledgement,
            recovered.contains(it.key()) ? QStringLiteral("acknowledgement ended by itself: the element is OK again")
                                         : QStringLiteral("acknowledgement cleared by the operator"));
    }
    for (auto it = after.maintenance.cbegin(); it != after.maintenance.cend(); ++it) {
        const auto was = before.maintenance.constFind(it.key());
        // A window unchanged between the two readings makes no event.
        if (was != before.maintenance.cend() && *was == *it)
            continue;
        const QString what = was == before.maintenance.cend() ? QStringLiteral("maintenance started")
                                                               : QStringLiteral("maintenance changed");
        add(it.key(), kKindMaintenance,
            what + QLatin1Char(' ') + untilText(it->until, after.at) + byWithNote(it->user, it->note));
    }
    for (auto it = before.maintenance.cbegin(); it != before.maintenance.cend(); ++it) {
        if (after.maintenance.contains(it.key()))
            continue;
        // It counts as ended by itself only when it has an end time at or before the later
        // snapshot; a window with no end time always ends by the operator.
        const bool timeUp = it->until && *it->until <= after.at;
        add(it.key(), kKindMaintenance,
            timeUp ? QStringLiteral("maintenance ended by itself at its end time (%1)")
                         .arg(it->until->toLocalTime().toString(QStringLiteral("HH:mm")))
                   : QStringLiteral("maintenance ended by the operator"));
    }
    // MAC order within a kind: a file's many changes read the same way every time.
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
        // The stable sort keeps the order of adding for events with the same kind and MAC.
        return a.kind != b.kind ? a.kind < b.kind : a.mac < b.mac;
    });
    return events;
}

} // namespace fleet
