/*
 * Turns dotted-quad text into a QHostAddress by handing the host-order value from parseDottedQuad
 * to the quint32 constructor.
 */
#include "platform/hostaddress.h"

#include "platform/dottedquad.h"

namespace platform {

std::optional<QHostAddress> hostFromDottedQuad(QStringView text)
{
    const auto address = parseDottedQuad(text);
    if (!address)
        return std::nullopt;
    return QHostAddress(quint32(*address));
}

} // namespace platform
