#pragma once

#include "store/inistore.h"

#include <QString>

namespace store {

// The element database: one nms.ini, named once when the station starts and handed to whatever
// reads or writes elements, so no code guesses where it is.
class ElementDatabase
{
public:
    // nms.ini in the program's folder.
    ElementDatabase();
    // PATH made absolute now, so a later change of the working folder does not move the
    // database; an empty PATH is the program's folder.
    explicit ElementDatabase(const QString &path);

    const QString &path() const { return m_path; }
    // nms.ini in the folder of the running program (the executable's, even before Qt starts).
    static QString inProgramFolder();

    QString read(const QString &section, const QString &key, const QString &fallback = {}) const
    {
        return ReadFromINI(section, key, m_path, fallback);
    }
    StoreResult write(const QString &section, const QString &key, const QString &value) const
    {
        return WriteToINI(section, key, value, m_path);
    }
    StoreResult deleteSection(const QString &section) const { return DeleteIniSection(section, m_path); }
    // Sections in file order; none when the file is missing or unreadable.
    QStringList sections() const { return LoadIniSectionsArray(m_path); }
    // Tells a key stored empty from one that is absent, which read() cannot.
    bool hasKey(const QString &section, const QString &key) const { return CheckIfIniKeyExists(section, key, m_path); }
    bool exists() const;

    bool operator==(const ElementDatabase &other) const = default;

private:
    QString m_path;
};

} // namespace store
