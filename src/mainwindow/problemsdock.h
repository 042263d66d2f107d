#pragma once

#include <QDockWidget>
#include <QList>

class QTreeView;

namespace fleet {
struct ElementHealth;
}

namespace store {
struct OperatorState;
}

namespace mainwindow {

class ProblemsModel;

// dockProblems: the elements with a problem now, worst first (ProblemsModel), its title counting
// them. Double-click or Enter on a line asks for that element (elementActivated); the highlight
// stays on its element while the list is rebuilt around it.
class ProblemsDock : public QDockWidget
{
    Q_OBJECT
public:
    explicit ProblemsDock(QWidget *parent = nullptr);

    ProblemsModel *model() const { return m_model; }
    QTreeView *view() const { return m_view; }

    void showHealth(const QList<fleet::ElementHealth> &elements);
    void showOperatorState(const store::OperatorState &state);

signals:
    void elementActivated(const QString &colonMac);

private:
    // Runs `change` on the model, keeping the highlighted element and the element at the top of
    // the view where they were.
    template <typename Change>
    void keepingPlace(Change change);
    void updateTitle();

    ProblemsModel *m_model;
    QTreeView *m_view;
};

} // namespace mainwindow
