/*
 * Parses INI bytes into preamble lines and sections, keeping each line's original bytes plus the
 * byte offsets of its key and value, and joins them back with the file's own line ending. Lookups
 * go through a lazily built index from case-folded name to the first section of that name.
 * setValue keeps the index current when it appends, and removeSection marks it stale. Edits
 * replace or insert whole lines made by entryLine, which reparses its own text so the offsets are
 * worked out exactly as on read.
 */
#include "platform/profiledocument.h"

#include <QStringDecoder>

namespace platform {

namespace {

// The UTF-8 byte order mark: skipped when parsing and written back when present.
constexpr char kBom[] = "\xEF\xBB\xBF";

bool isBlank(char c)
{
    // Newline is not a blank because lines are split at '\n' first.
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool isBlank(QChar c)
{
    // Only ASCII counts, so a non-ASCII space such as U+00A0 is kept in names and values.
    return c.unicode() < 0x80 && isBlank(char(c.unicode()));
}

// Names and values are trimmed of exactly the blanks the parser drops, no more.
QStringView trimBlanks(QStringView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<uchar>(c) >= 0x80)
            return false;
    return true;
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// nms.ini is 8-bit text, as the devices and the files of earlier stations are: each byte is one
// character (Latin-1) both ways, so a name read from a device is written back byte for byte.
QString decode(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes);
}

// What an 8-bit text line cannot hold: a character beyond one byte, or a control character
// (NUL, tab, escape...), which a reader would cut, trim or show as something else.
QString unholdable(QStringView text)
{
    // Reports the first problem found. A tab, for example, gives "holds a control character
    // (0x09)".
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c > 0xFF)
            return QStringLiteral("holds a character that one byte cannot carry");
        if (c < 0x20 || c == 0x7F)
            return QStringLiteral("holds a control character (0x%1)").arg(int(c), 2, 16, QLatin1Char('0'));
    }
    return {};
}

char asciiLower(char16_t c)
{
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

bool sameName(QByteArrayView stored, QStringView wanted)
{
    // Fast path: with both sides ASCII each character is one byte, so sizes must match and bytes
    // compare without allocating. Otherwise the stored bytes are decoded as Latin-1 and compared
    // ignoring case, so "É" matches "é".
    if (isAscii(stored) && isAscii(wanted)) {
        if (stored.size() != wanted.size())
            return false;
        for (qsizetype i = 0; i < stored.size(); ++i)
            if (asciiLower(static_cast<uchar>(stored[i])) != asciiLower(wanted[i].unicode()))
                return false;
        return true;
    }
    return QString::compare(decode(stored), wanted, Qt::CaseInsensitive) == 0;
}

QString fold(QStringView name)
{
    return name.toString().toCaseFolded();
}

void trimRange(const QByteArray &text, int &start, int &end)
{
    // Narrows [start, end) to exclude blanks at both edges; an all-blank range ends with start ==
    // end.
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
}

bool isBlankLine(const QByteArray &text)
{
    for (char c : text)
        if (!isBlank(c))
            return false;
    return true;
}

// The section name of a header line, or nothing when the line is not a header.
std::optional<QByteArrayView> headerName(const QByteArray &text)
{
    // A header is a line whose first non-blank is '['. The name runs to the first ']', or to the
    // line end if there is none, and text after ']' is ignored: "  [ Net ] ; x" gives "Net".
    int start = 0, end = int(text.size());
    trimRange(text, start, end);
    if (start >= end || text[start] != '[')
        return std::nullopt;
    ++start;
    const int close = int(text.indexOf(']', start));
    if (close >= 0)
        end = close;
    trimRange(text, start, end);
    return QByteArrayView(text.constData() + start, end - start);
}

} // namespace

ProfileDocument::Line ProfileDocument::parseLine(QByteArray text)
{
    Line line;
    line.text = std::move(text);
    const QByteArray &t = line.text;
    int start = 0, end = int(t.size());
    trimRange(t, start, end);
    // Blank lines and lines whose first non-blank is ';' stay LineKind::Other.
    if (start >= end || t[start] == ';')
        return line;
    // The split is at the first '=', so later '=' signs belong to the value.
    const int eq = int(t.indexOf('=', start));
    if (eq < 0)
        return line;
    int keyEnd = eq;
    trimRange(t, start, keyEnd);
    // A line such as "=x" has an empty key and stays Other, unreachable by reads.
    if (keyEnd == start)
        return line;
    int valueStart = eq + 1, valueEnd = end;
    trimRange(t, valueStart, valueEnd);
    // Strips one pair of quotes only when both ends hold one: `k = "a b" ` reads `a b`, while
    // `k="` keeps its lone quote.
    if (valueEnd - valueStart >= 2 && t[valueStart] == '"' && t[valueEnd - 1] == '"') {
        ++valueStart;
        --valueEnd;
    }
    line.kind = LineKind::Entry;
    line.keyStart = start;
    line.keyLength = keyEnd - start;
    line.valueStart = valueStart;
    line.valueLength = valueEnd - valueStart;
    return line;
}

ProfileDocument ProfileDocument::parse(QByteArray data)
{
    ProfileDocument doc;
    doc.m_data = std::move(data);
    const QByteArray &d = doc.m_data;
    qsizetype pos = 0;
    // The BOM is skipped before line-ending detection, so it cannot hide the first line.
    if (d.startsWith(kBom)) {
        doc.m_bom = true;
        pos = 3;
    }
    const qsizetype firstNewline = d.indexOf('\n', pos);
    // Only the first line decides the ending, so a file with mixed endings is rewritten entirely
    // with that one.
    doc.m_crlf = firstNewline > pos && d[firstNewline - 1] == '\r';
    // For example, "a=1" without a trailing newline gives false and serializes without one. An
    // empty file counts as ending in a newline.
    doc.m_finalNewline = pos >= d.size() || d.endsWith('\n');

    // Lines go to the preamble until the first header, then to the latest header's section.
    std::vector<Line> *lines = &doc.m_preamble;
    while (pos < d.size()) {
        qsizetype next = d.indexOf('\n', pos);
        if (next < 0)
            next = d.size();
        qsizetype end = next;
        // A trailing '\r' is dropped from every line whatever m_crlf says, so keys and values
        // never carry it.
        if (end > pos && d[end - 1] == '\r')
            --end;
        // Unchanged lines point into m_data: a 5 MB database parses without a copy per line.
        QByteArray text = QByteArray::fromRawData(d.constData() + pos, end - pos);
        // For a last line without '\n', next equals the size and pos passes the end, ending the
        // loop.
        pos = next + 1;
        // A header line never becomes an entry, even with '=' in it. A repeated header starts a
        // new Section, so duplicates are kept in order.
        if (const auto name = headerName(text)) {
            Section section;
            section.name = decode(*name);
            section.header = std::move(text);
            doc.m_sections.push_back(std::move(section));
            lines = &doc.m_sections.back().lines;
            continue;
        }
        lines->push_back(parseLine(std::move(text)));
    }
    return doc;
}

QByteArray ProfileDocument::serialize() const
{
    // Lines are joined with the ending rather than terminated by it. The final ending is added
    // only when the file had one, so "a\n\n" round-trips exactly.
    const QByteArrayView eol = m_crlf ? QByteArrayView("\r\n") : QByteArrayView("\n");
    QByteArray out;
    out.reserve(m_data.size() + 4096);
    if (m_bom)
        out.append(kBom);
    bool first = true;
    auto put = [&](const QByteArray &text) {
        if (!first)
            out.append(eol);
        first = false;
        out.append(text);
    };
    for (const Line &line : m_preamble)
        put(line.text);
    for (const Section &section : m_sections) {
        put(section.header);
        for (const Line &line : section.lines)
            put(line.text);
    }
    // An empty document writes nothing but the BOM, if it had one.
    if (!first && m_finalNewline)
        out.append(eol);
    return out;
}

void ProfileDocument::rebuildIndex() const
{
    m_index.clear();
    m_index.reserve(qsizetype(m_sections.size()));
    // Empty names (from "[]" headers) are left out and so cannot be found. A later section whose
    // folded name is already indexed is shadowed by the first.
    for (int i = 0; i < int(m_sections.size()); ++i) {
        if (m_sections[i].name.isEmpty())
            continue;
        const QString key = fold(m_sections[i].name);
        if (!m_index.contains(key))
            m_index.insert(key, i);
    }
    m_indexValid = true;
}

const ProfileDocument::Section *ProfileDocument::findSection(QStringView name) const
{
    // Queries are trimmed like header names, so " net " finds [Net].
    name = trimBlanks(name);
    if (name.isEmpty())
        return nullptr;
    if (!m_indexValid)
        rebuildIndex();
    const auto it = m_index.constFind(fold(name));
    // The pointer stays valid only until m_sections is next changed.
    return it == m_index.cend() ? nullptr : &m_sections[*it];
}

ProfileDocument::Section *ProfileDocument::findSection(QStringView name)
{
    // The non-const overload reuses the const lookup so both find the same section.
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

QStringList ProfileDocument::sectionNames() const
{
    if (!m_indexValid)
        rebuildIndex();
    QStringList names;
    names.reserve(qsizetype(m_sections.size()));
    for (int i = 0; i < int(m_sections.size()); ++i) {
        const QString &name = m_sections[i].name;
        // A name is listed only at the index it maps to: with [A] and later [a], only "A" appears.
        if (!name.isEmpty() && m_index.value(fold(name), -1) == i)
            names.append(name);
    }
    return names;
}

bool ProfileDocument::hasSection(QStringView section) const
{
    return findSection(section) != nullptr;
}

std::optional<QString> ProfileDocument::value(QStringView section, QStringView key) const
{
    const Section *s = findSection(section);
    if (!s)
        return std::nullopt;
    // Only the first entry whose key matches is returned; a later duplicate is never seen.
    key = trimBlanks(key);
    for (const Line &line : s->lines) {
        if (line.kind == LineKind::Entry
            && sameName(QByteArrayView(line.text).sliced(line.keyStart, line.keyLength), key))
            return decode(QByteArrayView(line.text).sliced(line.valueStart, line.valueLength));
    }
    return std::nullopt;
}

// Unlike value(), returns every entry in file order, duplicate keys included.
QList<ProfileDocument::Entry> ProfileDocument::entries(QStringView section) const
{
    QList<Entry> result;
    if (const Section *s = findSection(section)) {
        for (const Line &line : s->lines) {
            if (line.kind != LineKind::Entry)
                continue;
            const QByteArrayView text(line.text);
            result.append({decode(text.sliced(line.keyStart, line.keyLength)),
                           decode(text.sliced(line.valueStart, line.valueLength))});
        }
    }
    return result;
}

QStringList ProfileDocument::keys(QStringView section) const
{
    QStringList result;
    if (const Section *s = findSection(section)) {
        for (const Line &line : s->lines)
            if (line.kind == LineKind::Entry)
                result.append(decode(QByteArrayView(line.text).sliced(line.keyStart, line.keyLength)));
    }
    return result;
}

int ProfileDocument::entryCount(QStringView section) const
{
    int count = 0;
    if (const Section *s = findSection(section))
        for (const Line &line : s->lines)
            count += line.kind == LineKind::Entry ? 1 : 0;
    return count;
}

QString ProfileDocument::checkSectionName(QStringView name)
{
    // Blanks around the name are allowed because headers are trimmed on read. A tab anywhere is
    // still rejected below as a control character.
    if (trimBlanks(name).isEmpty())
        return QStringLiteral("the section name is empty");
    // ']' would end the name early on read, and a line break would split the header line.
    if (name.contains(u']') || name.contains(u'\n') || name.contains(u'\r'))
        return QStringLiteral("the section name \"%1\" holds \"]\" or a line break").arg(name);
    if (const QString bad = unholdable(name); !bad.isEmpty())
        return QStringLiteral("the section name %1").arg(bad);
    return {};
}

QString ProfileDocument::checkKeyName(QStringView name)
{
    const QStringView trimmed = trimBlanks(name);
    if (trimmed.isEmpty())
        return QStringLiteral("the key name is empty");
    // '=' would split the key early, a leading ';' turns the line into a comment, and a leading
    // '[' makes it a header.
    if (name.contains(u'=') || name.contains(u'\n') || name.contains(u'\r') || trimmed.startsWith(u';')
        || trimmed.startsWith(u'['))
        return QStringLiteral("the key name \"%1\" cannot be stored in an INI file").arg(name);
    if (const QString bad = unholdable(name); !bad.isEmpty())
        return QStringLiteral("the key name %1").arg(bad);
    return {};
}

QString ProfileDocument::checkValue(QStringView value)
{
    // An empty value is accepted. '=' and ';' are fine inside a value, since only the first '='
    // splits the line and comments are recognised only at line start.
    if (value.contains(u'\n') || value.contains(u'\r'))
        return QStringLiteral("the value holds a line break");
    if (const QString bad = unholdable(value); !bad.isEmpty())
        return QStringLiteral("the value %1").arg(bad);
    return {};
}

ProfileDocument::Line ProfileDocument::entryLine(QStringView key, QStringView value, EdgeBlanks blanks)
{
    // The key is written trimmed; the value is written as given, so with Dropped its edge blanks
    // are stored but dropped on read.
    QByteArray text = trimBlanks(key).toLatin1();
    text.append('=');
    // A value that itself starts and ends with a quote would lose them on read: wrap it once more.
    const QStringView trimmed = trimBlanks(value);
    // For example, the value `"x"` is written `""x""` and reads back as `"x"`. With Kept, " a " is
    // written `" a "` and reads back with its blanks.
    const bool wrap = (trimmed.size() >= 2 && trimmed.startsWith(u'"') && trimmed.endsWith(u'"'))
                      || (blanks == EdgeBlanks::Kept && trimmed.size() != value.size());
    if (wrap)
        text.append('"');
    text.append(value.toLatin1());
    if (wrap)
        text.append('"');
    // Reparsing computes the offsets exactly as a read would.
    return parseLine(std::move(text));
}

ProfileDocument::Section ProfileDocument::newSection(QStringView name)
{
    Section section;
    section.name = trimBlanks(name).toString();
    // The header is built from the trimmed name and owns its bytes instead of pointing into
    // m_data.
    section.header = '[' + section.name.toLatin1() + ']';
    return section;
}

bool ProfileDocument::setValue(QStringView section, QStringView key, QStringView value, EdgeBlanks blanks)
{
    // An empty name is unreachable by reads; a caller that asks for it gets nothing written.
    if (trimBlanks(section).isEmpty() || trimBlanks(key).isEmpty())
        return false;
    Section *s = findSection(section);
    if (!s) {
        m_sections.push_back(newSection(section));
        m_sections.back().lines.push_back(entryLine(key, value, blanks));
        // Since no section of this name existed, the new one is its first occurrence. A stale
        // index is left alone because the next lookup rebuilds it.
        if (m_indexValid)
            m_index.insert(fold(m_sections.back().name), int(m_sections.size()) - 1);
        return true;
    }
    const QStringView wantedKey = trimBlanks(key);
    for (Line &line : s->lines) {
        if (line.kind != LineKind::Entry)
            continue;
        const QByteArrayView text(line.text);
        const QByteArrayView storedKey = text.sliced(line.keyStart, line.keyLength);
        if (!sameName(storedKey, wantedKey))
            continue;
        // Nothing changes only when the stored key bytes equal the caller's spelling and the value
        // is equal. A key that matches only ignoring case is rewritten in the caller's spelling.
        if (storedKey == QByteArrayView(wantedKey.toLatin1())
            && decode(text.sliced(line.valueStart, line.valueLength)) == value)
            return false;
        // Only the first matching line is replaced, and the whole line is rebuilt; any later
        // duplicate stays shadowed.
        line = entryLine(key, value, blanks);
        return true;
    }
    // New keys go after the section's last non-blank line, so blank lines that separate
    // sections stay between them.
    auto at = s->lines.end();
    // For example, lines "a=1", "", "" get a new key at index 1, giving "a=1", "b=2", "", "".
    while (at != s->lines.begin() && isBlankLine((at - 1)->text))
        --at;
    s->lines.insert(at, entryLine(key, value, blanks));
    return true;
}

bool ProfileDocument::removeKey(QStringView section, QStringView key)
{
    Section *s = findSection(section);
    if (!s)
        return false;
    // Trimmed to match stored keys, which are trimmed when parsed.
    key = trimBlanks(key);
    // Every copy goes: a later duplicate must not surface once the first is removed.
    const auto removed = std::erase_if(s->lines, [&](const Line &line) {
        return line.kind == LineKind::Entry
            && sameName(QByteArrayView(line.text).sliced(line.keyStart, line.keyLength), key);
    });
    return removed > 0;
}

bool ProfileDocument::namesMatch(QStringView a, QStringView b)
{
    // Both names are trimmed before a comparison that ignores case.
    return trimBlanks(a).compare(trimBlanks(b), Qt::CaseInsensitive) == 0;
}

bool ProfileDocument::removeSection(QStringView section)
{
    section = trimBlanks(section);
    if (section.isEmpty())
        return false;
    // Repeated headers of the same name go too, so the section is really gone.
    const auto removed = std::erase_if(m_sections, [&](const Section &s) {
        return QString::compare(s.name, section, Qt::CaseInsensitive) == 0;
    });
    // Removal shifts section positions, so the index is marked stale and rebuilt by the next
    // lookup.
    if (removed > 0)
        m_indexValid = false;
    return removed > 0;
}

} // namespace platform
