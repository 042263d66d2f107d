/*
 * Builds an element's list caption from its name followed by the bracketed MAC.
 */
#include "provisioning/elementlist.h"

namespace provisioning {

QString nodeText(const QString &name, const QString &colonMac)
{
    return name + QStringLiteral(" [") + colonMac + QLatin1Char(']');
}

} // namespace provisioning
