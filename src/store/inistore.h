#pragma once

#include <QString>
#include <QStringList>

// The database primitives over one INI profile file. Section and key names match without regard
// to case; keys are written in upper case; sections and entries keep their file order.
// A missing file behaves as an empty one. Writes replace the file atomically and report failure.
namespace store {

// Outcome of a write. `error` names the file and the reason, ready for a critical message.
// A write that fails unseen loses the operator's change, so every caller looks at it.
struct [[nodiscard]] StoreResult
{
    bool ok = true;
    QString error;
    explicit operator bool() const { return ok; }
    static StoreResult failure(QString reason) { return {false, std::move(reason)}; }
};

QString ReadFromINI(const QString &strSection, const QString &strkey, const QString &strfullpath,
                    const QString &strDefault);
// Whether the file can hold a value at all (8-bit text on one line): the reason when it cannot,
// else empty. WriteToINI refuses such a value; callers that get values from devices ask first,
// so an answer the file cannot hold counts as no answer rather than as a failed write.
QString unstorableValue(const QString &value);

StoreResult WriteToINI(const QString &strSection, const QString &strkey, const QString &strkeyvalue,
                       const QString &strfullpath);
StoreResult DeleteIniSection(const QString &strSection, const QString &strfullpath);
StoreResult DeleteIniKey(const QString &strSection, const QString &strKeyname, const QString &strfullpath);
bool CheckIfIniKeyExists(const QString &strSection, const QString &strKeyname, const QString &strfullpath);
// True when the section holds at least one entry: a bare header counts as absent.
bool CheckIfIniSectionExists(const QString &strSection, const QString &strfullpath);
qint32 GetLongFromINI(const QString &strSection, const QString &strKeyname, const QString &strfullpath,
                      qint32 lngDefault);
StoreResult RenameIniKey(const QString &strSection, const QString &strKeyname, const QString &strNewKeyname,
                         const QString &strfullpath);
StoreResult RenameIniSection(const QString &strSection, const QString &strNewSection, const QString &strfullpath);
// Appends every section name, in file order.
void LoadIniSectionsLB(QStringList &lstB, const QString &strfullpath);
QStringList LoadIniSectionsArray(const QString &strfullpath);
// Appends the key name of every entry of the section, in file order.
void LoadIniSectionKeysLB(const QString &strSection, QStringList &lstB, const QString &strfullpath);
int GetSectionKeyCount(const QString &strSection, const QString &strfullpath);

} // namespace store
