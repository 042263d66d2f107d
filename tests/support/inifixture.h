#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Writes an nms.ini (or any INI file) as text, byte for byte as given, so tests can feed the
// station files the store itself would never write (odd case, corrupted values, huge counts).
class IniFixture
{
public:
    IniFixture &section(const QString &name);
    // Sets a key of the last section (replacing it when that section has it already).
    IniFixture &key(const QString &key, const QString &value);
    // A complete record as the station's provisioning would write it, for a role "1" or "2".
    IniFixture &element(const QString &sectionKey, const QString &name, int role, const QString &managementIp);
    // Appends raw text (a malformed line, a comment, a repeated key).
    IniFixture &raw(const QString &line);

    QString text() const;
    bool write(const QString &path) const;

private:
    QList<QPair<QString, QString>> m_lines; // (kind, text): "s" section, "k" key=value, "r" raw
};

// Writes text to a file, creating its folder. False on failure.
bool writeTextFile(const QString &path, const QString &text);
QString readTextFile(const QString &path);

// Twelve-digit element key of the family for a small number: 2E8BF2 then the number in hex.
QString fixtureElementKey(int number);
