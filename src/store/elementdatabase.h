#pragma once

#include "store/element.h"
#include "store/inistore.h"

#include <QList>

#include <QString>

namespace store {

// The element database: one nms.ini, named once when the station starts and handed to whatever
// reads or writes elements, so no code guesses where it is. Readers take typed records
// (elements(), element()); writers go key by key.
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

    // Every element of the file in file order (readElements), read once per file version; none
    // when the file is missing or unreadable.
    QList<Element> elements() const;
    // The element of that section (matched as the file's names are, without regard to case); a
    // record with every key missing when there is none.
    Element element(const QString &section) const;
    // As elements(), for a file that must be there: why it cannot be read ("no such file",
    // "Permission denied", ...), leaving `elements` as it was; empty when it was read.
    QString readExisting(QList<Element> &elements) const;

    StoreResult write(const QString &section, const QString &key, const QString &value) const
    {
        return WriteToINI(section, key, value, m_path);
    }
    // Files the element of `section` under the group the operator typed (groupFromInput), or
    // takes it out of its group when that is empty: the key then goes, so the record reads as
    // one written without groups. Refused, with the reason, for a name that is no group or a
    // section holding no element.
    StoreResult setGroup(const QString &section, const QString &typed) const;
    StoreResult deleteSection(const QString &section) const { return DeleteIniSection(section, m_path); }
    bool exists() const;

    bool operator==(const ElementDatabase &other) const = default;

private:
    QString m_path;
};

} // namespace store
