/*
 * Puts the problems model in a dockable, read-only tree view and keeps the operator's place in it
 * across updates. Both update entry points pass the model change through keepingPlace.
 * keepingPlace notes the MAC of the highlighted row and of the row at the top, applies the change,
 * and after a model reset finds those elements again by MAC. Activating a row emits
 * elementActivated with its MAC, and the title counts the rows.
 */
#include "mainwindow/problemsdock.h"

#include "fleet/fleetmonitor.h"
#include "mainwindow/problemsmodel.h"
#include "store/operatorstate.h"

#include <QHeaderView>
#include <QTreeView>

namespace mainwindow {

ProblemsDock::ProblemsDock(QWidget *parent)
    : QDockWidget(QStringLiteral("Problems"), parent)
    , m_model(new ProblemsModel(this))
    , m_view(new QTreeView(this))
{
    setObjectName(QStringLiteral("dockProblems"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    m_view->setObjectName(QStringLiteral("lstProblems"));
    m_view->setModel(m_model);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true); // thousands of rows when a whole site is down
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setToolTip(QStringLiteral("Elements with a problem now, worst first; double-click or Enter shows one"));
    QHeaderView *header = m_view->header();
    header->setStretchLastSection(true);
    const QFontMetrics metrics = m_view->fontMetrics();
    // Column widths come from sample texts measured in the view's font, with 16 pixels of room on
    // the short columns and forty character widths for the reason.
    header->resizeSection(ProblemsModel::ElementColumn, metrics.horizontalAdvance(QStringLiteral("TX-HILLTOP-0000 [2E:8B:F2:00:00:00]")));
    header->resizeSection(ProblemsModel::StateColumn, metrics.horizontalAdvance(QStringLiteral("WRONG DEVICE")) + 16);
    header->resizeSection(ProblemsModel::SinceColumn, metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 16);
    header->resizeSection(ProblemsModel::ReasonColumn, metrics.horizontalAdvance(QLatin1Char('x')) * 40);
    setWidget(m_view);
    // Enter and double-click (or a single click where the desktop activates on one).
    connect(m_view, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        // Rows that carry no MAC are ignored.
        if (const QString mac = index.data(ProblemsModel::MacRole).toString(); !mac.isEmpty())
            emit elementActivated(mac);
    });
    // Sets the title for the still empty model, "Problems: none".
    updateTitle();
}

template <typename Change>
void ProblemsDock::keepingPlace(Change change)
{
    const QString current = m_view->currentIndex().data(ProblemsModel::MacRole).toString();
    // The point just inside the viewport's top-left picks the first visible row.
    const QString top = m_view->indexAt(QPoint(1, 1)).data(ProblemsModel::MacRole).toString();
    const int rowsBefore = m_model->rowCount();
    change();
    // The title changes only when the row count does.
    if (m_model->rowCount() != rowsBefore)
        updateTitle();
    // Only a rebuild loses the place; a round of changed reasons keeps it by itself.
    if (current.isEmpty() && top.isEmpty())
        return;
    // A reset leaves no current index, so the element is reselected by its MAC. If it has left the
    // list, nothing is selected.
    if (!current.isEmpty() && !m_view->currentIndex().isValid()) {
        if (const int row = m_model->rowOf(current); row >= 0)
            m_view->setCurrentIndex(m_model->index(row, 0));
    }
    // Example: the top element was at row 5 and sits at row 7 after the rebuild, so row 7 is
    // scrolled back to the top.
    if (const int row = m_model->rowOf(top); row >= 0 && m_view->indexAt(QPoint(1, 1)).row() != row)
        m_view->scrollTo(m_model->index(row, 0), QAbstractItemView::PositionAtTop);
}

void ProblemsDock::showHealth(const QList<fleet::ElementHealth> &elements)
{
    keepingPlace([&] { m_model->setHealth(elements); });
}

void ProblemsDock::showOperatorState(const store::OperatorState &state)
{
    keepingPlace([&] { m_model->setOperatorState(state); });
}

void ProblemsDock::updateTitle()
{
    const int count = m_model->rowCount();
    setWindowTitle(count == 0 ? QStringLiteral("Problems: none") : QStringLiteral("Problems (%1)").arg(count));
}

} // namespace mainwindow
