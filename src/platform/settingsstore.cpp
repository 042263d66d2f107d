/*
 * Reads and writes per-user string settings in an INI file, each key placed under one fixed group.
 * Every call opens its own QSettings, so each read sees the file as it is at that moment. Each
 * save is flushed with sync() before its status is checked.
 */
#include "platform/settingsstore.h"

#include <QSettings>

namespace platform {

namespace {

constexpr char kOrganisation[] = "Korvalin";
constexpr char kApplication[] = "Korvalin";
constexpr char kGroup[] = "Tramelon SNMP";

// Puts the group and a slash in front of the key, so "Trap Port" becomes "<group>/Trap Port".
QString fullKey(const QString &key)
{
    return QString::fromLatin1(kGroup) + QLatin1Char('/') + key;
}

#define OPEN_SETTINGS(name) QSettings name(QSettings::IniFormat, QSettings::UserScope, kOrganisation, kApplication)

} // namespace

QString getSetting(const QString &key, const QString &defaultValue)
{
    OPEN_SETTINGS(settings);
    return settings.value(fullKey(key), defaultValue).toString();
}

bool saveSetting(const QString &key, const QString &value)
{
    OPEN_SETTINGS(settings);
    settings.setValue(fullKey(key), value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString settingsFilePath()
{
    OPEN_SETTINGS(settings);
    return settings.fileName();
}

int getSettingNumber(const QString &key, int defaultValue)
{
    bool ok = false;
    // Surrounding spaces are trimmed first. Blank or non-numeric text, such as "ten", falls back
    // to the default.
    const int value = getSetting(key, QString::number(defaultValue)).trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

} // namespace platform
