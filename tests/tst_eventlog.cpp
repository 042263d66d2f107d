// The event log: where it lives, its file's mode, one JSON object per line whatever the values
// hold, rotation at 10 MB keeping one old file, a failed write reported once, and only whole lines
// in the file when a write fails part-way (faults put in through the platform's file calls).
#include "fleet/eventlog.h"
#include "platform/filecalls.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace fleet;

namespace {

// Builds a state-change event with a fixed UTC time that carries milliseconds, so the written time
// text can be compared exactly (it ends in T22:31:05.250Z). The MAC and the OK to AUDIO LOST
// change are fixed too; tests vary only the element name and the reason.
Event stateEvent(const QString &name, const QString &reason = QStringLiteral("OK audio frames stayed at 12"))
{
    Event e;
    e.time = QDateTime(QDate(2026, 12, 12), QTime(22, 31, 5, 250), Qt::UTC);
    e.kind = QString::fromLatin1(Event::kKindState);
    e.element = name;
    e.mac = QStringLiteral("2E:8B:F2:00:46:01");
    e.from = QStringLiteral("OK");
    e.to = QStringLiteral("AUDIO LOST");
    e.text = reason;
    return e;
}

// Reads the permission bits with lstat, so for a symbolic link the link itself is examined, not
// its target. Masking with 07777 drops the file-type bits, so a regular file of mode 0100600 gives
// 0600. A path that cannot be examined gives 0, which matches no expected mode.
mode_t modeOf(const QString &path)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Splits the file at line feeds and drops the one empty piece after a final line feed, so content
// "a\nb\n" gives two lines. A last line without a line feed is kept as a line, and an unreadable
// file gives an empty list.
QList<QByteArray> linesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// The slots are declared here and defined below; QtTest pairs each slot with the *_data slot of
// the same name and runs it once per row.
class TestEventLog : public QObject
{
    Q_OBJECT

private slots:
    void defaultPath_data();
    void defaultPath();
    void createdPrivate();
    void linesRoundTrip_data();
    void linesRoundTrip();
    void rotation();
    void failedWriteReportedOnce_data();
    void failedWriteReportedOnce();
    void wholeLinesOnly_data();
    void wholeLinesOnly();
    void keepsTheNewestThousand();
    void otherKindsOfEvent();
    void firstJudgementsInOneLine_data();
    void firstJudgementsInOneLine();
    void firstJudgementsSummaryText_data();
    void firstJudgementsSummaryText();
};

// An absolute XDG_STATE_HOME is used as the base. When it is unset or relative, the base falls
// back to .local/state under the home folder, and the program's own folder and events.jsonl follow
// in every case.
void TestEventLog::defaultPath_data()
{
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QString>("expected");

    QTest::newRow("XDG_STATE_HOME") << QByteArray("/srv/state") << "/srv/state/tramelon-nms/events.jsonl";
    QTest::newRow("unset") << QByteArray() << QDir::homePath() + "/.local/state/tramelon-nms/events.jsonl";
    QTest::newRow("relative is ignored") << QByteArray("state") << QDir::homePath() + "/.local/state/tramelon-nms/events.jsonl";
}

// The environment is put back before any QCOMPARE, since a failed comparison returns from the slot
// and would leave XDG_STATE_HOME changed for later tests. Both the static defaultPath and a
// default-constructed EventLog are read while the row's value is set, so the constructor must
// follow the same rule. An empty saved value is restored as unset.
void TestEventLog::defaultPath()
{
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, expected);
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    if (stateHome.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome);
    const QString path = EventLog::defaultPath();
    EventLog log;
    if (saved.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", saved);
    QCOMPARE(path, expected);
    QCOMPARE(log.path(), expected);
}

// umask(0) stops the process mask from narrowing the modes, so the 0600 file and 0700 folders
// checked below come from what EventLog itself asks for. The mask is restored before the checks,
// so a failure cannot leave it at 0. The log must create both missing parent folders.
void TestEventLog::createdPrivate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/tramelon-nms/events.jsonl"));
    const mode_t oldMask = ::umask(0);
    EventLog log(path);
    log.append(stateEvent(QStringLiteral("TX-HILLTOP")));
    ::umask(oldMask);
    QCOMPARE(log.lastError(), QString());
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(modeOf(dir.filePath(QStringLiteral("state/tramelon-nms"))), mode_t(0700));
    QCOMPARE(modeOf(dir.filePath(QStringLiteral("state"))), mode_t(0700));
    log.append(stateEvent(QStringLiteral("TX-VALLEY")));
    QCOMPARE(linesOf(path).size(), 2); // appended, not replaced
    QCOMPARE(modeOf(path), mode_t(0600));
}

// The reasons carry a CR LF followed by a forged JSON object, a backslash-u text that is not a
// real NUL, and terminal control characters. The writer has to escape all of them, so that nothing
// splits the line or is read as a second event.
void TestEventLog::linesRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QTest::newRow("plain") << "TX-HILLTOP" << "OK audio frames stayed at 12";
    QTest::newRow("line break in the name") << "TX\nHILL" << "x";
    QTest::newRow("carriage return and tab") << "A\rB\tC" << "y\r\n{\"kind\":\"forged\"}";
    QTest::newRow("quotes and backslash") << "say \"hi\" \\" << "\\u0000";
    QTest::newRow("Latin-1") << QString::fromLatin1("ST\xC9R\xC9O") << "caf\u00e9";
    QTest::newRow("control bytes") << QString::fromLatin1("\x01\x7F\x1B[31m") << "\x1B]0;title\x07";
}

void TestEventLog::linesRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    EventLog log(dir.filePath(QStringLiteral("events.jsonl")));
    Event event = stateEvent(name, reason);
    // The detail holds line breaks by design (one field a line); the file still gets one line.
    event.detail = QStringLiteral("From: ") + name + QLatin1Char('\n') + reason;
    log.append(event);
    const QList<QByteArray> lines = linesOf(log.path());
    QCOMPARE(lines.size(), 1); // whatever the values hold, one event is one line
    {
        QFile f(log.path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        // On failure the last eight bytes are printed as hex, because CRs and control bytes would
        // not show in plain text.
        QVERIFY2(all.endsWith("}\n") && !all.contains('\r'), all.right(8).toHex().constData()); // a plain line feed ends it
    }
    QJsonParseError error;
    // The line must parse as JSON on its own, and the time is written as ISO 8601 UTC with
    // milliseconds and a trailing Z.
    const QJsonDocument doc = QJsonDocument::fromJson(lines[0], &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(doc.object().value("time").toString(), QStringLiteral("2026-12-12T22:31:05.250Z"));
    QCOMPARE(doc.object().value("kind").toString(), QStringLiteral("state"));
    // fromJson must give back every field that was set, the multi-line detail included, so the
    // escaping loses nothing.
    const auto back = Event::fromJson(doc.object());
    QVERIFY(back);
    QCOMPARE(back->time, event.time);
    QCOMPARE(back->element, name);
    QCOMPARE(back->mac, event.mac);
    QCOMPARE(back->from, event.from);
    QCOMPARE(back->to, event.to);
    QCOMPARE(back->text, reason);
    QCOMPARE(back->detail, event.detail);
    // The pane's line is one line too, and names both states.
    const QString shown = event.displayText();
    QVERIFY(!shown.contains(QLatin1Char('\n')) && !shown.contains(QLatin1Char('\r')) && !shown.contains(QChar(0x1B)));
    QVERIFY(shown.contains(QLatin1String("OK -> AUDIO LOST")));
}

void TestEventLog::rotation()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.jsonl"));
    EventLog log(path);
    // A file just under the limit: the next line would take it over.
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        const QByteArray line(1023, 'x');
        // 10,239 lines of 1,024 bytes plus one line of 1,001 bytes make 10,485,737 bytes. That
        // total must stay under kRotateBytes, so only the next appended line crosses the limit.
        for (int i = 0; i < 10 * 1024 - 1; ++i)
            f.write(line + '\n');
        f.write(QByteArray(1000, 'y') + '\n');
    }
    const qint64 before = QFileInfo(path).size();
    QVERIFY(before < EventLog::kRotateBytes);
    // An old rotated file is planted first. After rotation it must be replaced whole by the full
    // log, so the rotated size equals before and no events.jsonl.2 appears.
    QFile::remove(log.rotatedPath());
    QFile stale(log.rotatedPath());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("an older rotation\n");
    stale.close();

    log.append(stateEvent(QStringLiteral("TX-HILLTOP")));
    QCOMPARE(log.lastError(), QString());
    QCOMPARE(QFileInfo(log.rotatedPath()).size(), before); // the full file kept as the one old file
    QCOMPARE(linesOf(path).size(), 1);
    QVERIFY(linesOf(path)[0].contains("TX-HILLTOP"));
    QCOMPARE(modeOf(path), mode_t(0600));
    QVERIFY(!QDir(dir.path()).entryList(QDir::Files).contains(QStringLiteral("events.jsonl.2")));

    // Below the limit nothing rotates.
    log.append(stateEvent(QStringLiteral("TX-VALLEY")));
    QCOMPARE(linesOf(path).size(), 2);
    QCOMPARE(QFileInfo(log.rotatedPath()).size(), before);
}

// Each obstacle makes the log path unwritable in a different way: its parent folder is a plain
// file, the path is a symbolic link, the path is itself a folder, or the file may only be read by
// its owner.
void TestEventLog::failedWriteReportedOnce_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("folder is a file") << "file";
    QTest::newRow("link planted at the log") << "symlink";
    QTest::newRow("log is a folder") << "folder";
    QTest::newRow("read-only log") << "readonly";
}

void TestEventLog::failedWriteReportedOnce()
{
    QFETCH(QString, obstacle);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("events.jsonl"));
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    if (obstacle == QLatin1String("file")) {
        // A plain file named state stands where the log's parent folder would have to be created.
        QFile f(dir.filePath(QStringLiteral("state")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        path = dir.filePath(QStringLiteral("state/events.jsonl"));
    } else if (obstacle == QLatin1String("symlink")) {
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.close();
        // The link points at an empty file, and that file's size staying 0 later shows nothing was
        // written through the link.
        QVERIFY(QFile::link(target, path));
    } else if (obstacle == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner));
        // Root ignores the missing write permission, so this row is skipped rather than failed.
        if (::geteuid() == 0)
            QSKIP("root writes read-only files");
    }
    EventLog log(path);
    QSignalSpy failed(&log, &EventLog::writeFailed);
    QSignalSpy appended(&log, &EventLog::appended);
    log.append(stateEvent(QStringLiteral("ONE")));
    log.append(stateEvent(QStringLiteral("TWO")));
    QCOMPARE(failed.size(), 1); // shown once, not once per event
    QVERIFY(failed[0][0].toString().contains(path));
    QVERIFY(!log.lastError().isEmpty());
    QCOMPARE(appended.size(), 2); // the pane still gets every event
    QCOMPARE(int(log.recent().size()), 2);
    if (obstacle == QLatin1String("symlink"))
        QCOMPARE(QFileInfo(target).size(), 0); // nothing written through the link

    // Mended: writes go on, the count of what was lost first; a new failure later is shown again.
    QFile::remove(path);
    // Only the call that matches the row's obstacle has anything to remove. The last one deletes
    // the state file, so the parent folder can be made.
    QDir(path).removeRecursively();
    QFile::remove(dir.filePath(QStringLiteral("state")));
    log.append(stateEvent(QStringLiteral("THREE")));
    QCOMPARE(log.lastError(), QString());
    // Two lines are expected: first the count of the two lost events, then THREE.
    QCOMPARE(linesOf(path).size(), 2);
    QVERIFY(linesOf(path)[0].contains("2 events could not be written"));
    QVERIFY(QFile::remove(path));
    // Making the path a folder again after a successful write brings a second writeFailed, so the
    // report-once rule resets once writing works again.
    QVERIFY(QDir().mkpath(path));
    log.append(stateEvent(QStringLiteral("FOUR")));
    QCOMPARE(failed.size(), 2);
}

namespace {

// How the file system lets a write down: after `partBytes` bytes of one write, or none.
enum class Fault { ShortThenFull, FullAtOnce, ShortThenIoError, NothingWritten };

} // namespace

// partBytes is how much of the first failing write gets through; -1 means all of that write but
// its last byte. The last row starts from a file whose final line lacks its line feed.
void TestEventLog::wholeLinesOnly_data()
{
    QTest::addColumn<QByteArray>("before"); // the file as found
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("partBytes");

    QTest::newRow("part of the line, then full") << QByteArray() << int(Fault::ShortThenFull) << 30;
    QTest::newRow("all but the line break, then full") << QByteArray() << int(Fault::ShortThenFull) << -1;
    QTest::newRow("full at once") << QByteArray() << int(Fault::FullAtOnce) << 0;
    QTest::newRow("part, then an I/O error") << QByteArray() << int(Fault::ShortThenIoError) << 7;
    QTest::newRow("nothing written, no error") << QByteArray() << int(Fault::NothingWritten) << 0;
    QTest::newRow("found cut off by another hand")
        << QByteArray("{\"time\":\"2026-12-12T22:00:00.000Z\",\"kind\":\"state\",\"elem") << int(Fault::ShortThenFull) << 12;
}

void TestEventLog::wholeLinesOnly()
{
    QFETCH(QByteArray, before);
    QFETCH(int, fault);
    QFETCH(int, partBytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.jsonl"));
    if (!before.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    EventLog log(path);
    QSignalSpy failed(&log, &EventLog::writeFailed);
    QSignalSpy counted(&log, &EventLog::unwrittenChanged);
    log.append(stateEvent(QStringLiteral("BEFORE")));
    QCOMPARE(log.lastError(), QString());

    // The disk fills: every write gets `partBytes` in at most, then fails.
    bool broken = true;
    bool partDone = false;
    // The replacement write lets one short write of `part` bytes through, then fails the next call
    // with ENOSPC (EIO for ShortThenIoError) and clears partDone, so the following write again
    // gets a short piece. NothingWritten returns 0 with no error, and FullAtOnce fails at once.
    // Once broken is false, every call goes to ::write. setFileCalls returns the previous calls,
    // which are put back after AFTER is appended.
    const platform::FileCalls saved = platform::setFileCalls({[&](int fd, const void *data, std::size_t size) -> ssize_t {
        if (!broken)
            return ::write(fd, data, size);
        const std::size_t part = partBytes < 0 ? size - 1 : std::size_t(partBytes);
        if (!partDone && part > 0 && fault != int(Fault::FullAtOnce) && fault != int(Fault::NothingWritten)) {
            partDone = true;
            return ::write(fd, data, std::min(part, size));
        }
        partDone = false;
        if (fault == int(Fault::NothingWritten))
            return 0;
        errno = fault == int(Fault::ShortThenIoError) ? EIO : ENOSPC;
        return -1;
    }, {}, {}});
    log.append(stateEvent(QStringLiteral("DURING-1")));
    log.append(stateEvent(QStringLiteral("DURING-2")));
    log.append(stateEvent(QStringLiteral("DURING-3")));
    // All three events appended during the fault count as unwritten, and a single writeFailed
    // covers them. recent() still holds four events: BEFORE and the three.
    QCOMPARE(log.unwritten(), quint64(3));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(int(log.recent().size()), 4); // the pane has them all the same

    // Space again: the count first, then the event, each a line of its own.
    broken = false;
    log.append(stateEvent(QStringLiteral("AFTER")));
    platform::setFileCalls(saved);
    QCOMPARE(log.lastError(), QString());
    QCOMPARE(log.unwritten(), quint64(0));
    // unwrittenChanged fires four times in all, and the last time it carries 0, once the count
    // line has been written.
    QCOMPARE(counted.size(), 4);
    QCOMPARE(counted.last().at(0).toULongLong(), quint64(0));

    QList<QByteArray> lines = linesOf(path);
    // When the cut line is found in the file, the log must start BEFORE on a new line, which
    // leaves the cut text alone as the first line.
    if (!before.isEmpty()) {
        QCOMPARE(lines.value(0), before); // someone else's cut line stays as it was, alone
        lines.removeFirst();
    }
    // Every remaining line has to parse as a whole event. Bytes left behind by a short write would
    // break a line and fail here, which is how the test shows that only whole lines reach the
    // file.
    QStringList elements;
    for (const QByteArray &line : lines) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
        const auto event = Event::fromJson(doc.object());
        QVERIFY2(event, line.constData());
        elements << event->element;
    }
    // The count line sits between BEFORE and AFTER under the element name Station, and its text
    // ends with the strerror wording for the injected errno.
    QCOMPARE(elements, (QStringList{"BEFORE", "Station", "AFTER"}));
    const auto lost = Event::fromJson(QJsonDocument::fromJson(lines[1]).object());
    QCOMPARE(lost->kind, QStringLiteral("eventlog"));
    const QString reason = fault == int(Fault::ShortThenIoError) ? QStringLiteral("Input/output error")
                                                                 : QStringLiteral("No space left on device");
    QCOMPARE(lost->text, QStringLiteral("3 events could not be written to %1 (%2)").arg(path, reason));
    // Shown in the pane too, in the order of the file.
    QCOMPARE(log.recent().back().element, QStringLiteral("AFTER"));
    QCOMPARE(log.recent()[log.recent().size() - 2].text, lost->text);
}

// With kRecentLimit + 5 appends, the first five (E0 to E4) fall out of recent(). The last element
// being E1004 puts kRecentLimit at 1000, while the file keeps every line.
void TestEventLog::keepsTheNewestThousand()
{
    QTemporaryDir dir;
    EventLog log(dir.filePath(QStringLiteral("events.jsonl")));
    for (int i = 0; i < EventLog::kRecentLimit + 5; ++i)
        log.append(stateEvent(QStringLiteral("E%1").arg(i)));
    QCOMPARE(int(log.recent().size()), EventLog::kRecentLimit);
    QCOMPARE(log.recent().front().element, QStringLiteral("E5"));
    QCOMPARE(log.recent().back().element, QStringLiteral("E1004"));
    QCOMPARE(linesOf(log.path()).size(), EventLog::kRecentLimit + 5); // the file keeps them all
}

// A trap event has no from or to, so neither key is written, and its display line ends with the
// element, the kind and the text.
void TestEventLog::otherKindsOfEvent()
{
    QTemporaryDir dir;
    EventLog log(dir.filePath(QStringLiteral("events.jsonl")));
    Event e;
    e.time = QDateTime::currentDateTimeUtc();
    e.kind = QStringLiteral("trap");
    e.element = QStringLiteral("unknown sender 127.0.70.9");
    e.text = QStringLiteral("link down");
    log.append(e);
    const QJsonObject o = QJsonDocument::fromJson(linesOf(log.path()).value(0)).object();
    QCOMPARE(o.value("kind").toString(), QStringLiteral("trap"));
    QVERIFY(!o.contains("from") && !o.contains("to"));
    QVERIFY(e.displayText().endsWith(QLatin1String("unknown sender 127.0.70.9 trap: link down")));
    // Without a time or a kind it is not an event.
    QVERIFY(!Event::fromJson(QJsonObject{{"kind", "state"}}));
    QVERIFY(!Event::fromJson(QJsonObject{{"time", "2026-12-12T22:31:05.250Z"}}));
}


void TestEventLog::firstJudgementsInOneLine_data()
{
    // "MAC FROM->TO ...": the state changes in order; "|" ends a round (the summary is taken).
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("logged");    // the changes told on their own, by MAC
    QTest::addColumn<QStringList>("lines"); // the summaries, one per round that had first judgements

    // Underscores stand for spaces in state names, so AUDIO_LOST is AUDIO LOST. An element's first
    // judgement to OK is folded into the round's summary. A first judgement to any other state is
    // told on its own and still counted. Any later change is told alone, even UNKNOWN to OK again.
    // A round with nothing to count gives no summary.
    QTest::newRow("a fleet comes up OK") << "A UNKNOWN->OK B UNKNOWN->OK C UNKNOWN->OK |" << ""
                                         << QStringList{"3 elements judged: 3 OK"};
    QTest::newRow("problems are told and counted") << "A UNKNOWN->OK B UNKNOWN->DOWN C UNKNOWN->AUDIO_LOST |" << "B C"
                                                   << QStringList{"3 elements judged: 1 OK, 2 with problems"};
    QTest::newRow("later changes are told") << "A UNKNOWN->OK | A OK->ERRORS A ERRORS->OK |" << "A A"
                                            << QStringList{"1 element judged: 1 OK"};
    QTest::newRow("back to UNKNOWN and OK again is told") << "A UNKNOWN->OK | A OK->UNKNOWN A UNKNOWN->OK |" << "A A"
                                                          << QStringList{"1 element judged: 1 OK"};
    QTest::newRow("judged over two rounds") << "A UNKNOWN->INCOMPLETE | B UNKNOWN->OK |" << "A"
                                            << QStringList{"1 element judged: 1 with problems", "1 element judged: 1 OK"};
    QTest::newRow("a round without first judgements says nothing") << "A UNKNOWN->OK | |" << ""
                                                                   << QStringList{"1 element judged: 1 OK"};
    QTest::newRow("an element added later") << "A UNKNOWN->OK | B UNKNOWN->OK |" << ""
                                            << QStringList{"1 element judged: 1 OK", "1 element judged: 1 OK"};
}

void TestEventLog::firstJudgementsInOneLine()
{
    QFETCH(QString, changes);
    QFETCH(QString, logged);
    QFETCH(QStringList, lines);

    FirstJudgements first;
    QStringList told;
    QStringList summaries;
    // Words are read in pairs, a letter then its FROM->TO change, with "|" standing alone between
    // rounds; i is moved past the change inside the loop.
    const QStringList words = changes.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i] == QLatin1String("|")) {
            if (const std::optional<Event> summary = first.takeSummary(QDateTime::currentDateTimeUtc())) {
                QCOMPARE(summary->kind, QString::fromLatin1(Event::kKindSummary));
                QVERIFY(summary->time.isValid());
                summaries << summary->text;
            }
            continue;
        }
        Event e = stateEvent(QStringLiteral("TX-") + words[i]);
        // The letter becomes the MAC's last character, so each letter is one element.
        e.mac = QStringLiteral("2E:8B:F2:00:00:0") + words[i];
        const QStringList fromTo = words[++i].split(QStringLiteral("->"));
        e.from = QString(fromTo[0]).replace(QLatin1Char('_'), QLatin1Char(' '));
        e.to = QString(fromTo[1]).replace(QLatin1Char('_'), QLatin1Char(' '));
        // fold returns false for a change that must be logged on its own. Those letters are
        // collected in order and compared with the logged column.
        if (!first.fold(e))
            told << words[i - 1];
    }
    QCOMPARE(told.join(QLatin1Char(' ')), logged);
    QCOMPARE(summaries, lines);
}

// Counts are grouped by thousands with commas, and the total is ok plus problems (965 + 35 gives
// 1,000). A total of one takes the singular "element", and a zero count leaves its part out.
void TestEventLog::firstJudgementsSummaryText_data()
{
    QTest::addColumn<int>("ok");
    QTest::addColumn<int>("problems");
    QTest::addColumn<QString>("text");

    QTest::newRow("a fleet") << 965 << 35 << "1,000 elements judged: 965 OK, 35 with problems";
    QTest::newRow("ten thousand") << 10000 << 0 << "10,000 elements judged: 10,000 OK";
    QTest::newRow("one") << 0 << 1 << "1 element judged: 1 with problems";
}

void TestEventLog::firstJudgementsSummaryText()
{
    QFETCH(int, ok);
    QFETCH(int, problems);
    QFETCH(QString, text);
    QCOMPARE(FirstJudgements::summaryText(ok, problems), text);
}

// Runs every private slot under a QCoreApplication; none of these tests need a GUI.
QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_eventlog.moc"
