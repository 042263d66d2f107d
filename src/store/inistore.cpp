#include "store/inistore.h"

#include "platform/profilefile.h"

namespace store {

namespace {

using platform::ProfileDocument;

template<typename T, typename F>
T query(const QString &path, T fallback, F f)
{
    T result = std::move(fallback);
    platform::readProfile(path, [&](const ProfileDocument &doc) { result = f(doc); });
    return result;
}

StoreResult edit(const QString &path, const std::function<bool(ProfileDocument &)> &change)
{
    const platform::ProfileWriteResult written = platform::editProfile(path, change);
    return written.ok ? StoreResult{} : StoreResult::failure(written.error);
}

// The first reason, if any, why the names and value cannot be stored, as a failure naming the file.
std::optional<StoreResult> refuse(const QString &path, std::initializer_list<QString> reasons)
{
    for (const QString &reason : reasons)
        if (!reason.isEmpty())
            return StoreResult::failure(QStringLiteral("Cannot save %1: %2").arg(path, reason));
    return std::nullopt;
}

// Keys are stored in upper case, ASCII letters only: a full upper-casing can change a name beyond
// what matching without regard to case takes back (the sharp s becomes "SS", a dotless i an "I").
QString upperKey(const QString &key)
{
    QString out = key;
    for (QChar &c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    return out;
}

} // namespace

QString ReadFromINI(const QString &strSection, const QString &strkey, const QString &strfullpath,
                    const QString &strDefault)
{
    return query(strfullpath, strDefault,
                 [&](const ProfileDocument &doc) { return doc.value(strSection, strkey).value_or(strDefault); });
}

QString unstorableValue(const QString &value)
{
    return ProfileDocument::checkValue(value);
}

StoreResult WriteToINI(const QString &strSection, const QString &strkey, const QString &strkeyvalue,
                       const QString &strfullpath)
{
    if (auto refused = refuse(strfullpath, {ProfileDocument::checkSectionName(strSection),
                                            ProfileDocument::checkKeyName(strkey),
                                            ProfileDocument::checkValue(strkeyvalue)}))
        return *refused;
    const QString key = upperKey(strkey);
    return edit(strfullpath, [&](ProfileDocument &doc) { return doc.setValue(strSection, key, strkeyvalue); });
}

StoreResult DeleteIniSection(const QString &strSection, const QString &strfullpath)
{
    return edit(strfullpath, [&](ProfileDocument &doc) { return doc.removeSection(strSection); });
}

StoreResult DeleteIniKey(const QString &strSection, const QString &strKeyname, const QString &strfullpath)
{
    return edit(strfullpath, [&](ProfileDocument &doc) { return doc.removeKey(strSection, strKeyname); });
}

bool CheckIfIniKeyExists(const QString &strSection, const QString &strKeyname, const QString &strfullpath)
{
    return query(strfullpath, false,
                 [&](const ProfileDocument &doc) { return doc.value(strSection, strKeyname).has_value(); });
}

bool CheckIfIniSectionExists(const QString &strSection, const QString &strfullpath)
{
    return query(strfullpath, false,
                 [&](const ProfileDocument &doc) { return doc.entryCount(strSection) > 0; });
}

qint32 GetLongFromINI(const QString &strSection, const QString &strKeyname, const QString &strfullpath,
                      qint32 lngDefault)
{
    // A value that is not a whole number in range reads as the default, like a missing one.
    const QString text = ReadFromINI(strSection, strKeyname, strfullpath, QString());
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok, 10);
    return ok ? value : lngDefault;
}

StoreResult RenameIniKey(const QString &strSection, const QString &strKeyname, const QString &strNewKeyname,
                         const QString &strfullpath)
{
    if (auto refused = refuse(strfullpath, {ProfileDocument::checkKeyName(strNewKeyname)}))
        return *refused;
    const QString newKey = upperKey(strNewKeyname);
    // One replacement of the file for the whole move, so no crash leaves the value under both
    // names or neither. Writing first and deleting second would lose the value when the two names
    // differ only in case; then only the spelling changes.
    return edit(strfullpath, [&](ProfileDocument &doc) {
        const std::optional<QString> value = doc.value(strSection, strKeyname);
        if (!value)
            return false;
        // The value moves as it reads, quoted in the file if its edge blanks must stay.
        const auto kept = ProfileDocument::EdgeBlanks::Kept;
        if (ProfileDocument::namesMatch(strKeyname, newKey))
            return doc.setValue(strSection, newKey, *value, kept);
        doc.setValue(strSection, newKey, *value, kept);
        doc.removeKey(strSection, strKeyname);
        return true;
    });
}

StoreResult RenameIniSection(const QString &strSection, const QString &strNewSection, const QString &strfullpath)
{
    if (auto refused = refuse(strfullpath, {ProfileDocument::checkSectionName(strNewSection)}))
        return *refused;
    // Renaming onto itself would write every entry back and then delete the section.
    if (ProfileDocument::namesMatch(strSection, strNewSection))
        return {};
    return edit(strfullpath, [&](ProfileDocument &doc) {
        const QList<ProfileDocument::Entry> entries = doc.entries(strSection);
        if (!doc.removeSection(strSection))
            return false;
        // Reads saw the first of repeated keys, so that is the one that moves. "Repeated" is judged
        // as reads judge it, case folded beyond ASCII too, or a later twin would overwrite it.
        QStringList moved;
        for (const ProfileDocument::Entry &entry : entries) {
            const QString key = upperKey(entry.key);
            if (moved.contains(key, Qt::CaseInsensitive))
                continue;
            moved.append(key);
            doc.setValue(strNewSection, key, entry.value, ProfileDocument::EdgeBlanks::Kept);
        }
        return true;
    });
}

void LoadIniSectionsLB(QStringList &lstB, const QString &strfullpath)
{
    lstB.append(LoadIniSectionsArray(strfullpath));
}

QStringList LoadIniSectionsArray(const QString &strfullpath)
{
    return query(strfullpath, QStringList(), [](const ProfileDocument &doc) { return doc.sectionNames(); });
}

void LoadIniSectionKeysLB(const QString &strSection, QStringList &lstB, const QString &strfullpath)
{
    lstB.append(query(strfullpath, QStringList(), [&](const ProfileDocument &doc) { return doc.keys(strSection); }));
}

int GetSectionKeyCount(const QString &strSection, const QString &strfullpath)
{
    return query(strfullpath, 0, [&](const ProfileDocument &doc) { return doc.entryCount(strSection); });
}

} // namespace store
