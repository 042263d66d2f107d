#pragma once

#include <QColor>
#include <QObject>
#include <QString>

class QLineEdit;

// The input rules the provisioning windows share: an address field may be empty or hold a valid
// address; a community is exactly eight characters. An invalid field is coloured light red.
namespace dialogs {

inline const QColor kInvalidFieldColour{255, 128, 128};

bool isAddressFieldValid(const QString &text);
bool isCommunityFieldValid(const QString &text);

// Light red when invalid, the window colour otherwise.
void showFieldValidity(QLineEdit *field, bool valid);
bool showsInvalid(const QLineEdit *field);

// A field that gains the focus selects its whole text.
void selectAllOnFocus(QLineEdit *field);

} // namespace dialogs
