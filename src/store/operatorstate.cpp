#include "store/operatorstate.h"

#include "platform/atomicfile.h"
#include "platform/fileguard.h"
#include "store/elementrecord.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

constexpr qint64 kEpochJulianDay = 2440588; // 1970-01-01

char16_t unitAt(QStringView text, qsizetype i)
{
    return text[i].unicode();
}

char16_t unitAt(QByteArrayView text, qsizetype i)
{
    return char16_t(uchar(text[i]));
}

// "2026-12-13T14:00:00.000Z", the writer's own form, read directly from the file's bytes: Qt's
// general reader took most of the time of a file of 10,000 marks.
template <typename View>
std::optional<QDateTime> writtenTime(View text)
{
    static constexpr char kForm[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != qsizetype(sizeof kForm - 1))
        return std::nullopt;
    int digits[17];
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = unitAt(text, i);
        if (kForm[i] == 'd') {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            digits[n++] = c - u'0';
        } else if (c != char16_t(kForm[i])) {
            return std::nullopt;
        }
    }
    const auto number = [&digits](int from, int count) {
        int v = 0;
        for (int i = 0; i < count; ++i)
            v = v * 10 + digits[from + i];
        return v;
    };
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    const QTime time(number(8, 2), number(10, 2), number(12, 2), number(14, 3));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // From the count of milliseconds: building it from a date and a time in UTC costs more.
    return QDateTime::fromMSecsSinceEpoch((date.toJulianDay() - kEpochJulianDay) * 86400000LL + time.msecsSinceStartOfDay(),
                                          Qt::UTC);
}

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
struct Root
{
    bool isObject = false;
    JsonText format;
    std::optional<double> version;
    ListKind acks = ListKind::Absent;
    ListKind windows = ListKind::Absent;
    QList<Entry> entries; // both lists, in file order
};

// A reader of JSON (RFC 8259) for this file alone: it checks the whole text as strictly as a
// general reader does, but keeps only the fields above, so a fleet's file does not go through a
// general document of thousands of objects and strings first. A key given twice counts by its last
// value, as with a general reader.
// Bytes a string's scan stops at: the closing quote, an escape, a control character, and bytes
// of UTF-8 beyond ASCII.
constexpr auto kSpecialInString = [] {
    std::array<bool, 256> special{};
    for (int c = 0; c < 256; ++c)
        special[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return special;
}();

class JsonReader
{
public:
    static constexpr int kMaxDepth = 1024;

    explicit JsonReader(const QByteArray &data)
        : m_begin(data.constData())
        , m_p(m_begin)
        , m_end(m_begin + data.size())
    {
    }

    std::optional<Root> root()
    {
        Root root;
        if (m_end - m_p >= 3 && uchar(m_p[0]) == 0xEF && uchar(m_p[1]) == 0xBB && uchar(m_p[2]) == 0xBF)
            m_p += 3;
        skipSpace();
        if (m_p == m_end) {
            fail("an empty document");
            return std::nullopt;
        }
        const bool ok = *m_p == '{' ? rootObject(root) : skipValue(1);
        if (!ok)
            return std::nullopt;
        skipSpace();
        if (m_p != m_end) {
            fail("text after the document");
            return std::nullopt;
        }
        return root;
    }

    QString error() const { return m_error; }
    qsizetype offset() const { return m_p - m_begin; }

private:
    bool fail(const char *why)
    {
        if (m_error.isEmpty())
            m_error = QLatin1String(why);
        return false;
    }

    void skipSpace()
    {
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

    bool rootObject(Root &root)
    {
        root.isObject = true;
        return object(1, [&](QByteArrayView key, int depth) {
            if (key == "format")
                return text(&root.format, depth);
            if (key == "version") {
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
            if (m_p == m_end || *m_p != '[') {
                kind = ListKind::NotList;
                return skipValue(depth + 1);
            }
            kind = ListKind::List;
            return array(depth + 1, [&](int elementDepth) {
                Entry entry;
                entry.maintenance = !acks;
                if (m_p == m_end || *m_p != '{') {
                    root.entries.append(entry);
                    return skipValue(elementDepth);
                }
                entry.isObject = true;
                const bool ok = object(elementDepth, [&](QByteArrayView field, int fieldDepth) {
                    JsonText *into = field == "mac"     ? &entry.mac
                                     : field == "user"  ? &entry.user
                                     : field == "note"  ? &entry.note
                                     : field == "time"  ? &entry.time
                                     : field == "start" ? &entry.start
                                     : field == "until" ? &entry.until
                                                        : nullptr;
                    return into ? text(into, fieldDepth) : skipValue(fieldDepth + 1);
                });
                root.entries.append(std::move(entry));
                return ok;
            });
        });
    }

    // A field's value: its text when a string, else only its kind.
    bool text(JsonText *out, int depth)
    {
        out->text.clear();
        out->plain = {};
        if (m_p < m_end && *m_p == '"') {
            out->kind = JsonText::String;
            return string(&out->text, &out->plain);
        }
        out->kind = m_p < m_end && *m_p == 'n' ? JsonText::Null : JsonText::Other;
        return skipValue(depth + 1);
    }

    bool skipValue(int depth)
    {
        if (m_p == m_end)
            return fail("a value is missing");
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
        if (m_end - m_p < n || memcmp(m_p, word, size_t(n)) != 0)
            return fail("an unknown word");
        m_p += n;
        return true;
    }

    bool number(double *value)
    {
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
        if (to - q <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            const uchar next = uchar(q[i]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        q += more + 1;
        if (code >= 0x10000) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(char16_t(code));
        }
        return true;
    }

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    QString m_error;
};

// Only a time with its zone: one without would be read as local.
std::optional<QDateTime> timeFrom(const JsonText &value)
{
    if (value.kind != JsonText::String)
        return std::nullopt;
    const auto written = value.plain.isNull() ? writtenTime(QStringView(value.text)) : writtenTime(value.plain);
    if (written) {
        if (written->date().year() < 1970)
            return std::nullopt;
        return written;
    }
    static const QRegularExpression zoned(QStringLiteral("^\\d{4}-.*(Z|[+-]\\d{2}:\\d{2})$"));
    const QString text = value.toString();
    if (text.size() > 40 || !zoned.match(text).hasMatch())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Years the writer gives back in the same form.
    if (!time.isValid() || time.toUTC().date().year() < 1970 || time.toUTC().date().year() > 9999)
        return std::nullopt;
    return time.toUTC();
}

struct Common
{
    QString mac;
    QString user;
    QString note;
};

// The fields every entry has; the reason when one is wrong.
std::optional<Common> commonFrom(const Entry &entry, QString *why)
{
    const QString mac = entry.mac.toString();
    if (entry.mac.kind != JsonText::String || !isColonMac(mac)) {
        *why = QStringLiteral("an entry without a MAC such as 2E:8B:F2:00:00:01");
        return std::nullopt;
    }
    const auto text = [](const JsonText &t) { return t.kind == JsonText::Absent || t.kind == JsonText::String; };
    if (!text(entry.user) || !text(entry.note)) {
        *why = QStringLiteral("%1: user and note must be text").arg(mac);
        return std::nullopt;
    }
    const QString note = entry.note.toString();
    if (note.size() > kMaxNoteLength) {
        *why = QStringLiteral("%1: a note longer than %2 characters").arg(mac).arg(kMaxNoteLength);
        return std::nullopt;
    }
    const bool upper = std::none_of(mac.cbegin(), mac.cend(), [](QChar c) { return c >= u'a' && c <= u'f'; });
    return Common{upper ? mac : mac.toUpper(), entry.user.toString(), note};
}

template <typename Entry>
qsizetype indexOfMac(const QList<Entry> &list, const QString &mac)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].mac.compare(mac, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

template <typename Entry>
void putEntry(QList<Entry> &list, const Entry &entry)
{
    if (const qsizetype i = indexOfMac(list, entry.mac); i >= 0)
        list[i] = entry;
    else
        list.append(entry);
}

QString errnoText(int error)
{
    return platform::systemReason(error);
}

} // namespace

const Acknowledgement *OperatorState::acknowledgement(const QString &mac) const
{
    const qsizetype i = indexOfMac(acknowledgements, mac);
    return i < 0 ? nullptr : &acknowledgements[i];
}

const Maintenance *OperatorState::maintenanceAt(const QString &mac, const QDateTime &now) const
{
    const qsizetype i = indexOfMac(maintenance, mac);
    return i < 0 || !maintenance[i].activeAt(now) ? nullptr : &maintenance[i];
}

void OperatorState::acknowledge(const Acknowledgement &ack)
{
    putEntry(acknowledgements, ack);
}

void OperatorState::setMaintenance(const Maintenance &window)
{
    putEntry(maintenance, window);
}

bool OperatorState::unacknowledge(const QString &mac)
{
    const qsizetype i = indexOfMac(acknowledgements, mac);
    if (i >= 0)
        acknowledgements.removeAt(i);
    return i >= 0;
}

bool OperatorState::clearMaintenance(const QString &mac)
{
    const qsizetype i = indexOfMac(maintenance, mac);
    if (i >= 0)
        maintenance.removeAt(i);
    return i >= 0;
}

bool OperatorState::dropEnded(const QDateTime &now)
{
    return maintenance.removeIf([&](const Maintenance &m) { return !m.activeAt(now); }) > 0;
}

OperatorStateParse parseOperatorState(const QByteArray &data)
{
    OperatorStateParse result;
    const auto fail = [&](const QString &why) {
        result.error = why;
        return result;
    };
    if (data.size() > kMaxOperatorStateBytes)
        return fail(QStringLiteral("larger than %1 MB").arg(kMaxOperatorStateBytes >> 20));
    JsonReader json(data);
    const std::optional<Root> root = json.root();
    if (!root)
        return fail(QStringLiteral("not JSON (%1 at byte %2)").arg(json.error()).arg(json.offset()));
    if (!root->isObject || root->format.kind != JsonText::String || root->format.toString() != QLatin1String(kOperatorStateFormat))
        return fail(QStringLiteral("not an operator state file (no \"format\": \"%1\")").arg(QLatin1String(kOperatorStateFormat)));
    if (!root->version || *root->version != kOperatorStateVersion)
        return fail(QStringLiteral("version %1 is not one this program reads (%2)")
                        .arg(root->version ? QString::number(*root->version) : QStringLiteral("not a number"))
                        .arg(kOperatorStateVersion));
    for (const char *key : {"acknowledgements", "maintenance"}) {
        const bool isAcks = key[0] == 'a';
        if ((isAcks ? root->acks : root->windows) == ListKind::NotList)
            return fail(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
    }

    OperatorState state;
    QString why;
    // By the MAC's 48 bits: a fleet's file has thousands.
    const auto macKey = [](const QString &mac) {
        quint64 key = 0;
        for (const QChar c : mac) {
            if (c != QLatin1Char(':'))
                key = key << 4 | quint64(hexDigit(char(c.unicode())));
        }
        return key;
    };
    QSet<quint64> seen;
    QString lastUser; // one user's marks share one text
    const auto sharedUser = [&lastUser](const QString &user) {
        if (user != lastUser)
            lastUser = user;
        return lastUser;
    };
    // Acknowledgements first, then windows: the reasons name the first fault in that order.
    for (const bool windows : {false, true}) {
        seen.clear();
        seen.reserve(root->entries.size());
        const QString list = windows ? QStringLiteral("maintenance: ") : QStringLiteral("acknowledgements: ");
        for (const Entry &entry : root->entries) {
            if (entry.maintenance != windows)
                continue;
            const auto common = entry.isObject ? commonFrom(entry, &why) : std::nullopt;
            if (!common)
                return fail(list + (entry.isObject ? why : QStringLiteral("an entry is not an object")));
            const quint64 key = macKey(common->mac);
            if (!windows) {
                const auto time = timeFrom(entry.time);
                if (!time)
                    return fail(list + QStringLiteral("%1 has no valid time").arg(common->mac));
                if (seen.contains(key))
                    return fail(list + QStringLiteral("%1 is listed twice").arg(common->mac));
                seen.insert(key);
                state.acknowledgements.append({common->mac, sharedUser(common->user), *time, common->note});
                continue;
            }
            const auto start = timeFrom(entry.start);
            const auto until = timeFrom(entry.until);
            if (!start || (entry.until.kind != JsonText::Absent && entry.until.kind != JsonText::Null && !until))
                return fail(list + QStringLiteral("%1 has no valid start or end time").arg(common->mac));
            if (seen.contains(key))
                return fail(list + QStringLiteral("%1 is listed twice").arg(common->mac));
            seen.insert(key);
            state.maintenance.append({common->mac, sharedUser(common->user), *start, until, common->note});
        }
    }
    result.state = state;
    return result;
}

QByteArray serializeOperatorState(const OperatorState &state)
{
    QJsonArray acks;
    for (const Acknowledgement &a : state.acknowledgements) {
        acks.append(QJsonObject{{QStringLiteral("mac"), a.mac},
                                {QStringLiteral("user"), a.user},
                                {QStringLiteral("time"), timeText(a.time)},
                                {QStringLiteral("note"), a.note}});
    }
    QJsonArray windows;
    for (const Maintenance &m : state.maintenance) {
        QJsonObject o{{QStringLiteral("mac"), m.mac},
                      {QStringLiteral("user"), m.user},
                      {QStringLiteral("start"), timeText(m.start)},
                      {QStringLiteral("note"), m.note}};
        o.insert(QStringLiteral("until"), m.until ? QJsonValue(timeText(*m.until)) : QJsonValue(QJsonValue::Null));
        windows.append(o);
    }
    const QJsonObject root{{QStringLiteral("format"), QLatin1String(kOperatorStateFormat)},
                           {QStringLiteral("version"), kOperatorStateVersion},
                           {QStringLiteral("acknowledgements"), acks},
                           {QStringLiteral("maintenance"), windows}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString operatorStatePath(const QString &databasePath)
{
    const QFileInfo info(databasePath);
    const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(base + QStringLiteral("-operator.json"));
}

OperatorStateRead readOperatorState(const QString &path)
{
    OperatorStateRead result;
    const auto fail = [&](const QString &why) {
        result.error = QStringLiteral("%1: %2").arg(path, why);
        return result;
    };
    const platform::GuardedPath target = platform::followLinksSafely(path);
    if (!target.refusal.isEmpty())
        return fail(target.refusal);
    const int fd = ::open(target.path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return result; // nothing acknowledged, nothing in maintenance
        return fail(errnoText(errno));
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(errnoText(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    // Another user's file could tell us anything about our elements, and we could not rewrite it.
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        return fail(QStringLiteral("owned by %1, not by %2").arg(platform::userName(st.st_uid), platform::userName(::geteuid())));
    }
    if (st.st_size > kMaxOperatorStateBytes) {
        ::close(fd);
        return fail(QStringLiteral("larger than %1 MB").arg(kMaxOperatorStateBytes >> 20));
    }
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return fail(errnoText(error));
        }
        if (n == 0)
            break;
        data.append(buffer, n);
        if (data.size() > kMaxOperatorStateBytes) {
            ::close(fd);
            return fail(QStringLiteral("larger than %1 MB").arg(kMaxOperatorStateBytes >> 20));
        }
    }
    ::close(fd);
    OperatorStateParse parsed = parseOperatorState(data);
    if (!parsed.state)
        return fail(QStringLiteral("damaged: ") + parsed.error);
    result.state = *parsed.state;
    return result;
}

StoreResult editOperatorState(const QString &path, const std::function<bool(OperatorState &)> &edit)
{
    OperatorStateRead read = readOperatorState(path);
    // Never replace what could not be read: it may hold the operator's only record of a window.
    if (!read.ok())
        return StoreResult::failure(QStringLiteral("Cannot read %1; it is left as it is").arg(read.error));
    if (!edit(read.state))
        return {};
    const platform::GuardedPath target = platform::followLinksSafely(path);
    platform::FileVersion written;
    QString reason = target.refusal.isEmpty()
                         ? platform::replaceAtomically(target.path, serializeOperatorState(read.state), written)
                         : target.refusal;
    // The operator's notes are theirs alone, whatever mode an older copy had.
    if (reason.isEmpty() && ::chmod(target.path.constData(), 0600) != 0)
        reason = errnoText(errno);
    if (!reason.isEmpty())
        return StoreResult::failure(QStringLiteral("Cannot save %1: %2").arg(path, reason));
    return {};
}

QString displayNote(const QString &note)
{
    QString out;
    out.reserve(note.size());
    for (const QChar ch : note) {
        if (ch == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (ch == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (ch == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (ch == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (ch.category() == QChar::Other_Control || ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator
                 || ch.category() == QChar::Other_Format)
            out += QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    return out;
}

} // namespace store
