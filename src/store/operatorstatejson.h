#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The operator-state file's JSON, read by a reader for this file alone (see operatorstatejson.cpp);
// operatorstate.cpp judges what it found.
namespace store {

// A value of an entry's field as the file gives it: absent, null, text, or anything else.
struct JsonText
{
    enum Kind { Absent, Null, String, Other } kind = Absent;
    QString text;        // a string's characters, unless it is in `plain`
    QByteArrayView plain; // a string of plain ASCII without escapes, as bytes of the file
    QString toString() const { return plain.isNull() ? text : QString::fromLatin1(plain); }
};

// One entry of either list, its fields as found; judged after the whole file is read.
struct Entry
{
    bool maintenance = false;
    bool isObject = false;
    JsonText mac, user, note, time, start, until;
};

enum class ListKind { Absent, List, NotList };

// The top of the file: what the judgement needs and nothing else.
struct OperatorJsonRoot
{
    bool isObject = false;
    JsonText format;
    std::optional<double> version;
    ListKind acks = ListKind::Absent;
    ListKind windows = ListKind::Absent;
    QList<Entry> entries; // both lists, in file order
};

struct OperatorJson
{
    std::optional<OperatorJsonRoot> root; // none when the text is not JSON
    QString error;                        // then why,
    qsizetype offset = 0;                 // and at which byte
};

// The fields of `data` the judgement needs; strings without escapes point into `data`, which must
// outlive the result.
[[nodiscard]] OperatorJson readOperatorJson(const QByteArray &data);

// A hexadecimal digit's value, -1 for any other character.
int hexDigit(char c);

} // namespace store
