#include "mainwindow/elementtree.h"

#include "fleet/fleetmonitor.h"
#include "store/element.h"

#include <QKeyEvent>
#include <QPainter>

namespace mainwindow {

ElementTree::ElementTree(QWidget *parent)
    : QTreeView(parent)
    , m_model(new ElementModel(this))
    , m_proxy(new ElementProxy(this))
{
    m_proxy->setSourceModel(m_model);
    setModel(m_proxy);
    // A flat list of one-line rows: with thousands of them, a view that measured each row's height
    // would walk them all at every change of states.
    setRootIsDecorated(false);
    setUniformRowHeights(true);
}

void ElementTree::showElements(const QList<store::Element> &elements)
{
    m_model->setElements(elements);
}

void ElementTree::showHealth(const QList<fleet::ElementHealth> &elements)
{
    m_model->setHealth(elements);
}

void ElementTree::clearElements()
{
    m_model->clear();
}

int ElementTree::nodeCount() const
{
    return m_proxy->rowCount();
}

QModelIndex ElementTree::node(int row) const
{
    return m_proxy->index(row, 0);
}

QModelIndex ElementTree::nodeOf(const QString &colonMac) const
{
    return m_proxy->mapFromSource(m_model->indexOf(colonMac));
}

QString ElementTree::macOf(const QModelIndex &node)
{
    return node.data(kNodeKeyRole).toString();
}

QModelIndex ElementTree::selectedNode() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

QModelIndex ElementTree::nextProblem() const
{
    const int count = m_proxy->rowCount();
    const QModelIndex from = selectedNode();
    const int start = from.isValid() ? from.row() + 1 : 0;
    for (int i = 0; i < count; ++i) {
        const QModelIndex candidate = m_proxy->index((start + i) % count, 0);
        const QVariant health = candidate.data(kHealthRole);
        if (health.isValid() && isProblem(static_cast<fleet::Health>(health.toInt())))
            return candidate;
    }
    return {};
}

void ElementTree::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex before = selectedNode();
    QTreeView::keyPressEvent(event);
    // Ctrl+arrow moves only the focus frame; what counts is a node that became selected.
    const QModelIndex after = selectedNode();
    if (!after.isValid() || after == before)
        return;
    const QPersistentModelIndex chosen(after);
    emit nodeChosenByKeyboard(after);
    // A node the window did not load (a refused record, edits kept) gave the highlight back to the
    // loaded one; the cursor stays here, so the next arrow goes on past it instead of back onto it.
    if (chosen.isValid() && !selectionModel()->isSelected(chosen))
        selectionModel()->setCurrentIndex(chosen, QItemSelectionModel::NoUpdate);
}

QString ElementTree::emptyHint() const
{
    if (m_model->rowCount() > 0)
        return {};
    return QStringLiteral("No elements yet.\nAdd one with the Add button (Ctrl+N):\nthe station probes the device "
                          "at its management address.");
}

void ElementTree::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    const QString hint = emptyHint();
    if (hint.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, hint);
}

} // namespace mainwindow
