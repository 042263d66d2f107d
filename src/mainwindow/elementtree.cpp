#include "mainwindow/elementtree.h"

#include <QKeyEvent>
#include <QPainter>

namespace mainwindow {

ElementTree::ElementTree(QWidget *parent)
    : QTreeWidget(parent)
{
}

QTreeWidgetItem *ElementTree::selectedNode() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void ElementTree::keyPressEvent(QKeyEvent *event)
{
    QTreeWidgetItem *before = selectedNode();
    QTreeWidget::keyPressEvent(event);
    // Ctrl+arrow moves only the focus frame; what counts is a node that became selected.
    QTreeWidgetItem *after = selectedNode();
    if (!after || after == before)
        return;
    const QPersistentModelIndex chosen(indexFromItem(after));
    emit nodeChosenByKeyboard(after);
    // A node the window did not load (a refused record, edits kept) gave the highlight back to the
    // loaded one; the cursor stays here, so the next arrow goes on past it instead of back onto it.
    if (chosen.isValid() && !selectionModel()->isSelected(chosen))
        selectionModel()->setCurrentIndex(chosen, QItemSelectionModel::NoUpdate);
}

QString ElementTree::emptyHint() const
{
    if (topLevelItemCount() > 0)
        return {};
    return QStringLiteral("No elements yet.\nAdd one with the Add button (Ctrl+N):\nthe station probes the device "
                          "at its management address.");
}

void ElementTree::paintEvent(QPaintEvent *event)
{
    QTreeWidget::paintEvent(event);
    const QString hint = emptyHint();
    if (hint.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, hint);
}

} // namespace mainwindow
