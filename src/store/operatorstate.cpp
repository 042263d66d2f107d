/*
 * Keeps the operator's acknowledgements and maintenance windows for elements, keyed by MAC, in a
 * JSON file beside the element database. readOperatorState opens the file with checks on type,
 * owner and size, then hands the bytes to parseOperatorState, which validates every entry and
 * builds an OperatorState. editOperatorState reads, applies a caller's change, serializes and
 * replaces the file atomically. Times are written in one fixed UTC form so that the parser can
 * read them without Qt's general date reader.
 */
#include "store/operatorstate.h"

#include "platform/atomicfile.h"
#include "platform/fileguard.h"
#include "store/elementrecord.h"
#include "store/operatorstatejson.h"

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

// Converts to UTC first, which gives the fixed form with milliseconds and a trailing "Z" that
// writtenTime expects.
QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Subtracting this from a date's Julian day gives whole days since the epoch; for 1970-01-02 that
// is 2440589 - 2440588 = 1 day, or 86400000 ms.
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
    // Each 'd' stands for one decimal digit and every other character must match exactly; there
    // are 17 digits in all, so the length check keeps digits[] from overflowing.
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
    // A digit-valid but impossible date such as month 13 or day 31 of April is rejected here by
    // QDate/QTime validity.
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    const QTime time(number(8, 2), number(10, 2), number(12, 2), number(14, 3));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // From the count of milliseconds: building it from a date and a time in UTC costs more.
    return QDateTime::fromMSecsSinceEpoch((date.toJulianDay() - kEpochJulianDay) * 86400000LL + time.msecsSinceStartOfDay(),
                                          Qt::UTC);
}

// Only a time with its zone: one without would be read as local.
std::optional<QDateTime> timeFrom(const JsonText &value)
{
    if (value.kind != JsonText::String)
        return std::nullopt;
    // Uses whichever form the JSON text carries: the decoded string when plain is null, otherwise
    // the plain view.
    const auto written = value.plain.isNull() ? writtenTime(QStringView(value.text)) : writtenTime(value.plain);
    if (written) {
        // The fast path also refuses years before 1970, which keeps the fast and general readers
        // in agreement.
        if (written->date().year() < 1970)
            return std::nullopt;
        return written;
    }
    // The general fallback accepts only a four-digit year at the start and an explicit zone ("Z"
    // or "+hh:mm"); the 40-character cap bounds what the regex and Qt's reader see.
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
    // A MAC must be a JSON string of exactly six colon-separated hex pairs; user and note may be
    // absent, which reads as empty text.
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
    // The MAC is kept upper case; toUpper runs only when a lower-case hex letter is present.
    const bool upper = std::none_of(mac.cbegin(), mac.cend(), [](QChar c) { return c >= u'a' && c <= u'f'; });
    return Common{upper ? mac : mac.toUpper(), entry.user.toString(), note};
}

// Linear search matching MACs without regard to case; -1 when no entry has that MAC.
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
    // An existing entry for the same MAC is replaced in place, so list order stays stable and each
    // MAC appears at most once.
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
    // A window that exists but is not active at `now` is reported as absent, the same as no
    // window.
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
    // True when at least one window had ended and was removed.
    return maintenance.removeIf([&](const Maintenance &m) { return !m.activeAt(now); }) > 0;
}

OperatorStateParse parseOperatorState(const QByteArray &data)
{
    OperatorStateParse result;
    const auto fail = [&](const QString &why) {
        result.error = why;
        return result;
    };
    // The size cap is checked before any parsing, so an oversized buffer is refused without being
    // read as JSON.
    if (data.size() > kMaxOperatorStateBytes)
        return fail(QStringLiteral("larger than %1 MB").arg(kMaxOperatorStateBytes >> 20));
    const OperatorJson json = readOperatorJson(data);
    const std::optional<OperatorJsonRoot> &root = json.root;
    if (!root)
        return fail(QStringLiteral("not JSON (%1 at byte %2)").arg(json.error).arg(json.offset));
    // The root must be an object whose "format" is the exact string; a non-string format is
    // refused the same way.
    if (!root->isObject || root->format.kind != JsonText::String || root->format.toString() != QLatin1String(kOperatorStateFormat))
        return fail(QStringLiteral("not an operator state file (no \"format\": \"%1\")").arg(QLatin1String(kOperatorStateFormat)));
    if (!root->version || *root->version != kOperatorStateVersion)
        return fail(QStringLiteral("version %1 is not one this program reads (%2)")
                        .arg(root->version ? QString::number(*root->version) : QStringLiteral("not a number"))
                        .arg(kOperatorStateVersion));
    for (const char *key : {"acknowledgements", "maintenance"}) {
        // The first letter tells the two keys apart: 'a' for acknowledgements, otherwise
        // maintenance.
        const bool isAcks = key[0] == 'a';
        if ((isAcks ? root->acks : root->windows) == ListKind::NotList)
            return fail(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
    }

    OperatorState state;
    QString why;
    // By the MAC's 48 bits: a fleet's file has thousands.
    const auto macKey = [](const QString &mac) {
        // Folds the twelve hex digits into one integer, four bits each, skipping colons;
        // "2E:8B:F2:00:00:01" becomes 0x2E8BF2000001. The MAC was already checked by commonFrom,
        // so every other character is a hex digit.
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
        // The seen set is cleared per pass, so one MAC may hold both an acknowledgement and a
        // window, but not two of either.
        seen.clear();
        seen.reserve(root->entries.size());
        const QString list = windows ? QStringLiteral("maintenance: ") : QStringLiteral("acknowledgements: ");
        for (const Entry &entry : root->entries) {
            if (entry.maintenance != windows)
                continue;
            // A non-object entry is not passed to commonFrom, and gets its own reason.
            const auto common = entry.isObject ? commonFrom(entry, &why) : std::nullopt;
            if (!common)
                return fail(list + (entry.isObject ? why : QStringLiteral("an entry is not an object")));
            const quint64 key = macKey(common->mac);
            if (!windows) {
                const auto time = timeFrom(entry.time);
                if (!time)
                    return fail(list + QStringLiteral("%1 has no valid time").arg(common->mac));
                // Duplicates are detected only after the time is validated, so a bad time is
                // reported before a repeat of the same MAC.
                if (seen.contains(key))
                    return fail(list + QStringLiteral("%1 is listed twice").arg(common->mac));
                seen.insert(key);
                state.acknowledgements.append({common->mac, sharedUser(common->user), *time, common->note});
                continue;
            }
            const auto start = timeFrom(entry.start);
            const auto until = timeFrom(entry.until);
            // An absent or null "until" means an open-ended window; any other value must be a
            // valid zoned time or the whole file is refused.
            if (!start || (entry.until.kind != JsonText::Absent && entry.until.kind != JsonText::Null && !until))
                return fail(list + QStringLiteral("%1 has no valid start or end time").arg(common->mac));
            if (seen.contains(key))
                return fail(list + QStringLiteral("%1 is listed twice").arg(common->mac));
            seen.insert(key);
            state.maintenance.append({common->mac, sharedUser(common->user), *start, until, common->note});
        }
    }
    // The state is set only after every entry passed; any failure returns early with an error and
    // no state.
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
        // An open-ended window is written as an explicit null, which the parser reads back as no
        // end.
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
    // "/data/nms.ini" gives "/data/nms-operator.json"; a name with an empty complete base, such as
    // ".ini", keeps the whole name and gives ".ini-operator.json".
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
    // Links are resolved by followLinksSafely and any refusal is reported as the read's error.
    const platform::GuardedPath target = platform::followLinksSafely(path);
    if (!target.refusal.isEmpty())
        return fail(target.refusal);
    // O_NOFOLLOW refuses a final symlink, and O_NONBLOCK keeps a read-only open of a FIFO from
    // waiting for a writer; the S_ISREG check below then refuses it.
    const int fd = ::open(target.path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        // A missing file is not an error: the result carries an empty state.
        if (errno == ENOENT)
            return result; // nothing acknowledged, nothing in maintenance
        return fail(errnoText(errno));
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        // errno is saved before close, which may overwrite it.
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
    // The size is checked from fstat before reading and again while reading, since the file may
    // grow after the stat.
    if (st.st_size > kMaxOperatorStateBytes) {
        ::close(fd);
        return fail(QStringLiteral("larger than %1 MB").arg(kMaxOperatorStateBytes >> 20));
    }
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than treated as failure.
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
    // Bytes are parsed only after the descriptor is closed; a parse failure is prefixed with
    // "damaged: ".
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
    // An edit that returns false means nothing changed: no write happens and the call succeeds.
    if (!edit(read.state))
        return {};
    const platform::GuardedPath target = platform::followLinksSafely(path);
    platform::FileVersion written;
    // The serialized state replaces the whole file at once through replaceAtomically, which
    // returns an empty reason on success.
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

// Makes a note printable on one line: backslash is doubled first so that the escapes stay
// unambiguous, newline, tab and CR get their usual escapes, and other control, format and
// line/paragraph separator characters become "\x" with at least two lowercase hex digits, so
// U+0007 shows as "\x07" and U+200B as "\x200b".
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
