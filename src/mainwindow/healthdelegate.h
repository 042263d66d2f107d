#pragma once

#include <QStyledItemDelegate>

namespace mainwindow {

// Paints the state column of the tree: a selected node keeps its state's colour, framed in the
// highlight colour, with the text as it was, where the style would cover the colour with the
// highlight and the state would vanish under the selection.
class HealthDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace mainwindow
