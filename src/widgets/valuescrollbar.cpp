/*
 * Turns a horizontal QScrollBar into a keyboard value control: the constructor lets Tab give it
 * the focus, keyPressEvent maps keys to slider actions, and paintEvent draws a focus ring over the
 * normal painting.
 */
#include "widgets/valuescrollbar.h"

#include <QKeyEvent>
#include <QPainter>

namespace widgets {

ValueScrollBar::ValueScrollBar(QWidget *parent)
    : QScrollBar(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void ValueScrollBar::keyPressEvent(QKeyEvent *event)
{
    // A plain scroll bar inverts the keys (it moves a page, not a value): here higher is right.
    const bool ltr = layoutDirection() == Qt::LeftToRight;
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Right:
        triggerAction(ltr ? SliderSingleStepAdd : SliderSingleStepSub);
        break;
    case Qt::Key_Left:
        triggerAction(ltr ? SliderSingleStepSub : SliderSingleStepAdd);
        break;
    case Qt::Key_Up:
        triggerAction(SliderSingleStepAdd);
        break;
    case Qt::Key_Down:
        triggerAction(SliderSingleStepSub);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const bool up = event->key() == Qt::Key_PageUp;
        if (ctrl) // ten large steps: the 0-2.5 ms compensation has 25,000 small ones
            setValue(value() + (up ? 10 : -10) * pageStep());
        else
            triggerAction(up ? SliderPageStepAdd : SliderPageStepSub);
        break;
    }
    case Qt::Key_Home:
        triggerAction(SliderToMinimum);
        break;
    case Qt::Key_End:
        triggerAction(SliderToMaximum);
        break;
    default:
        // Any other key goes to QScrollBar and returns before the accept below, leaving that event
        // as the base class handled it.
        QScrollBar::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ValueScrollBar::paintEvent(QPaintEvent *event)
{
    // The ring is drawn after the base painting so it lies on top, inset one pixel so the 2-pixel
    // pen stays inside the widget.
    QScrollBar::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidth(2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

} // namespace widgets
