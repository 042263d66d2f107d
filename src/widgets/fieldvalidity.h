#pragma once

#include <QColor>
#include <QString>

class QLineEdit;
class QWidget;

// How every window shows a field's state: light red (kInvalidFieldColour) for a text
// its rule refuses, and the same colour with a tooltip for a control whose stored value the record
// holds damaged. The rules themselves are window-free, in provisioning/panelrules.
namespace widgets {

// The one light red of every window's invalid or damaged field.
inline constexpr QColor kInvalidFieldColour{255, 128, 128};

// Light red when invalid, the window colour otherwise.
void showFieldValidity(QLineEdit *field, bool valid);
// The field (or control) is shown light red, as invalid or damaged.
bool showsInvalid(const QWidget *field);

// A control (list, scroll bar, check box) set from a stored value it cannot show: light red, and
// `reason` as its tooltip. The control's own tooltip comes back with clearDamaged().
void markDamaged(QWidget *control, const QString &reason);
void clearDamaged(QWidget *control);
bool isMarkedDamaged(const QWidget *control);

// A field that gains the focus selects its whole text.
void selectAllOnFocus(QLineEdit *field);

} // namespace widgets
