/*
 * Paints a selected state cell with its state's tone and a highlight frame instead of the style's
 * selection fill. Cells that are unselected or have no colour are painted the default way.
 */
#include "mainwindow/healthdelegate.h"

#include <QApplication>
#include <QPainter>

namespace mainwindow {

void HealthDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant tone = index.data(Qt::BackgroundRole);
    if (!(option.state & QStyle::State_Selected) || !tone.canConvert<QColor>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    // The selected flag and the background brush are cleared, so the style paints neither the
    // highlight nor a fill over the tone laid underneath.
    item.state &= ~QStyle::State_Selected;
    item.backgroundBrush = Qt::NoBrush;
    painter->fillRect(item.rect, tone.value<QColor>());
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    // save and restore keep the frame's pen and brush from reaching later painting.
    painter->save();
    QPen frame(option.palette.color(QPalette::Active, QPalette::Highlight), 2);
    frame.setJoinStyle(Qt::MiterJoin);
    painter->setPen(frame);
    painter->setBrush(Qt::NoBrush);
    // Inset by one pixel, so the 2-pixel pen stays inside the cell.
    painter->drawRect(QRectF(item.rect).adjusted(1, 1, -1, -1));
    painter->restore();
}

} // namespace mainwindow
