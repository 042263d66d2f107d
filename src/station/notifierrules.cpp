/*
 * Decides what one monitor round tells the operator, and counts the problems still open for the
 * title and the tray. decideNotification folds the round's changes per element. It keeps only
 * entries into a problem state and recoveries from one. It counts, instead of telling, those in
 * maintenance or acknowledged. It then builds either a problem notification, with any recoveries
 * appended, or a recovery-only one. fleetProblems counts problem elements outside maintenance, and
 * the last helpers read and save the notifications setting.
 */
#include "station/notifierrules.h"

#include "fleet/fleetmonitor.h"
#include "platform/settingsstore.h"

#include <QHash>
#include <QLocale>
#include <QMap>
#include <QStringList>

namespace station {

using fleet::Health;

namespace {

QString count(int n)
{
    // A fixed English (United States) locale groups digits the same way whatever the system locale
    // is, so 1234 gives "1,234".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

QString shownName(const StateChange &change)
{
    // An element without a recorded name is shown by its MAC.
    return change.name.isEmpty() ? change.mac : change.name;
}

// "A, B, C and 27 more"
QString nameList(const QList<StateChange> &changes)
{
    QStringList names;
    // At most kListedNames names are listed: 37 changes list 10 names and then " and 27 more".
    for (qsizetype i = 0; i < changes.size() && i < kListedNames; ++i)
        names.append(shownName(changes[i]));
    QString text = names.join(QStringLiteral(", "));
    if (changes.size() > kListedNames)
        text += QStringLiteral(" and %1 more").arg(count(int(changes.size() - kListedNames)));
    return text;
}

QString elementsText(int n)
{
    // Only exactly 1 is singular, so 0 gives "0 elements".
    return n == 1 ? QStringLiteral("1 element") : QStringLiteral("%1 elements").arg(count(n));
}

// The changes of the round, one per element in the order first seen: the first `from`, the last
// `to` and its reason.
QList<StateChange> foldByElement(const QList<StateChange> &round)
{
    QList<StateChange> folded;
    QHash<QString, qsizetype> at;
    for (const StateChange &change : round) {
        // The hash maps each MAC to its position in folded, keeping the order elements were first
        // seen.
        const auto found = at.constFind(change.mac);
        if (found == at.cend()) {
            at.insert(change.mac, folded.size());
            folded.append(change);
            continue;
        }
        StateChange &kept = folded[*found];
        kept.to = change.to;
        kept.reason = change.reason;
        // `from` stays the first one. For example, OK→DOWN then DOWN→OK folds to OK→OK, which
        // decideNotification then ignores.
        kept.name = change.name;
    }
    return folded;
}

Urgency urgencyOf(Health worst)
{
    switch (worst) {
    case Health::WrongDevice:
    case Health::Down:
    case Health::AudioLost:
        return Urgency::Critical; // no audio reaches the air, or not from the device it should
    default:
        return Urgency::Normal;
    }
}

Notification problemsNotification(const QList<StateChange> &problems, const QList<StateChange> &recovered)
{
    QMap<Health, QList<StateChange>> byState; // worst first, as the enum lists the states
    for (const StateChange &change : problems)
        byState[change.to].append(change);
    Notification n;
    // This is called only with a non-empty problems list, so the map has a first key, and that key
    // is the worst state.
    n.worst = byState.firstKey();
    n.urgency = urgencyOf(n.worst);
    if (problems.size() == 1) {
        const StateChange &only = problems.first();
        n.summary = QStringLiteral("%1 %2").arg(shownName(only), fleet::healthName(only.to));
        // When a name is shown in the summary, the MAC heads the body; without a name the summary
        // already shows the MAC.
        n.body = only.name.isEmpty() ? QString() : only.mac + QLatin1Char('\n');
        // Without a reason, the body tells the state before the change, for example "was OK".
        n.body += only.reason.isEmpty() ? QStringLiteral("was %1").arg(fleet::healthName(only.from))
                                        : only.reason;
    } else {
        QStringList parts;
        QStringList lines;
        for (auto it = byState.cbegin(); it != byState.cend(); ++it) {
            parts.append(QStringLiteral("%1 %2").arg(count(int(it->size())), fleet::healthName(it.key())));
            lines.append(QStringLiteral("%1: %2").arg(fleet::healthName(it.key()), nameList(*it)));
        }
        // A single state reads "30 elements DOWN"; mixed states read "5 elements with problems: 3
        // DOWN, 2 AUDIO LOST", worst first.
        n.summary = byState.size() == 1
                        ? QStringLiteral("%1 %2").arg(elementsText(int(problems.size())), fleet::healthName(n.worst))
                        : QStringLiteral("%1 with problems: %2")
                              .arg(elementsText(int(problems.size())), parts.join(QStringLiteral(", ")));
        n.body = lines.join(QLatin1Char('\n'));
    }
    if (!recovered.isEmpty())
        n.body += QStringLiteral("\nBack to OK: %1").arg(nameList(recovered));
    return n;
}

Notification recoveryNotification(const QList<StateChange> &recovered)
{
    Notification n;
    // Recoveries alone always get low urgency, with OK as the worst state.
    n.urgency = Urgency::Low;
    n.worst = Health::Ok;
    if (recovered.size() == 1) {
        const StateChange &only = recovered.first();
        n.summary = QStringLiteral("%1 back to OK").arg(shownName(only));
        n.body = QStringLiteral("was %1").arg(fleet::healthName(only.from));
    } else {
        n.summary = QStringLiteral("%1 back to OK").arg(elementsText(int(recovered.size())));
        n.body = nameList(recovered);
    }
    return n;
}

} // namespace

NotificationOutcome decideNotification(const QList<StateChange> &round, const store::OperatorState &marks,
                                       const QDateTime &now, bool enabled)
{
    NotificationOutcome outcome;
    // When disabled, nothing is folded or counted, so the acknowledged and inMaintenance counts
    // stay 0.
    if (!enabled)
        return outcome;
    QList<StateChange> problems;
    QList<StateChange> recovered;
    for (const StateChange &change : foldByElement(round)) {
        // An entry must change state, so DOWN→AUDIO LOST is told but DOWN→DOWN is not; a recovery
        // must land exactly on OK.
        const bool entered = fleet::isProblem(change.to) && change.to != change.from;
        const bool recovery = change.to == Health::Ok && fleet::isProblem(change.from);
        if (!entered && !recovery)
            continue;
        // Maintenance first: a planned outage says nothing, acknowledged or not.
        if (marks.maintenanceAt(change.mac, now)) {
            ++outcome.inMaintenance;
            continue;
        }
        // It is checked only after maintenance, so each change adds to at most one of the two
        // counters.
        if (marks.acknowledgement(change.mac)) {
            ++outcome.acknowledged;
            continue;
        }
        (entered ? problems : recovered).append(change);
    }
    if (!problems.isEmpty()) {
        outcome.notification = problemsNotification(problems, recovered);
        // Only new problems ask for attention; a round of recoveries alone does not.
        outcome.askAttention = true;
    } else if (!recovered.isEmpty()) {
        outcome.notification = recoveryNotification(recovered);
    }
    return outcome;
}

FleetProblems fleetProblems(const QList<fleet::ElementHealth> &elements, const store::OperatorState &marks,
                            const QDateTime &now)
{
    FleetProblems problems;
    for (const fleet::ElementHealth &element : elements) {
        // Acknowledged problems still count here; only maintenance leaves an element out.
        if (!fleet::isProblem(element.state()) || marks.maintenanceAt(element.target.mac, now))
            continue;
        ++problems.count;
        // A lower Health value is worse, matching the key order problemsNotification relies on.
        if (!problems.worst || element.state() < *problems.worst)
            problems.worst = element.state();
    }
    return problems;
}

QString titleWithProblems(const QString &base, int problems)
{
    // Zero or a negative count returns the base unchanged.
    if (problems <= 0)
        return base;
    // For example, the base and 1 give "base — 1 problem", with an em dash between them.
    return QStringLiteral("%1 \u2014 %2 %3")
        .arg(base, count(problems), problems == 1 ? QStringLiteral("problem") : QStringLiteral("problems"));
}

bool notificationsEnabled()
{
    const QString value =
        platform::getSetting(QString::fromLatin1(platform::kSettingNotifications), QStringLiteral("1")).trimmed();
    // Only "0" or "false" in any case, after trimming, turn notifications off; a missing setting
    // reads "1", and "no" or "off" leave them on.
    return value != QLatin1String("0") && value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

bool setNotificationsEnabled(bool enabled)
{
    // Returns whether the settings store kept the value.
    return platform::saveSetting(QString::fromLatin1(platform::kSettingNotifications),
                                 enabled ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace station
