/*
 * Converts Event to and from one JSON object, renders it as one pane line, sorts kinds into filter
 * groups, and folds first judgements into a summary. EventLog::append keeps each event in memory
 * and emits it first, then hands the JSON line to write(). write() recreates any missing folders
 * and appends a whole line with rotation. Failed writes are counted, and the next write that works
 * is preceded by a line telling how many events were lost and why.
 */
#include "fleet/eventlog.h"

#include "fleet/trapfeed.h"
#include "platform/lineappend.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace fleet {

namespace {

constexpr char kFolderName[] = "tramelon-nms";
constexpr char kFileName[] = "events.jsonl";

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Creates the missing folders of `folder`, each readable by the user only.
QString makeFolder(const QString &folder)
{
    const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    QString at = absolute;
    // Walks up from the target to the first folder that exists, collecting the missing ones
    // outermost first. For /a/b/c with only /a present, this gives [/a/b, /a/b/c]. The parent ==
    // at test stops at the root, whose parent is itself.
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &dir : missing) {
        // mkdir is called directly so that each new folder gets mode 0700. EEXIST is not an error,
        // because a folder that exists by then is all that is needed.
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("cannot create the folder %1: %2").arg(dir, errnoText(errno));
    }
    return {};
}

} // namespace

QJsonObject Event::toJson() const
{
    QJsonObject o;
    // Written as UTC with milliseconds, the same format fromJson reads back.
    o.insert(QStringLiteral("time"), time.toUTC().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("kind"), kind);
    o.insert(QStringLiteral("element"), element);
    o.insert(QStringLiteral("mac"), mac);
    // Empty optional fields are left out. fromJson reads absent keys back as empty strings, so a
    // round trip keeps them empty.
    if (!from.isEmpty())
        o.insert(QStringLiteral("from"), from);
    if (!to.isEmpty())
        o.insert(QStringLiteral("to"), to);
    if (!text.isEmpty())
        o.insert(QStringLiteral("text"), text);
    if (!detail.isEmpty())
        o.insert(QStringLiteral("detail"), detail);
    return o;
}

std::optional<Event> Event::fromJson(const QJsonObject &object)
{
    Event e;
    e.time = QDateTime::fromString(object.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    e.kind = object.value(QStringLiteral("kind")).toString();
    // Only time and kind are required; a line without either is dropped by the reader.
    if (!e.time.isValid() || e.kind.isEmpty())
        return std::nullopt;
    // Normalised to UTC whatever offset the text carried, matching Event::time.
    e.time = e.time.toUTC();
    e.element = object.value(QStringLiteral("element")).toString();
    e.mac = object.value(QStringLiteral("mac")).toString();
    e.from = object.value(QStringLiteral("from")).toString();
    e.to = object.value(QStringLiteral("to")).toString();
    e.text = object.value(QStringLiteral("text")).toString();
    e.detail = object.value(QStringLiteral("detail")).toString();
    return e;
}

QString Event::displayText() const
{
    // One line whatever the values hold: a line break from a device or a file would break the pane.
    const auto flat = [](QString s) {
        for (QChar &ch : s) {
            // Tab, CR and LF fall in Other_Control, but the Unicode line and paragraph separators
            // have their own categories, so they are named separately.
            if (ch.category() == QChar::Other_Control || ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator)
                ch = QLatin1Char(' ');
        }
        return s;
    };
    QString line = time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ')
                   + flat(element);
    if (!mac.isEmpty())
        line += QStringLiteral(" [") + flat(mac) + QLatin1Char(']');
    // A state change shows "from -> to"; any other kind shows its kind name instead.
    if (kind == QLatin1String(kKindState))
        line += QLatin1Char(' ') + flat(from) + QStringLiteral(" -> ") + flat(to);
    else
        line += QLatin1Char(' ') + flat(kind);
    if (!text.isEmpty())
        line += QStringLiteral(": ") + flat(text);
    return line;
}

EventGroup eventGroup(const QString &kind)
{
    // The summary counts first state judgements, so it filters with the state changes.
    if (kind == QLatin1String(Event::kKindState) || kind == QLatin1String(Event::kKindSummary))
        return EventGroup::State;
    if (kind == QLatin1String(kEventKindTrap))
        return EventGroup::Trap;
    if (kind == QLatin1String(Event::kKindLog) || kind == QLatin1String(Event::kKindDatabase)
        || kind == QLatin1String(kEventKindTrapReceiver))
        return EventGroup::Station;
    // Any kind not listed here, a new one included, falls into Operator.
    return EventGroup::Operator;
}

bool FirstJudgements::fold(const Event &event)
{
    // Only a state change out of UNKNOWN that carries a MAC is counted, and each MAC only once per
    // run. A later UNKNOWN -> OK of the same element is therefore shown as an ordinary line.
    if (event.kind != QLatin1String(Event::kKindState) || event.from != QLatin1String("UNKNOWN") || event.mac.isEmpty()
        || m_judged.contains(event.mac))
        return false;
    m_judged.insert(event.mac);
    const bool ok = event.to == QLatin1String("OK");
    // Only an OK judgement returns true, so only those lines are left to the summary; problem
    // judgements are counted and still shown.
    ++(ok ? m_ok : m_problems);
    return ok;
}

std::optional<Event> FirstJudgements::takeSummary(const QDateTime &time)
{
    if (m_ok + m_problems == 0)
        return std::nullopt;
    Event e;
    e.time = time;
    e.kind = QString::fromLatin1(Event::kKindSummary);
    e.element = QStringLiteral("Station");
    e.text = summaryText(m_ok, m_problems);
    // The counts restart so the next summary covers only later judgements. m_judged is kept, so no
    // element is folded twice.
    m_ok = m_problems = 0;
    return e;
}

QString FirstJudgements::summaryText(int ok, int problems)
{
    // Grouped the same on every system: the line also goes to the log file.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const int all = ok + problems;
    QStringList parts;
    // With both counts 0 the text still says "0 OK". (1, 0) gives "1 element judged: 1 OK"; (0, 3)
    // gives "3 elements judged: 3 with problems".
    if (ok > 0 || problems == 0)
        parts.append(english.toString(ok) + QStringLiteral(" OK"));
    if (problems > 0)
        parts.append(english.toString(problems) + QStringLiteral(" with problems"));
    return QStringLiteral("%1 %2 judged: %3")
        .arg(english.toString(all), all == 1 ? QStringLiteral("element") : QStringLiteral("elements"),
             parts.join(QStringLiteral(", ")));
}

EventLog::EventLog(const QString &path, QObject *parent)
    : QObject(parent)
    , m_path(path.isEmpty() ? defaultPath() : path)
{
}

QString EventLog::defaultPath()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG base directories must be absolute; anything else is ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QLatin1Char('/') + QLatin1String(kFolderName) + QLatin1Char('/') + QLatin1String(kFileName);
}

void EventLog::remember(const Event &event)
{
    m_recent.push_back(event);
    // The memory holds at most kRecentLimit events; the oldest go first.
    while (m_recent.size() > std::size_t(kRecentLimit))
        m_recent.pop_front();
    // Emitted before any write, so the pane shows the event even when the file cannot take it.
    emit appended(event);
}

void EventLog::append(const Event &event)
{
    const auto lineOf = [](const Event &e) {
        return QJsonDocument(e.toJson()).toJson(QJsonDocument::Compact) + '\n';
    };
    QString error;
    // What was lost is said before anything new, so a reader of the file sees the gap where it is.
    if (m_unwritten > 0) {
        // The lost-events line carries its own time and the first failure's reason. It is only
        // remembered and shown once it is in the file, so a failed attempt leaves no trace in the
        // pane.
        Event lost;
        lost.time = QDateTime::currentDateTimeUtc();
        lost.kind = QString::fromLatin1(Event::kKindLog);
        lost.element = QStringLiteral("Station");
        lost.text = QStringLiteral("%1 %2 could not be written to %3 (%4)")
                        .arg(m_unwritten)
                        .arg(m_unwritten == 1 ? QStringLiteral("event") : QStringLiteral("events"), m_path, m_firstLoss);
        // If this line fails, `error` stays set, so the new event is not tried and is counted as
        // one more loss.
        error = write(lineOf(lost));
        if (error.isEmpty()) {
            m_unwritten = 0;
            m_firstLoss.clear();
            remember(lost);
            emit unwrittenChanged(0);
        }
    }
    // Remembered after the lost-events line, so the pane keeps the same order as the file.
    remember(event);
    if (error.isEmpty())
        error = write(lineOf(event));
    m_lastError = error;
    if (error.isEmpty()) {
        m_failureReported = false;
        return;
    }
    // Only the first loss keeps its reason, taken after the last ": ". For "... could not be
    // written: Permission denied" that is "Permission denied".
    if (m_unwritten++ == 0)
        m_firstLoss = error.section(QStringLiteral(": "), -1);
    emit unwrittenChanged(m_unwritten);
    // writeFailed fires once per run of failures; a successful write clears the flag above.
    if (!m_failureReported) {
        m_failureReported = true;
        emit writeFailed(error);
    }
}

QString EventLog::write(const QByteArray &line)
{
    // The folder is checked on every write, so a folder removed while running is created again.
    if (const QString e = makeFolder(QFileInfo(m_path).path()); !e.isEmpty())
        return QStringLiteral("The event log %1 could not be written: %2").arg(m_path, e);
    // One old file kept: the log never takes more than twice the limit.
    if (const auto failed = platform::appendWholeLine({m_path, kRotateBytes, 1, false}, line))
        return QStringLiteral("The event log %1 could not be written: %2").arg(m_path, failed->text());
    return {};
}

} // namespace fleet
