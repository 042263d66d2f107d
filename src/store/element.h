#pragma once

#include "store/elementrole.h"
#include "store/recordkeys.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>

namespace platform {
class ProfileDocument;
}

// One element's record read once into values: every reader of the station (tree, panel, monitor,
// trap index, statistics, delay adjustment, remote save, agent settings, the command line) takes
// its facts from here, so they cannot read the same text two ways.
namespace store {

inline constexpr std::size_t kRecordKeyCount = std::size(kRecordKeys);

// A stored number: blanks around it ignored, any decimal spelling ("1", "1.0", "1e0", "+1").
std::optional<double> numberFromStored(const QString &stored);
// A stored on/off option read as a number: 1 is on, 0 off, anything else nothing (damaged).
std::optional<bool> flagFromStored(const QString &stored);
// A stored whole number (the role, a control's setting, the delay): signs and decimal digits with
// blanks around them ignored; a fraction, an exponent or a number beyond 64 bits is nothing.
std::optional<qint64> wholeFromStored(const QString &stored);

// A stored value the record cannot use as it stands. The value stays visible so a window or a
// status line can name it; a reader never guesses another device or role from it.
struct DamagedKey
{
    const char *key = nullptr; // record key ("role")
    QString stored;            // the text the record holds
    friend bool operator==(const DamagedKey &a, const DamagedKey &b)
    {
        return qstrcmp(a.key, b.key) == 0 && a.stored == b.stored;
    }
};

// The keys a finished enrolment always leaves and the monitor cannot do without: the management
// address and read community (written together once the device gave its agent settings) and the
// role (written last). A record without one of them was cut part-way or edited by hand.
inline constexpr const char *kEnrolmentKeys[] = {key::role, key::snmpip, key::snmpro};

// Groups (sites): a name the operator files elements under, kept in the record's "group" key.
inline constexpr int kMaxGroupLength = 64; // characters

// The group a writer stores for what the operator typed: blanks around it dropped and runs of
// blanks inside made one; an empty result means "no group". Nothing, with the reason, for a name
// holding a line break or another control character, '=', '[' or ']' (the file's own marks), a
// character the file cannot hold, or more than kMaxGroupLength characters.
std::optional<QString> groupFromInput(const QString &typed, QString *problem);
// The group a reader takes from a stored value (which a hand may have edited): control
// characters and the file's marks each shown as U+FFFD, so a planted name can neither move a
// terminal's cursor nor pass for a clean one.
QString groupFromStored(const QString &stored);

struct Element
{
    QString section; // as named in the file
    QString mac;     // colon form, upper case: the node key and what the device must answer with
    QString name;    // as stored (the store drops blanks around it unless quoted)
    Role role = Role::Unknown;
    // "snmpip" read by the one dotted-quad reader; nothing when missing, empty or damaged.
    std::optional<std::uint32_t> snmpAddress;
    QString readCommunity;  // "snmpro"
    QString writeCommunity; // "snmprw"
    bool sfn = false;       // "sfn" reads as 1 (a damaged one reads as off and is listed)
    QString group;          // "group" through groupFromStored; empty: in no group (never damage)
    int entryCount = 0;     // entries of the section, for the loaders' size limit

    // Enrolment keys the record lacks, in the order of kEnrolmentKeys.
    QList<const char *> missing;
    // Values the record holds but no reader can use: "role" not 1 or 2, "sfn" not 0 or 1,
    // "snmpip" not an address (empty means no address, not damage).
    QList<DamagedKey> damaged;

    bool hasKey(const char *key) const;
    // The stored text, or the key's default (kRecordKeys) when it is missing.
    QString value(const char *key) const;
    // The stored text, or nothing when the key is missing.
    std::optional<QString> stored(const char *key) const;
    // "snmpip" as stored, or "" when missing.
    QString snmpAddressText() const { return value(key::snmpip); }

    // Every enrolment key present and none of the keys above damaged.
    bool complete() const { return missing.isEmpty() && damaged.isEmpty(); }
    // "missing ROLE, SNMPRO; damaged SFN \"2\"": empty for a complete record.
    QString problemText() const;

    std::array<std::optional<QString>, kRecordKeyCount> values; // by index into kRecordKeys
};

// The record of `section` as the document holds it. A missing section reads as a record with
// every key missing (the defaults), as the store's reads do.
Element readElement(const platform::ProfileDocument &document, const QString &section);

// Every element section of the document, in file order. A section whose name is not a
// twelve-character element key cannot be loaded or deleted through the tree, and one whose key
// repeats an earlier section's (names that differ only in letter case) would load the earlier
// record: both are left out.
QList<Element> readElements(const platform::ProfileDocument &document);

} // namespace store
