#pragma once

#include "fleet/fleethealth.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// What the element's "Acknowledge...", "Clear acknowledgement", "Maintenance..." and "End
// maintenance" do: plain rules over the operator state file beside the database, so a table checks
// them without a window. Each returns what happened in words for the status line; a refusal
// changes nothing on disk.
namespace mainwindow {

struct OperatorOutcome
{
    bool done = false;
    QString message; // what was done, or why not
};

// The element a command acts on, as the window knows it.
struct MarkTarget
{
    QString mac;  // colon form
    QString name; // as stored
    std::optional<fleet::Health> health; // nothing before the monitor judged it
};

// How long a maintenance window lasts: until a time, for a duration from now, or until cleared.
struct MaintenanceEnd
{
    std::optional<QDateTime> until;
    std::optional<qint64> seconds;
};

class OperatorActions
{
public:
    // `databasePath`: the element database, whose operator state file is written; `user`: the
    // local user named as who did it.
    OperatorActions(QString databasePath, QString user, std::function<QDateTime()> nowUtc);

    [[nodiscard]] OperatorOutcome acknowledge(const MarkTarget &element, const QString &note) const;
    [[nodiscard]] OperatorOutcome clearAcknowledgement(const MarkTarget &element) const;
    [[nodiscard]] OperatorOutcome startMaintenance(const MarkTarget &element, const MaintenanceEnd &end,
                                                   const QString &note) const;
    [[nodiscard]] OperatorOutcome endMaintenance(const MarkTarget &element) const;

    QString statePath() const;

private:
    // Why the element cannot be marked (not in the database, a note too long); empty when it can.
    QString refusal(const MarkTarget &element, const QString &note) const;

    QString m_databasePath;
    QString m_user;
    std::function<QDateTime()> m_now;
};

// "TX-HILLTOP [2E:8B:F2:00:00:15]", or the MAC alone for a nameless element.
QString markTargetText(const MarkTarget &element);

} // namespace mainwindow
