/*
 * Turns the four operator commands into window actions and runs them on the loaded element. Each
 * trigger asks the target callback for the element. Acknowledge and maintenance first show their
 * dialog, and then every command goes through run. run builds a fresh OperatorActions, reports its
 * message through lastAction and asks the station's OperatorWatch to check at once. The watch in
 * turn pushes the marks in force into the tree's model, and sends its read and write messages to
 * the same lastAction signal.
 */
#include "mainwindow/operatorcontroller.h"

#include "mainwindow/elementtree.h"
#include "mainwindow/operatordialogs.h"
#include "platform/fileguard.h"
#include "station/fleetservices.h"
#include "station/station.h"

#include <QAction>
#include <QIcon>
#include <QWidget>

#include <unistd.h>

namespace mainwindow {

namespace {

// Shown when the target callback returns nothing, both before a dialog would open and again in
// run.
const QString kNothingLoaded = QStringLiteral("Load an element first: the command acts on the loaded element");

} // namespace

OperatorController::OperatorController(station::Station &station, ElementTree *tree,
                                       std::function<std::optional<MarkTarget>()> target, QWidget *window)
    : QObject(window)
    , m_station(station)
    , m_tree(tree)
    , m_target(std::move(target))
    , m_window(window)
{
    // Each action is parented to the window, which owns it, and gets a fixed object name so it can
    // be looked up by name.
    const auto action = [this](const char *objectName, const QString &text, const QString &tip) {
        auto *a = new QAction(text, m_window);
        a->setObjectName(QString::fromLatin1(objectName));
        a->setToolTip(tip);
        return a;
    };
    m_actAcknowledge = action("actAcknowledge", QStringLiteral("&Acknowledge..."),
                              QStringLiteral("Acknowledge the loaded element's problem, with a note"));
    m_actAcknowledge->setIconText(QStringLiteral("Acknowledge"));
    m_actAcknowledge->setIcon(QIcon(QStringLiteral(":/icons/acknowledge.png")));
    m_actClearAcknowledgement = action("actClearAcknowledgement", QStringLiteral("C&lear acknowledgement"),
                                       QStringLiteral("The loaded element's problem is no longer acknowledged"));
    m_actMaintenance = action("actMaintenance", QStringLiteral("&Maintenance..."),
                              QStringLiteral("Put the loaded element in maintenance until a time or for a while"));
    m_actMaintenance->setIconText(QStringLiteral("Maintenance"));
    m_actMaintenance->setIcon(QIcon(QStringLiteral(":/icons/maintenance.png")));
    m_actEndMaintenance = action("actEndMaintenance", QStringLiteral("&End maintenance"),
                                 QStringLiteral("End the loaded element's maintenance now"));

    connect(m_actAcknowledge, &QAction::triggered, this, [this] {
        const std::optional<MarkTarget> target = m_target();
        // Checked before the dialog so that no dialog opens with nothing loaded. run asks the
        // callback again after the dialog closes, and the command acts on whatever is loaded then.
        if (!target)
            return emit lastAction(kNothingLoaded);
        AcknowledgeDialog dialog(markTargetText(*target), m_window);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const QString note = dialog.note();
        // The note is captured by reference, which holds because run calls the command before it
        // returns, while the note still lives.
        run([&note](const OperatorActions &a, const MarkTarget &t) { return a.acknowledge(t, note); });
    });
    // Clearing and ending have no dialog: they go straight to run, which does the loaded check
    // itself.
    connect(m_actClearAcknowledgement, &QAction::triggered, this,
            [this] { run([](const OperatorActions &a, const MarkTarget &t) { return a.clearAcknowledgement(t); }); });
    connect(m_actMaintenance, &QAction::triggered, this, [this] {
        const std::optional<MarkTarget> target = m_target();
        if (!target)
            return emit lastAction(kNothingLoaded);
        MaintenanceDialog dialog(markTargetText(*target), QDateTime::currentDateTime(), m_window);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const MaintenanceEnd end = dialog.end();
        const QString note = dialog.note();
        run([&](const OperatorActions &a, const MarkTarget &t) { return a.startMaintenance(t, end, note); });
    });
    connect(m_actEndMaintenance, &QAction::triggered, this,
            [this] { run([](const OperatorActions &a, const MarkTarget &t) { return a.endMaintenance(t); }); });

    station::OperatorWatch &watch = m_station.fleet().operatorWatch();
    // Each change of the watched marks hands the tree's model every mark in force, not just the
    // one that changed.
    connect(&watch, &station::OperatorWatch::marksChanged, this, [this, &watch] {
        m_tree->elementModel()->setMarks(watch.inForce());
    });
    // Once per cause in the status line; the event log has it too.
    connect(&watch, &station::OperatorWatch::readChanged, this, [this](bool, const QString &message) { emit lastAction(message); });
    // Signal to signal: a failed write's message reaches the status line unchanged.
    connect(&watch, &station::OperatorWatch::writeFailed, this, &OperatorController::lastAction);
}

OperatorActions OperatorController::actions() const
{
    // Built for each command, so each run reads the database path as it is now and names the
    // effective user of this process; the clock it is given reads UTC.
    return OperatorActions(m_station.database().path(), platform::userName(::geteuid()),
                           [] { return QDateTime::currentDateTimeUtc(); });
}

void OperatorController::run(const std::function<OperatorOutcome(const OperatorActions &, const MarkTarget &)> &command)
{
    const std::optional<MarkTarget> target = m_target();
    if (!target)
        return emit lastAction(kNothingLoaded);
    // A refusal comes back with a message too, so the status line says what happened whether or
    // not anything was written.
    const OperatorOutcome outcome = command(actions(), *target);
    emit lastAction(outcome.message);
    // The station's own write shows at once, and its event line is written now.
    m_station.fleet().operatorWatch().check();
}

} // namespace mainwindow
