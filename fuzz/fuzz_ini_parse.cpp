#include "platform/dottedquad.h"
#include "platform/profilefile.h"
#include "store/elementdatabase.h"
#include "store/inistore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

// Any file text, then a run of edits through the store on a real file in a temporary folder:
// every name and value the edits carry (line breaks, control characters, brackets, quotes) goes
// through the store's own checks, a refused edit leaves the file byte for byte as it was, an
// accepted one reads back and changes nothing else, and the kept parse always agrees with a fresh
// read of what is on disk, also after another program has changed the file. After every step the
// typed element list agrees with a reading of the records made here by rules of the harness's own.
namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

using platform::ProfileDocument;
using Entries = QList<ProfileDocument::Entry>;
using Snapshot = QList<QPair<QString, Entries>>;

QString blankTrimmed(QString text)
{
    // The file's blanks: a carriage return counts too, as CRLF files need.
    auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\f' || c == u'\v'; };
    while (!text.isEmpty() && blank(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

// What a value reads back as: blanks around it are dropped unless it was wrapped to keep its quotes.
QString readBack(const QString &value)
{
    const QString trimmed = blankTrimmed(value);
    const bool quoted = trimmed.size() >= 2 && trimmed.startsWith(u'"') && trimmed.endsWith(u'"');
    return quoted ? value : trimmed;
}

bool sameName(const QString &a, const QString &b)
{
    return QString::compare(blankTrimmed(a), blankTrimmed(b), Qt::CaseInsensitive) == 0;
}

// Everything a reader can see, for comparing two parses.
Snapshot contents(const ProfileDocument &doc)
{
    Snapshot all;
    for (const QString &name : doc.sectionNames())
        all.append({name, doc.entries(name)});
    return all;
}

// The document-level checks on the raw text.
void checkDocument(const QByteArray &input)
{
    ProfileDocument doc = ProfileDocument::parse(input);
    const QStringList names = doc.sectionNames();
    // A file with LF endings (or none) comes back byte for byte when nothing changed.
    const QByteArray written = doc.serialize();
    if (!input.contains('\r'))
        check(written == input);
    // Reading what was written sees what the first parse saw.
    const ProfileDocument again = ProfileDocument::parse(written);
    check(again.sectionNames() == names);
    check(contents(again) == contents(doc));
    for (const QString &name : names) {
        const auto entries = doc.entries(name);
        check(doc.hasSection(name));
        check(doc.entryCount(name) == entries.size());
        check(doc.keys(name).size() == entries.size());
        if (!entries.isEmpty())
            check(doc.value(name, entries.first().key) == entries.first().value);
    }
}

// The harness's own reading of one record, from the entries a fresh parse sees.
struct OwnElement
{
    QString section, mac, name, readCommunity;
    int role = 0;        // 1, 2; 0 none or damaged
    bool sfn = false;
    std::optional<std::uint32_t> address;
    QStringList missing; // enrolment keys, upper case
    QStringList damaged; // upper case
};

std::optional<QString> firstValue(const Entries &entries, const char *key)
{
    for (const auto &e : entries)
        if (sameName(e.key, QString::fromLatin1(key)))
            return e.value;
    return std::nullopt;
}

// A whole number with an optional sign, ASCII digits only; nothing past the int range.
std::optional<qint64> ownInteger(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > qint64(1) << 32)
            return std::nullopt;
    }
    value = negative ? -value : value;
    return value >= INT_MIN && value <= INT_MAX ? std::optional<qint64>(value) : std::nullopt;
}

// 1, 0, or nothing (damaged) for a decimal number [+-]digits[.digits][e[+-]digits]; nothing
// decided (-2) where floating point would have the last word (long mantissas, big exponents).
int ownFlag(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?$"));
    const auto m = decimal.match(text);
    if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
        return -1;
    if (m.captured(1).size() + m.captured(2).size() > 30 || m.captured(3).size() > 3)
        return -2;
    const double value = std::strtod(text.toLatin1().constData(), nullptr);
    return value == 1.0 ? 1 : value == 0.0 ? 0 : -1;
}

std::optional<std::uint32_t> ownAddress(const QString &text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::uint32_t address = 0;
    for (QString part : parts) {
        while (!part.isEmpty() && (part.front() == u' ' || part.front() == u'\t'))
            part.remove(0, 1);
        while (!part.isEmpty() && (part.back() == u' ' || part.back() == u'\t'))
            part.chop(1);
        if (part.isEmpty())
            return std::nullopt;
        unsigned value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + unsigned(c.unicode() - u'0');
            if (value > 255)
                return std::nullopt;
        }
        address = (address << 8) | value;
    }
    return address;
}

QList<OwnElement> ownElements(const Snapshot &all)
{
    QList<OwnElement> elements;
    QStringList macs;
    for (const auto &[section, entries] : all) {
        if (section.size() != 12)
            continue;
        QStringList pairs;
        for (int i = 0; i < 12; i += 2)
            pairs << section.mid(i, 2).toUpper();
        OwnElement e;
        e.mac = pairs.join(u':');
        if (macs.contains(e.mac))
            continue;
        macs << e.mac;
        e.section = section;
        e.name = firstValue(entries, "name").value_or(QString());
        e.readCommunity = firstValue(entries, "snmpro").value_or(QString());
        for (const char *key : {"role", "snmpip", "snmpro"})
            if (!firstValue(entries, key))
                e.missing << QString::fromLatin1(key).toUpper();
        if (const auto role = firstValue(entries, "role")) {
            const auto n = ownInteger(role->trimmed());
            e.role = n && (*n == 1 || *n == 2) ? int(*n) : 0;
            if (!e.role)
                e.damaged << QStringLiteral("ROLE");
        }
        if (const auto sfn = firstValue(entries, "sfn")) {
            const int flag = ownFlag(sfn->trimmed());
            e.sfn = flag == 1;
            if (flag == -1)
                e.damaged << QStringLiteral("SFN");
            if (flag == -2)
                e.sfn = false, e.damaged << QStringLiteral("SFN?");
        }
        if (const auto ip = firstValue(entries, "snmpip"); ip && !ip->trimmed().isEmpty()) {
            e.address = ownAddress(*ip);
            if (!e.address)
                e.damaged << QStringLiteral("SNMPIP");
        }
        elements << e;
    }
    return elements;
}

Snapshot diskView(const QString &path);

// The typed list against the harness's reading of the same file.
void checkElements(const QString &path)
{
    const QList<OwnElement> own = ownElements(diskView(path));
    const QList<store::Element> typed = store::ElementDatabase(path).elements();
    check(typed.size() == own.size());
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const store::Element &t = typed[i];
        const OwnElement &o = own[i];
        check(t.section == o.section && t.mac == o.mac && t.name == o.name && t.readCommunity == o.readCommunity);
        check(int(t.role) == o.role);
        check(t.snmpAddress == o.address);
        QStringList missing, damaged;
        for (const char *key : t.missing)
            missing << QString::fromLatin1(key).toUpper();
        for (const store::DamagedKey &d : t.damaged)
            damaged << QString::fromLatin1(d.key).toUpper();
        check(missing == o.missing);
        if (o.damaged.contains(QStringLiteral("SFN?"))) {
            // Floating point decides: either reading, but damaged exactly when it is not 0 or 1.
            QStringList rest = o.damaged;
            rest.removeAll(QStringLiteral("SFN?"));
            damaged.removeAll(QStringLiteral("SFN"));
            check(damaged == rest);
        } else {
            check(t.sfn == o.sfn);
            check(damaged == o.damaged);
        }
        check(t.complete() == (o.missing.isEmpty() && o.damaged.isEmpty()));
        // The lookup by section hands out the same record.
        check(store::ElementDatabase(path).element(t.section).problemText() == t.problemText());
    }
}

// The temporary folder, made once per process and removed at its end.
QString folder()
{
    static const QString path = [] {
        const char *shm = "/dev/shm";
        QByteArray pattern = QByteArray(QDir(QString::fromLatin1(shm)).exists() ? shm : "/tmp") + "/tramelon-fuzz-XXXXXX";
        check(::mkdtemp(pattern.data()) != nullptr);
        static const QString made = QString::fromLocal8Bit(pattern);
        std::atexit([] { QDir(made).removeRecursively(); });
        return made;
    }();
    return path;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void putBytes(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | mode));
    check(file.write(bytes) == bytes.size());
}

// The store's view now, through its kept parse, and a fresh parse of the file on disk.
Snapshot storeView(const QString &path)
{
    Snapshot all;
    for (const QString &section : store::LoadIniSectionsArray(path)) {
        Entries entries;
        QStringList keys;
        store::LoadIniSectionKeysLB(section, keys, path);
        platform::readProfile(path, [&](const ProfileDocument &doc) { entries = doc.entries(section); });
        check(keys.size() == entries.size());
        check(store::GetSectionKeyCount(section, path) == entries.size());
        all.append({section, entries});
    }
    return all;
}

Snapshot diskView(const QString &path)
{
    return contents(ProfileDocument::parse(fileBytes(path)));
}

// Sections and entries of `before` that `after` must still hold unchanged: all but `skip`.
void checkOthersKept(const Snapshot &before, const Snapshot &after, const std::function<bool(const QString &)> &skip)
{
    Snapshot kept, still;
    for (const auto &s : before)
        if (!skip(s.first))
            kept.append(s);
    for (const auto &s : after)
        if (!skip(s.first))
            still.append(s);
    check(kept == still);
}

// The other entries of the section that one key of it was written to or deleted from.
void checkSiblingsKept(const Snapshot &before, const Snapshot &after, const QString &section, const QString &key)
{
    auto siblings = [&](const Snapshot &all) {
        Entries kept;
        for (const auto &s : all)
            if (sameName(s.first, section))
                for (const auto &e : s.second)
                    if (!sameName(e.key, key))
                        kept.append(e);
        return kept;
    };
    check(siblings(before) == siblings(after));
}

// A name drawn from the file's own, from a few the station uses, or made of the input.
QString pickName(FuzzedDataProvider &in, const QStringList &known, const char *const *pool, std::size_t poolSize)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        if (!known.isEmpty())
            return known.at(in.ConsumeIntegralInRange<qsizetype>(0, known.size() - 1));
        [[fallthrough]];
    case 1:
        return QString::fromLatin1(pool[in.ConsumeIntegralInRange<std::size_t>(0, poolSize - 1)]);
    case 2: {
        const std::string raw = in.ConsumeRandomLengthString(24);
        return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    }
    default: {
        const std::string raw = in.ConsumeRandomLengthString(24);
        return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    }
    }
}

QString pickValue(FuzzedDataProvider &in)
{
    const std::string raw = in.ConsumeRandomLengthString(48);
    return in.ConsumeBool() ? QString::fromUtf8(raw.data(), qsizetype(raw.size()))
                            : QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

void runEdits(FuzzedDataProvider &in, const QByteArray &initial)
{
    static const char *const kSections[] = {"2E8BF2000001", "2e8bf2000001", " 2E8BF2000002 ", "S", "[S]", "a]b", "", "x\ny"};
    static const char *const kKeys[] = {"NAME", "name", "IP", " ip ", "SNMPRW", ";c", "[k", "a=b", "", "k\r",
                                        "ROLE", "sfn", "SNMPIP", "snmpro"};
    const QString path = folder() + QStringLiteral("/nms.ini");
    QFile::remove(path);
    platform::dropProfileCache(); // each input on its own: a crash reproduces from it alone
    if (in.ConsumeBool())
        putBytes(path, initial, QIODevice::Truncate);
    checkElements(path);
    const int steps = in.ConsumeIntegralInRange(1, 8);
    for (int step = 0; step < steps && in.remaining_bytes() > 0; ++step) {
        const Snapshot before = storeView(path);
        check(before == diskView(path));
        const QByteArray bytesBefore = fileBytes(path);
        QStringList sections;
        for (const auto &s : before)
            sections.append(s.first);
        const QString section = pickName(in, sections, kSections, std::size(kSections));
        QStringList keys;
        for (const auto &s : before)
            if (sameName(s.first, section))
                for (const auto &e : s.second)
                    keys.append(e.key);
        const QString key = pickName(in, keys, kKeys, std::size(kKeys));
        const int op = in.ConsumeIntegralInRange(0, 5);
        store::StoreResult result;
        switch (op) {
        case 0: { // write a value
            const QString value = pickValue(in);
            result = store::WriteToINI(section, key, value, path);
            if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
                check(!result.ok);
            if (!result.ok)
                break;
            check(store::ReadFromINI(section, key, path, QStringLiteral("\x01missing")) == readBack(value));
            check(store::CheckIfIniKeyExists(section, key, path));
            check(store::CheckIfIniSectionExists(section, path));
            checkOthersKept(before, storeView(path), [&](const QString &s) { return sameName(s, section); });
            checkSiblingsKept(before, storeView(path), section, key);
            break;
        }
        case 1: // delete a key
            result = store::DeleteIniKey(section, key, path);
            if (!result.ok)
                break;
            check(!store::CheckIfIniKeyExists(section, key, path));
            checkOthersKept(before, storeView(path), [&](const QString &s) { return sameName(s, section); });
            checkSiblingsKept(before, storeView(path), section, key);
            break;
        case 2: // delete a section
            result = store::DeleteIniSection(section, path);
            if (!result.ok)
                break;
            check(!store::CheckIfIniSectionExists(section, path));
            check(!store::LoadIniSectionsArray(path).contains(blankTrimmed(section), Qt::CaseInsensitive)
                  || blankTrimmed(section).isEmpty());
            checkOthersKept(before, storeView(path), [&](const QString &s) { return sameName(s, section); });
            break;
        case 3: { // rename a key
            const QString newKey = pickName(in, keys, kKeys, std::size(kKeys));
            const QString old = store::ReadFromINI(section, key, path, QStringLiteral("\x01missing"));
            result = store::RenameIniKey(section, key, newKey, path);
            if (hasLineBreak(newKey))
                check(!result.ok);
            if (!result.ok)
                break;
            if (old != QStringLiteral("\x01missing") && !blankTrimmed(newKey).isEmpty()) {
                check(store::ReadFromINI(section, newKey, path, QStringLiteral("\x01missing")) == old);
                if (!sameName(key, newKey))
                    check(!store::CheckIfIniKeyExists(section, key, path));
            }
            checkOthersKept(before, storeView(path), [&](const QString &s) { return sameName(s, section); });
            break;
        }
        case 4: { // rename a section
            const QString newSection = pickName(in, sections, kSections, std::size(kSections));
            Entries moved;
            for (const auto &s : before)
                if (sameName(s.first, section))
                    moved = s.second;
            result = store::RenameIniSection(section, newSection, path);
            if (hasLineBreak(newSection))
                check(!result.ok);
            if (!result.ok)
                break;
            if (!moved.isEmpty() && !sameName(section, newSection)) {
                check(!store::CheckIfIniSectionExists(section, path));
                // The first of repeated keys is the one that moves.
                QStringList seen;
                for (const auto &e : moved) {
                    if (seen.contains(e.key, Qt::CaseInsensitive))
                        continue;
                    seen.append(e.key);
                    check(store::ReadFromINI(newSection, e.key, path, QStringLiteral("\x01missing")) == e.value);
                }
            }
            checkOthersKept(before, storeView(path),
                            [&](const QString &s) { return sameName(s, section) || sameName(s, newSection); });
            break;
        }
        default: { // another program adds to the file behind the store's back
            const std::string raw = in.ConsumeRandomLengthString(64);
            const QByteArray extra = "\n[" + QByteArray(raw.data(), qsizetype(raw.size())).replace('\n', ' ') + "]\nX=1\n";
            putBytes(path, extra, QIODevice::Append);
            check(storeView(path) == diskView(path));
            checkElements(path);
            continue;
        }
        }
        if (!result.ok) {
            check(!result.error.isEmpty());
            check(fileBytes(path) == bytesBefore); // refused: nothing written
        }
        check(storeView(path) == diskView(path));
        checkElements(path);
        // Only the database itself: no copy left beside it.
        check(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size()
              == (QFile::exists(path) ? 1 : 0));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray whole(reinterpret_cast<const char *>(data), qsizetype(size));
    checkDocument(whole);
    FuzzedDataProvider in(data, size);
    const std::string text = in.ConsumeRandomLengthString(size);
    runEdits(in, QByteArray(text.data(), qsizetype(text.size())));
    return 0;
}
