#pragma once

#include <QString>

// Per-user settings: organisation and application "Korvalin", group "Tramelon SNMP", INI format
// ($XDG_CONFIG_HOME/Korvalin/Korvalin.ini), so administrators can pre-seed the file.
namespace platform {

inline constexpr char kSettingNmsIpAddress[] = "NMS IP Address";
inline constexpr char kSettingEula[] = "EULA1";
inline constexpr char kSettingAutoClearCounters[] = "AutoClearCounters";
// Seconds between two rounds of the fleet monitor (2 to 3600, 10 when missing).
inline constexpr char kSettingMonitorInterval[] = "Monitor Interval";
inline constexpr char kSettingTrapPort[] = "Trap Port";
// The fleet monitor's rate limits, per minute (a decimal number 0 to 1000000; 2 when missing or
// not one): bad audio or bad RX frames above it make ERRORS, bad PTP syncs above it SYNC.
inline constexpr char kSettingErrorsPerMinute[] = "Errors Per Minute";
inline constexpr char kSettingBadSyncsPerMinute[] = "Bad Syncs Per Minute";
// Desktop notifications of problems and recoveries: "0" turns them off; on when missing.
inline constexpr char kSettingNotifications[] = "Desktop Notifications";

QString getSetting(const QString &key, const QString &defaultValue);
// False when the settings file could not be written.
[[nodiscard]] bool saveSetting(const QString &key, const QString &value);

// The file the settings live in, for messages that tell the operator it could not be written.
QString settingsFilePath();

// A setting read as a whole number; text that is not one reads as the default.
int getSettingNumber(const QString &key, int defaultValue);

} // namespace platform
