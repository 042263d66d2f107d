/*
 * Holds the field rules and field looks that the provisioning windows share: validity checks on
 * text, colouring a line edit's base, testing for that colouring, and an event filter that selects
 * a field's text when it gains the focus.
 */
#include "dialogs/fieldvalidity.h"

#include "store/elementrecord.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>

namespace dialogs {

namespace {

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
        // The event is never swallowed: the base filter's result is returned, so the field still
        // handles its focus normally.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool isAddressFieldValid(const QString &text)
{
    // Empty text passes, so an unset address is allowed; any other text must satisfy
    // store::IsValidIPAddress.
    return text.isEmpty() || store::IsValidIPAddress(text);
}

bool isCommunityFieldValid(const QString &text)
{
    // Counts QString units, so seven or nine characters fail.
    return text.size() == 8;
}

void showFieldValidity(QLineEdit *field, bool valid)
{
    QPalette palette = field->palette();
    // A valid field gets the application palette's base for this widget back, so clearing an error
    // leaves no red behind.
    if (valid)
        palette.setColor(QPalette::Base, QApplication::palette(field).color(QPalette::Base));
    else
        palette.setColor(QPalette::Base, kInvalidFieldColour);
    field->setPalette(palette);
}

bool showsInvalid(const QLineEdit *field)
{
    // Detects the marking by exact colour equality with what showFieldValidity sets.
    return field->palette().color(QPalette::Base) == kInvalidFieldColour;
}

void selectAllOnFocus(QLineEdit *field)
{
    // The filter is parented to the field and is deleted with it.
    field->installEventFilter(new SelectAllOnFocus(field));
}

} // namespace dialogs
