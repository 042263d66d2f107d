#pragma once

#include <QHostAddress>
#include <QStringView>

#include <optional>

// Address texts become socket addresses only here, through the one dotted-quad reader: Qt's own
// parser takes "021" as octal 17 and "127.1" as shorthand, so a device would be reached at an
// address the operator never typed. Kept apart from dottedquad.h, which needs Qt Core alone.
namespace platform {

// The IPv4 address the text names ("0.0.0.0" included), or nothing.
std::optional<QHostAddress> hostFromDottedQuad(QStringView text);

} // namespace platform
