#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// INI profile files: ordered sections holding ordered entries, names matched without regard to
// case. Blanks around names and values are dropped on read and a value wrapped in matching double
// quotes loses them. Lines the model does not understand (comments, blank lines, lines without
// "=") are kept byte for byte, so a rewrite changes only what was asked. LF and CRLF files read;
// a rewrite keeps the file's own line ending.
//
// Depends on Qt Core only: the fuzz targets compile it alone.
namespace platform {

class ProfileDocument
{
public:
    struct Entry
    {
        QString key;
        QString value;
        bool operator==(const Entry &) const = default;
    };

    ProfileDocument() = default;
    static ProfileDocument parse(QByteArray data);
    QByteArray serialize() const;

    // The name of every section in file order; a name repeated later in the file, or empty, is
    // listed once or not at all, since reads can reach only its first occurrence.
    QStringList sectionNames() const;
    bool hasSection(QStringView section) const;
    // Reads look into the first section of that name and take the first entry of that key.
    std::optional<QString> value(QStringView section, QStringView key) const;
    QList<Entry> entries(QStringView section) const;
    QStringList keys(QStringView section) const;
    int entryCount(QStringView section) const;
    bool usesCrLf() const { return m_crlf; }

    // Blanks around a value are dropped on read unless the value is quoted in the file.
    enum class EdgeBlanks { Dropped, Kept };

    // Each returns whether the document changed. With EdgeBlanks::Kept a value with blanks at its
    // ends is quoted, so it reads back exactly (an entry moved under another name).
    bool setValue(QStringView section, QStringView key, QStringView value, EdgeBlanks blanks = EdgeBlanks::Dropped);
    bool removeKey(QStringView section, QStringView key);
    bool removeSection(QStringView section);

    // Names and values that the line format cannot carry faithfully. Empty when acceptable.
    // Whether two section or key names are one to this document's lookups: blanks around them
    // and case do not count.
    static bool namesMatch(QStringView a, QStringView b);
    static QString checkSectionName(QStringView name);
    static QString checkKeyName(QStringView name);
    static QString checkValue(QStringView value);

private:
    enum class LineKind : quint8 { Other, Entry };
    struct Line
    {
        QByteArray text; // without the line ending
        LineKind kind = LineKind::Other;
        // Byte ranges inside `text` of the trimmed key and the trimmed, unquoted value.
        int keyStart = 0, keyLength = 0, valueStart = 0, valueLength = 0;
    };
    struct Section
    {
        QByteArray header; // the "[name]" line as found
        QString name;
        std::vector<Line> lines;
    };

    static Line parseLine(QByteArray text);
    static Line entryLine(QStringView key, QStringView value, EdgeBlanks blanks);
    static Section newSection(QStringView name);
    const Section *findSection(QStringView name) const;
    Section *findSection(QStringView name);
    void rebuildIndex() const;

    QByteArray m_data; // the file as read; unchanged lines point into it
    bool m_bom = false;
    bool m_crlf = false;
    bool m_finalNewline = true;
    std::vector<Line> m_preamble; // lines before the first section
    std::vector<Section> m_sections;
    mutable QHash<QString, int> m_index; // folded name -> first section of that name
    mutable bool m_indexValid = false;
};

} // namespace platform
