#pragma once

#include <QColor>
#include <QString>

// What cmdPing shows in each state of a ping.
namespace diagnostics {

inline constexpr QColor kPingYellow{255, 255, 192};
inline constexpr QColor kPingGreen{0, 255, 0};
inline constexpr QColor kPingRed{255, 128, 128};
// cmdPing's colour before any ping.
inline constexpr QColor kPingIdleColour = kPingYellow;

struct PingLook
{
    QString caption;
    QColor background;
    friend bool operator==(const PingLook &, const PingLook &) = default;
};

PingLook pingInitialLook();  // "<Click to test>"
PingLook pingTryingLook();   // "Trying..."
PingLook pingFailedLook();   // "Failed!"
PingLook pingNoSocketsLook(); // "No sockets!"
// An echo's outcome: green with "<ms> ms" when its status text is "Success!", else "Failed!".
PingLook pingEchoLook(int status, quint32 roundTripTimeMs);

inline constexpr char kPingDesignTooltip[] = "Test ping from NMS";
QString pingTryingTooltip(const QString &address); // "Ping to <address>"

} // namespace diagnostics
