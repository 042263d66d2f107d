#pragma once

#include <QScrollBar>

namespace widgets {

// A horizontal scroll bar that holds a setting rather than scrolling a view. It takes the focus
// with Tab (a plain scroll bar never does) and moves like a value control: Right/Up raise it,
// Left/Down lower it, Page Up/Down by the large step, Ctrl+Page Up/Down by ten large steps,
// Home/End to either end. A ring in the highlight colour shows that the keys go here.
class ValueScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit ValueScrollBar(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace widgets
