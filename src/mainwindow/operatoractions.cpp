/*
 * Records an operator's acknowledgement or maintenance window for one element in the operator
 * state file kept beside the element database. Each command checks its input first, then edits the
 * state through store::editOperatorState with a lambda that drops marks that have already ended
 * before changing this element's mark. Every result is an OperatorOutcome: a success flag and a
 * sentence for the operator. The clock is injected, so each call reads the time once and its
 * checks and the stored mark share that instant.
 */
#include "mainwindow/operatoractions.h"

#include "fleet/operatormarks.h"
#include "store/elementdatabase.h"
#include "store/operatorstate.h"

#include <algorithm>

namespace mainwindow {

OperatorActions::OperatorActions(QString databasePath, QString user, std::function<QDateTime()> nowUtc)
    : m_databasePath(std::move(databasePath))
    , m_user(std::move(user))
    , m_now(std::move(nowUtc))
{
}

// Derived from the database path on every call.
QString OperatorActions::statePath() const
{
    return store::operatorStatePath(m_databasePath);
}

QString markTargetText(const MarkTarget &element)
{
    const QString name = element.name.trimmed();
    // A name of only spaces shows the MAC alone; otherwise the trimmed name comes first with the
    // MAC in brackets.
    return name.isEmpty() ? element.mac : QStringLiteral("%1 [%2]").arg(name, element.mac);
}

// An empty result allows the mark. The note length is checked before the database is read, and the
// element must still be listed there by its exact MAC.
QString OperatorActions::refusal(const MarkTarget &element, const QString &note) const
{
    if (note.size() > store::kMaxNoteLength)
        return QStringLiteral("The note is longer than %1 characters").arg(store::kMaxNoteLength);
    // The tree may show an element another writer removed a moment ago.
    QList<store::Element> elements;
    if (const QString why = store::ElementDatabase(m_databasePath).readExisting(elements); !why.isEmpty())
        return QStringLiteral("Cannot read the database %1: %2").arg(m_databasePath, why);
    const bool listed = std::any_of(elements.cbegin(), elements.cend(),
                                    [&element](const store::Element &e) { return e.mac == element.mac; });
    if (!listed)
        return QStringLiteral("%1 is not an element of %2").arg(markTargetText(element), m_databasePath);
    return {};
}

OperatorOutcome OperatorActions::acknowledge(const MarkTarget &element, const QString &note) const
{
    // An element not yet judged, OK or Unknown is refused before any file is read.
    if (!element.health || *element.health == fleet::Health::Ok || *element.health == fleet::Health::Unknown)
        return {false, QStringLiteral("%1 has no problem to acknowledge").arg(markTargetText(element))};
    if (const QString why = refusal(element, note); !why.isEmpty())
        return {false, why};
    const QDateTime now = m_now();
    // The lambda returns true, so the mark is written whether or not ended marks were dropped.
    const store::StoreResult saved = store::editOperatorState(statePath(), [&](store::OperatorState &state) {
        (void)state.dropEnded(now);
        state.acknowledge({element.mac, m_user, now, note});
        return true;
    });
    // A failed edit returns the store's error text as the outcome.
    if (!saved)
        return {false, saved.error};
    return {true, QStringLiteral("%1 acknowledged").arg(markTargetText(element))};
}

OperatorOutcome OperatorActions::clearAcknowledgement(const MarkTarget &element) const
{
    bool had = false;
    const QDateTime now = m_now();
    // Returns whether anything changed: the acknowledgement removed or ended marks dropped. There
    // is no refusal check, so an element no longer listed can still be cleared.
    const store::StoreResult saved = store::editOperatorState(statePath(), [&](store::OperatorState &state) {
        const bool pruned = state.dropEnded(now);
        had = state.unacknowledge(element.mac);
        return had || pruned;
    });
    if (!saved)
        return {false, saved.error};
    // Reached only after a successful edit, so a store error takes precedence over "not
    // acknowledged".
    if (!had)
        return {false, QStringLiteral("%1 was not acknowledged").arg(markTargetText(element))};
    return {true, QStringLiteral("%1 no longer acknowledged").arg(markTargetText(element))};
}

OperatorOutcome OperatorActions::startMaintenance(const MarkTarget &element, const MaintenanceEnd &end,
                                                  const QString &note) const
{
    const QDateTime now = m_now();
    std::optional<QDateTime> until = end.until;
    // A duration takes precedence over an end time: 3600 seconds gives an end one hour after now.
    // An end time must be valid, later than now and within the same limit. With neither, until
    // stays empty and the window has no end.
    if (end.seconds) {
        if (*end.seconds < 1 || *end.seconds > store::kMaxMaintenanceSeconds)
            return {false, QStringLiteral("A maintenance window lasts from 1 second to 366 days")};
        until = now.addSecs(*end.seconds);
    } else if (until) {
        if (!until->isValid())
            return {false, QStringLiteral("The end of the maintenance window is not a time")};
        if (*until <= now)
            return {false, QStringLiteral("%1 is in the past: a maintenance window must end later than now")
                               .arg(until->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))};
        if (now.secsTo(*until) > store::kMaxMaintenanceSeconds)
            return {false, QStringLiteral("A maintenance window ends within 366 days")};
    }
    if (const QString why = refusal(element, note); !why.isEmpty())
        return {false, why};
    const store::StoreResult saved = store::editOperatorState(statePath(), [&](store::OperatorState &state) {
        (void)state.dropEnded(now);
        // The end is stored in UTC.
        state.setMaintenance({element.mac, m_user, now, until ? std::optional(until->toUTC()) : std::nullopt, note});
        return true;
    });
    if (!saved)
        return {false, saved.error};
    // The message describes the end in the form it was given, relative to now.
    return {true, QStringLiteral("%1 in maintenance %2").arg(markTargetText(element), fleet::untilText(until, now))};
}

OperatorOutcome OperatorActions::endMaintenance(const MarkTarget &element) const
{
    bool had = false;
    const QDateTime now = m_now();
    const store::StoreResult saved = store::editOperatorState(statePath(), [&](store::OperatorState &state) {
        const bool pruned = state.dropEnded(now);
        // Same pattern as clearAcknowledgement, with no refusal check and "not in maintenance"
        // reported only after a successful edit.
        had = state.clearMaintenance(element.mac);
        return had || pruned;
    });
    if (!saved)
        return {false, saved.error};
    if (!had)
        return {false, QStringLiteral("%1 was not in maintenance").arg(markTargetText(element))};
    return {true, QStringLiteral("%1 out of maintenance").arg(markTargetText(element))};
}

} // namespace mainwindow
