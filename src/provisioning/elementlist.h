#pragma once

#include <QString>

// How the element list names and draws an element.
namespace provisioning {

// Tree images of the window's image list: 6 for an ENCODER, 7 for every other role.
inline constexpr int kImageEncoder = 6;
inline constexpr int kImageOther = 7;

// "NAME [MAC]".
QString nodeText(const QString &name, const QString &colonMac);

} // namespace provisioning
