#include "mainwindow/elementtree.h"

#include <QKeyEvent>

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
    if (after && after != before)
        emit nodeChosenByKeyboard(after);
}
