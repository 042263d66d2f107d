#include "widgets/warninglabel.h"

#include <QLabel>
#include <QPalette>

namespace widgets {

QLabel *makeWarningLabel(QWidget *parent, const char *objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    // Plain text: the line quotes addresses and program names that came from outside.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette warning = label->palette();
    warning.setColor(QPalette::WindowText, QColor(192, 0, 0));
    label->setPalette(warning);
    label->hide();
    return label;
}

} // namespace widgets
