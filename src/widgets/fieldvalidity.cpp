#include "widgets/fieldvalidity.h"

#include "provisioning/panelrules.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>
#include <QVariant>

namespace widgets {

namespace {

constexpr char kOwnToolTip[] = "tramelonOwnToolTip";
constexpr char kDamaged[] = "tramelonDamaged";

class SelectAllOnFocus : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            // Queued: a mouse click that gave the focus would otherwise place the cursor after us.
            auto *field = static_cast<QLineEdit *>(watched);
            QTimer::singleShot(0, field, &QLineEdit::selectAll);
        }
        return QObject::eventFilter(watched, event);
    }
};

// Lists and check boxes paint their face with Button, scroll bars their groove with Window, text
// boxes with Base: a mark on all three shows whatever kind of control carries it.
constexpr QPalette::ColorRole kFaces[] = {QPalette::Base, QPalette::Button, QPalette::Window};

} // namespace

void showFieldValidity(QLineEdit *field, bool valid)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, valid ? QApplication::palette(field).color(QPalette::Base)
                                           : kInvalidFieldColour);
    field->setPalette(palette);
}

bool showsInvalid(const QWidget *field)
{
    return field->palette().color(QPalette::Base) == kInvalidFieldColour;
}

void markDamaged(QWidget *control, const QString &reason)
{
    if (!isMarkedDamaged(control))
        control->setProperty(kOwnToolTip, control->toolTip());
    control->setProperty(kDamaged, true);
    QPalette palette = control->palette();
    for (QPalette::ColorRole role : kFaces)
        palette.setColor(role, kInvalidFieldColour);
    control->setPalette(palette);
    control->setAutoFillBackground(true);
    control->setToolTip(reason);
}

void clearDamaged(QWidget *control)
{
    if (!isMarkedDamaged(control))
        return;
    QPalette palette = control->palette();
    const QPalette normal = QApplication::palette(control);
    for (QPalette::ColorRole role : kFaces)
        palette.setColor(role, normal.color(role));
    control->setPalette(palette);
    control->setAutoFillBackground(false);
    control->setToolTip(control->property(kOwnToolTip).toString());
    control->setProperty(kDamaged, false);
}

bool isMarkedDamaged(const QWidget *control)
{
    return control->property(kDamaged).toBool();
}

void selectAllOnFocus(QLineEdit *field)
{
    field->installEventFilter(new SelectAllOnFocus(field));
}

} // namespace widgets
