/*
 * A strict JSON reader for the operator-state file that walks the whole text once, checking it
 * against the RFC 8259 grammar while keeping only the root's format and version and each list
 * entry's six known fields, in an OperatorJsonRoot. readOperatorJson runs JsonReader::root and,
 * when that fails, returns the first error and the byte offset where reading stopped. object and
 * array walk containers and hand each member or element to a callback: rootObject passes callbacks
 * that collect fields, skipValue passes ones that only check. Plain ASCII strings come back as
 * views into the input bytes.
 */
#include "store/operatorstatejson.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace store {

namespace {

// A reader of JSON (RFC 8259) for this file alone: it checks the whole text as strictly as a
// general reader does, but keeps only the fields above, so a fleet's file does not go through a
// general document of thousands of objects and strings first. A key given twice counts by its last
// value, as with a general reader.
// Bytes a string's scan stops at: the closing quote, an escape, a control character, and bytes
// of UTF-8 beyond ASCII.
constexpr auto kSpecialInString = [] {
    // Built at compile time and indexed by the unsigned byte, so string's scan skips ordinary
    // bytes with one lookup each.
    std::array<bool, 256> special{};
    for (int c = 0; c < 256; ++c)
        special[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return special;
}();

class JsonReader
{
public:
    // object and array refuse nesting deeper than this, so deeply nested input ends in an error
    // rather than unbounded recursion; the root object counts as depth 1.
    static constexpr int kMaxDepth = 1024;

    // Only pointers into data are kept, so data must outlive the reader and any plain views it
    // hands out.
    explicit JsonReader(const QByteArray &data)
        : m_begin(data.constData())
        , m_p(m_begin)
        , m_end(m_begin + data.size())
    {
    }

    std::optional<OperatorJsonRoot> root()
    {
        OperatorJsonRoot root;
        // A UTF-8 byte order mark before the document is skipped.
        if (m_end - m_p >= 3 && uchar(m_p[0]) == 0xEF && uchar(m_p[1]) == 0xBB && uchar(m_p[2]) == 0xBF)
            m_p += 3;
        skipSpace();
        if (m_p == m_end) {
            fail("an empty document");
            return std::nullopt;
        }
        // A top-level value that is not an object is still checked in full, and the returned root
        // keeps isObject false so the caller can refuse it with its own reason.
        const bool ok = *m_p == '{' ? rootObject(root) : skipValue(1);
        if (!ok)
            return std::nullopt;
        skipSpace();
        // Only whitespace may follow the value: for {} {} this fails at the second brace.
        if (m_p != m_end) {
            fail("text after the document");
            return std::nullopt;
        }
        return root;
    }

    QString error() const { return m_error; }
    qsizetype offset() const { return m_p - m_begin; }

private:
    // Keeps only the first message: a failure returns false up through every caller without moving
    // m_p, so message and offset describe the innermost point that failed.
    bool fail(const char *why)
    {
        if (m_error.isEmpty())
            m_error = QLatin1String(why);
        return false;
    }

    void skipSpace()
    {
        // Exactly the four whitespace bytes JSON allows; any other byte is left for the caller to
        // reject.
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool expect(char c)
    {
        skipSpace();
        if (m_p == m_end || *m_p != c)
            return fail(c == ':' ? "no colon after a key" : "a missing bracket, brace or comma");
        ++m_p;
        return true;
    }

    // Calls `member(key)` for each member of the object at m_p, with m_p at the value.
    template <typename Member>
    bool object(int depth, Member &&member)
    {
        // Precondition: m_p is at '{'. The member callback gets the object's own depth and adds
        // one for any value it descends into.
        if (depth > kMaxDepth)
            return fail("too deeply nested");
        ++m_p; // '{'
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            // After a comma another key must follow, so a trailing comma as in {"a":1,} fails
            // here.
            if (m_p == m_end || *m_p != '"')
                return fail("a key that is not a string");
            QByteArrayView plain;
            QString key;
            if (!string(&key, &plain) || !expect(':'))
                return false;
            skipSpace();
            if (!member(plain.isNull() ? QByteArrayView(key.toUtf8()) : plain, depth))
                return false;
            skipSpace();
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            return expect('}');
        }
    }

    // Calls `element(depth)` for each element of the array at m_p, with m_p at the element.
    template <typename Element>
    bool array(int depth, Element &&element)
    {
        // Precondition: m_p is at '['. A trailing comma as in [1,] reaches skipValue at ']' and
        // fails as not a number.
        if (depth > kMaxDepth)
            return fail("too deeply nested");
        ++m_p; // '['
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!element(depth + 1))
                return false;
            skipSpace();
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            return expect(']');
        }
    }

    bool rootObject(OperatorJsonRoot &root)
    {
        root.isObject = true;
        return object(1, [&](QByteArrayView key, int depth) {
            if (key == "format")
                return text(&root.format, depth);
            if (key == "version") {
                // Only a numeric version is kept; any other value is still checked and resets
                // version to none, so the last of a repeated key counts here too.
                double number = 0;
                const bool isNumber = m_p < m_end && (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'));
                if (!(isNumber ? this->number(&number) : skipValue(depth + 1)))
                    return false;
                root.version = isNumber ? std::optional(number) : std::nullopt;
                return true;
            }
            const bool acks = key == "acknowledgements";
            if (!acks && key != "maintenance")
                return skipValue(depth + 1);
            // The last of a key given twice counts.
            root.entries.removeIf([acks](const Entry &e) { return e.maintenance == !acks; });
            ListKind &kind = acks ? root.acks : root.windows;
            // A value that is not an array still clears that list's earlier entries and is
            // recorded as NotList, so the caller can tell a wrong type from an absent key.
            if (m_p == m_end || *m_p != '[') {
                kind = ListKind::NotList;
                return skipValue(depth + 1);
            }
            kind = ListKind::List;
            return array(depth + 1, [&](int elementDepth) {
                Entry entry;
                entry.maintenance = !acks;
                // An element that is not an object is kept as an entry with isObject false, so the
                // judgement can refuse it; its value is still checked.
                if (m_p == m_end || *m_p != '{') {
                    root.entries.append(entry);
                    return skipValue(elementDepth);
                }
                entry.isObject = true;
                const bool ok = object(elementDepth, [&](QByteArrayView field, int fieldDepth) {
                    // Fields other than these six are checked and ignored.
                    JsonText *into = field == "mac"     ? &entry.mac
                                     : field == "user"  ? &entry.user
                                     : field == "note"  ? &entry.note
                                     : field == "time"  ? &entry.time
                                     : field == "start" ? &entry.start
                                     : field == "until" ? &entry.until
                                                        : nullptr;
                    return into ? text(into, fieldDepth) : skipValue(fieldDepth + 1);
                });
                // The entry is kept even when its object failed; root then returns nothing, so the
                // whole result is discarded.
                root.entries.append(std::move(entry));
                return ok;
            });
        });
    }

    // A field's value: its text when a string, else only its kind.
    bool text(JsonText *out, int depth)
    {
        // Clearing both first makes a repeated field's last value count, even when that value is
        // not a string.
        out->text.clear();
        out->plain = {};
        if (m_p < m_end && *m_p == '"') {
            out->kind = JsonText::String;
            return string(&out->text, &out->plain);
        }
        // Null is judged by the first byte alone; skipValue then requires the whole word, so nul
        // fails as an unknown word.
        out->kind = m_p < m_end && *m_p == 'n' ? JsonText::Null : JsonText::Other;
        return skipValue(depth + 1);
    }

    bool skipValue(int depth)
    {
        if (m_p == m_end)
            return fail("a value is missing");
        // Anything unrecognised goes to number, which reports a stray } or a letter as not a
        // number.
        switch (*m_p) {
        case '{':
            return object(depth, [this](QByteArrayView, int d) { return skipValue(d + 1); });
        case '[':
            return array(depth, [this](int d) { return skipValue(d); });
        case '"':
            return string(nullptr, nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number(nullptr);
        }
    }

    bool literal(const char *word)
    {
        const qsizetype n = qsizetype(strlen(word));
        // Exact bytes only: a word running on, as in nulls, passes here and fails at the next
        // separator check.
        if (m_end - m_p < n || memcmp(m_p, word, size_t(n)) != 0)
            return fail("an unknown word");
        m_p += n;
        return true;
    }

    bool number(double *value)
    {
        // Follows the JSON number grammar: an optional minus, a lone 0 or a run of digits, then a
        // fraction and exponent each needing a digit. A leading zero ends the integer part, so 012
        // reads as 0 and the 1 then fails as trailing text or a missing comma.
        const char *from = m_p;
        const auto digits = [this] {
            const char *d = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p > d;
        };
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        if (m_p < m_end && *m_p == '0')
            ++m_p;
        else if (!digits())
            return fail("not a number");
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (!digits())
                return fail("not a number");
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digits())
                return fail("not a number");
        }
        double parsed = 0;
        // from_chars parses exactly the checked span; a value too large for a double, such as
        // 1e400, fails here instead of becoming infinity.
        const auto [end, error] = std::from_chars(from, m_p, parsed);
        if (end != m_p || error != std::errc() || !std::isfinite(parsed))
            return fail("a number out of range");
        if (value)
            *value = parsed;
        return true;
    }

    // The string at m_p. Plain ASCII without escapes is handed back as its bytes when `plain` is
    // given, else as text; anything else is decoded into `text` (both may be null: only checked).
    bool string(QString *text, QByteArrayView *plain)
    {
        // Precondition: m_p is at the opening quote. A first pass finds the closing quote and
        // notes whether decoding is needed; the second pass decodes only when it is.
        ++m_p; // '"'
        const char *from = m_p;
        bool simple = true;
        for (;;) {
            while (m_p < m_end && !kSpecialInString[uchar(*m_p)])
                ++m_p;
            if (m_p == m_end)
                return fail("an unterminated string");
            const uchar c = uchar(*m_p);
            if (c == '"')
                break;
            if (c < 0x20)
                return fail("a control character in a string");
            if (c == '\\') {
                // The escape's second byte is skipped unchecked, so an escaped quote does not end
                // the string; the decoding pass judges the letter.
                if (m_end - m_p < 2)
                    return fail("an unterminated string");
                simple = false;
                m_p += 2;
                continue;
            }
            if (c >= 0x80)
                simple = false;
            ++m_p;
        }
        const char *to = m_p++;
        // Example: "AB:CD" stays simple and comes back as a view of its five bytes, without a
        // copy.
        if (simple) {
            if (plain)
                *plain = QByteArrayView(from, to - from);
            else if (text)
                *text = QString::fromLatin1(from, to - from);
            return true;
        }
        QString decoded;
        decoded.reserve(to - from);
        for (const char *q = from; q < to;) {
            const uchar c = uchar(*q);
            if (c < 0x80 && c != '\\') {
                // A run of plain characters at once: a note is mostly that.
                const char *run = q;
                while (q < to && uchar(*q) < 0x80 && *q != '\\')
                    ++q;
                // Bytes below 0x80 are the same in Latin-1 and ASCII, so the run is appended
                // without decoding.
                decoded += QLatin1StringView(run, q - run);
            } else if (c >= 0x80) {
                if (!utf8(q, to, decoded)) {
                    m_p = q;
                    return fail("text that is not UTF-8");
                }
            } else {
                const char e = q[1];
                q += 2;
                switch (e) {
                case '"': decoded += QLatin1Char('"'); break;
                case '\\': decoded += QLatin1Char('\\'); break;
                case '/': decoded += QLatin1Char('/'); break;
                case 'b': decoded += QLatin1Char('\b'); break;
                case 'f': decoded += QLatin1Char('\f'); break;
                case 'n': decoded += QLatin1Char('\n'); break;
                case 'r': decoded += QLatin1Char('\r'); break;
                case 't': decoded += QLatin1Char('\t'); break;
                case 'u': {
                    char16_t unit = 0;
                    for (int i = 0; i < 4; ++i, ++q) {
                        const int digit = q < to ? hexDigit(*q) : -1;
                        if (digit < 0) {
                            m_p = q;
                            return fail("a bad \\u escape");
                        }
                        unit = char16_t(unit * 16 + digit);
                    }
                    decoded += QChar(unit);
                    break;
                }
                default:
                    m_p = q - 1;
                    return fail("an unknown escape");
                }
            }
        }
        if (text)
            *text = std::move(decoded);
        return true;
    }

    // One character of UTF-8 at q (advanced past it): the shortest form only, no surrogates.
    static bool utf8(const char *&q, const char *to, QString &out)
    {
        // Lead bytes C0, C1 and F5 to FF are refused outright; least is the smallest value each
        // length may carry, to refuse overlong forms.
        const uchar c = uchar(*q);
        int more = 0;
        char32_t code = 0;
        char32_t least = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1, code = c & 0x1F, least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, code = c & 0x0F, least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The lead byte and all its continuation bytes must fit before the closing quote.
        if (to - q <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            const uchar next = uchar(q[i]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Example: E2 82 AC builds 0x2, then 0x82, then 0x20AC, at least 0x800, appended as
            // one unit; E0 80 80 builds 0, below 0x800, and is refused.
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        q += more + 1;
        // Values past the basic plane are stored as a surrogate pair.
        if (code >= 0x10000) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(char16_t(code));
        }
        return true;
    }

    // m_p is the one cursor every method advances; offset is measured from m_begin.
    const char *m_begin;
    const char *m_p;
    const char *m_end;
    QString m_error;
};

} // namespace

// offset is set only on failure, as the byte index where the reader stopped.
OperatorJson readOperatorJson(const QByteArray &data)
{
    JsonReader json(data);
    OperatorJson result;
    result.root = json.root();
    if (!result.root) {
        result.error = json.error();
        result.offset = json.offset();
    }
    return result;
}

// Either case is accepted: 'C' and 'c' both give 12.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace store
