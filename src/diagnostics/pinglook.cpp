/*
 * Builds the caption and background colour that cmdPing shows for each state of a ping, and the
 * tooltip shown while a ping is under way. Each look is returned by value as a PingLook.
 */
#include "diagnostics/pinglook.h"

#include "platform/icmp.h"

namespace diagnostics {

PingLook pingInitialLook()
{
    return {QStringLiteral("<Click to test>"), kPingYellow};
}

PingLook pingTryingLook()
{
    return {QStringLiteral("Trying..."), kPingYellow};
}

PingLook pingFailedLook()
{
    return {QStringLiteral("Failed!"), kPingRed};
}

PingLook pingNoSocketsLook()
{
    return {QStringLiteral("No sockets!"), kPingRed};
}

PingLook pingEchoLook(int status, quint32 roundTripTimeMs)
{
    // The status is judged only by its text from the platform layer. Any status whose text is not
    // exactly "Success!" gives the red "Failed!" look; a success with 12 ms reads "12 ms" on
    // green.
    if (platform::Ping_Status_Text(status) != QLatin1String("Success!"))
        return pingFailedLook();
    return {QString::number(roundTripTimeMs) + QStringLiteral(" ms"), kPingGreen};
}

QString pingTryingTooltip(const QString &address)
{
    return QStringLiteral("Ping to ") + address;
}

} // namespace diagnostics
