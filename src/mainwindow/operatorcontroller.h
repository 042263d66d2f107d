#pragma once

#include "mainwindow/operatoractions.h"

#include <QObject>

#include <functional>
#include <optional>

class QAction;
class QWidget;

namespace station {
class Station;
}

namespace mainwindow {

class ElementTree;

// The main window's side of the operator's marks: the four commands (toolbar, tree menu) on the
// loaded element, their dialogs, and the marks the station watches shown in the tree.
class OperatorController : public QObject
{
    Q_OBJECT
public:
    // `target`: the loaded element, nothing when none is loaded.
    OperatorController(station::Station &station, ElementTree *tree, std::function<std::optional<MarkTarget>()> target,
                       QWidget *window);

    QAction *acknowledgeAction() const { return m_actAcknowledge; }
    QAction *clearAcknowledgementAction() const { return m_actClearAcknowledgement; }
    QAction *maintenanceAction() const { return m_actMaintenance; }
    QAction *endMaintenanceAction() const { return m_actEndMaintenance; }

signals:
    // A text for the status line's last action.
    void lastAction(const QString &text);

private:
    OperatorActions actions() const;
    void run(const std::function<OperatorOutcome(const OperatorActions &, const MarkTarget &)> &command);

    station::Station &m_station;
    ElementTree *m_tree;
    std::function<std::optional<MarkTarget>()> m_target;
    QWidget *m_window;
    QAction *m_actAcknowledge = nullptr;
    QAction *m_actClearAcknowledgement = nullptr;
    QAction *m_actMaintenance = nullptr;
    QAction *m_actEndMaintenance = nullptr;
};

} // namespace mainwindow
