#pragma once

#include <QString>

// What the properties panel shows for the raw device values it holds. Plain functions so tests
// check every conversion without a window.
namespace provisioning {

inline constexpr int kAttenMin = 14;
inline constexpr int kAttenMax = 255;
inline constexpr int kBufferMin = 0;
inline constexpr int kSilDetLevelMin = 1;
inline constexpr int kSilDetLevelMax = 154;
inline constexpr int kSilDetTimeMin = 1;
inline constexpr int kSilDetTimeMax = 220;
inline constexpr int kLargeStep = 10;

double Log10(double value);

// A number in its shortest decimal form, with the system locale's decimal separator.
QString shortestDecimal(double value);

// Latency of a decoder's buffer in ms; sfn is the SFN option ticked or the GPSDO variant.
double latencyMs(int buffer, bool sfn, bool lowLatency);
QString latencyText(int buffer, bool sfn, bool lowLatency); // "60mS"
QString attenuationText(int value);                          // "Mute", "-0.5 dB"
double thresholdDbu(int value);
QString thresholdText(int value); // "-49.8dBu"
double timeoutSeconds(int value);
QString timeoutText(int value); // "0.5Sec"

// The input rules of every window's fields. An empty field or a valid address is fine; anything
// else is shown light red.
bool isAddressFieldAcceptable(const QString &text);
// A community is exactly eight characters.
bool isCommunityFieldAcceptable(const QString &text);

} // namespace provisioning
