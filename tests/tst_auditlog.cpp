/*
 * Checks that an AuditEntry becomes one JSON line and reads back equal, that the reader skips
 * lines that are not entries and can filter by MAC, and that appending copes with a killed writer,
 * a short write, an unusable log file and rotation. Write failures are injected through
 * platform::setFileCalls, and cleanup puts the default calls back after every test. Each test gets
 * a fresh temporary directory holding nms.ini, and the log's path is derived from that database
 * path through AuditLog::pathFor.
 */
#include "platform/filecalls.h"
#include "platform/lineappend.h"
#include "provisioning/auditlog.h"
#include "snmp/parameters.h"
#include "store/elementdatabase.h"
#include "store/elementrecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using provisioning::AuditEntry;
using provisioning::AuditLog;
using provisioning::AuditOutcome;

// The audit log file: its lines, its reader, and what a crash, a full disk or an unusable file
// leave behind.
class TestAuditLog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lineReadsBackAsWritten();
    void linesThatAreNotEntries_data();
    void linesThatAreNotEntries();
    void readerFiltersByElementAndSkipsTornLines();
    void killDuringAppendLeavesNoTornEntry();
    void shortWriteIsCutBack();
    void unwritableLogIsRefused_data();
    void unwritableLogIsRefused();
    void fileIsPrivate();
    void rotationKeepsTheNewestFiles();
    void communityIsNeverWritten();

private:
    AuditEntry entry(const QString &mac, const QString &newValue) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    store::ElementDatabase m_database;
};

void TestAuditLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Each test gets its own temporary directory, and the database file there decides where the
    // audit log goes.
    m_database = store::ElementDatabase(m_dir->filePath(QStringLiteral("nms.ini")));
}

void TestAuditLog::cleanup()
{
    // Restores the default write calls, so an injected failure never reaches the next test.
    platform::setFileCalls({});
    m_dir.reset();
}

// Builds a complete entry in which only the MAC and the new value vary, so lines can be compared
// and their sizes predicted.
AuditEntry TestAuditLog::entry(const QString &mac, const QString &newValue) const
{
    AuditEntry e;
    // Milliseconds and UTC are set so that the written time reads 16:30:00.123Z.
    e.time = QDateTime(QDate(2026, 12, 13), QTime(16, 30, 0, 123), Qt::UTC);
    e.user = QStringLiteral("ops");
    e.program = QStringLiteral("tramelon-nms");
    e.mac = mac;
    e.name = QStringLiteral("RX-HILLTOP");
    e.address = QStringLiteral("127.0.37.10");
    e.parameter = snmp::catalogue::BufferSize;
    e.key = QStringLiteral("buf");
    e.meaning = QStringLiteral("buffer size");
    e.oldValue = QStringLiteral("3");
    e.newValue = newValue;
    e.outcome = AuditOutcome::Done;
    return e;
}

void TestAuditLog::lineReadsBackAsWritten()
{
    AuditEntry e = entry(QStringLiteral("2E:8B:F2:00:25:0A"), QStringLiteral("5"));
    // A value from a device or a file may hold a line break: it must not end the line.
    e.detail = QStringLiteral("refused by the device (badValue)\nsecond line");
    e.outcome = AuditOutcome::Refused;
    const QByteArray line = e.toLine();
    // The only line break is the terminator; the break inside detail is escaped within the JSON
    // string.
    QCOMPARE(line.count('\n'), 1);
    QVERIFY(line.endsWith('\n'));
    // The line opens with address, the first of the keys in alphabetical order.
    QVERIFY(line.startsWith(R"({"address":"127.0.37.10")"));
    QVERIFY(line.contains(R"("time":"2026-12-13T16:30:00.123Z")"));
    // The Refused outcome is written out as text, and the detail is kept in a field of its own.
    QVERIFY(line.contains(R"("outcome":"refused by the device")"));
    // parameter is written as a JSON number, 2 for this buffer size entry.
    QVERIFY(line.contains(R"("parameter":2)"));
    const auto back = AuditEntry::fromLine(line);
    QVERIFY(back);
    // The entry read back equals the one written, including the line break in detail.
    QCOMPARE(*back, e);
}

void TestAuditLog::linesThatAreNotEntries_data()
{
    QTest::addColumn<QByteArray>("line");
    // Every row must be rejected: an unfinished line, a missing or unreadable time, an unknown
    // outcome, a parameter given as text, too large or not whole, a MAC that is not a string, an
    // array, or a second object after the first.
    QTest::newRow("torn") << QByteArray(R"({"time":"2026-12-13T16:30:00.123Z","outcome":"do)");
    QTest::newRow("no time") << QByteArray(R"({"mac":"2E:8B:F2:00:25:0A","outcome":"done"})");
    QTest::newRow("bad time") << QByteArray(R"({"time":"yesterday","outcome":"done"})");
    QTest::newRow("unknown outcome") << QByteArray(R"({"time":"2026-12-13T16:30:00Z","outcome":"maybe"})");
    QTest::newRow("parameter as text") << QByteArray(R"({"time":"2026-12-13T16:30:00Z","outcome":"done","parameter":"13"})");
    QTest::newRow("parameter out of range") << QByteArray(R"({"time":"2026-12-13T16:30:00Z","outcome":"done","parameter":128})");
    QTest::newRow("parameter not whole") << QByteArray(R"({"time":"2026-12-13T16:30:00Z","outcome":"done","parameter":1.5})");
    QTest::newRow("mac as number") << QByteArray(R"({"time":"2026-12-13T16:30:00Z","outcome":"done","mac":7})");
    QTest::newRow("array") << QByteArray(R"([{"time":"2026-12-13T16:30:00Z","outcome":"done"}])");
    QTest::newRow("two objects") << QByteArray(R"({"time":"2026-12-13T16:30:00Z","outcome":"done"}{"a":1})");
}

void TestAuditLog::linesThatAreNotEntries()
{
    QFETCH(QByteArray, line);
    QVERIFY(!AuditEntry::fromLine(line));
}

void TestAuditLog::readerFiltersByElementAndSkipsTornLines()
{
    const QString a = QStringLiteral("2E:8B:F2:00:25:0A");
    const QString b = QStringLiteral("2E:8B:F2:00:25:0B");
    // Five lines: a with "4", "garbage", b with "6", an empty line, and a with "7" but no line
    // end.
    const QByteArray bytes = entry(a, QStringLiteral("4")).toLine() + "garbage\n" + entry(b, QStringLiteral("6")).toLine()
                             + "\n" + entry(a, QStringLiteral("7")).toLine().chopped(1); // last one lost its line end
    provisioning::AuditReading all;
    provisioning::readAuditLines(bytes, {}, all);
    QCOMPARE(all.entries.size(), 2);
    // Two entries are read and two lines are skipped, the garbage and the unterminated last line;
    // the empty line counts as neither.
    QCOMPARE(all.skipped, 2);
    provisioning::AuditReading onlyA;
    provisioning::readAuditLines(bytes, a.toLower(), onlyA); // a MAC typed in lower case finds it too
    QCOMPARE(onlyA.entries.size(), 1);
    // Filtering by a leaves only "4", because a's "7" is among the skipped lines.
    QCOMPARE(onlyA.entries.first().newValue, QStringLiteral("4"));
}

// A writer killed part-way through its line leaves a fragment; the reader skips it and the next
// writer's line stands on its own, whole.
void TestAuditLog::killDuringAppendLeavesNoTornEntry()
{
    // record returns an empty string when the line was written and error text otherwise.
    const AuditLog log(m_database, QStringLiteral("tramelon-nms"));
    const QString mac = QStringLiteral("2E:8B:F2:00:25:0A");
    QVERIFY(log.record(entry(mac, QStringLiteral("4"))).isEmpty());

    // A child process does the doomed write, so the kill leaves a real half line on disk while the
    // test itself keeps running.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        platform::FileCalls calls;
        // Writes half the line, then kills the process before any retry or cleanup can run.
        calls.write = [](int fd, const void *data, std::size_t size) {
            [[maybe_unused]] const ssize_t half = ::write(fd, data, size / 2);
            ::raise(SIGKILL);
            return ssize_t(-1);
        };
        platform::setFileCalls(calls);
        [[maybe_unused]] const QString lost = log.record(entry(mac, QStringLiteral("5")));
        ::_exit(0); // not reached
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // The child must have died of SIGKILL rather than exited.
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    provisioning::AuditReading afterKill = provisioning::readAuditLog(log.path());
    QCOMPARE(afterKill.entries.size(), 1);
    // The half line is the one skipped line; the first entry is untouched.
    QCOMPARE(afterKill.skipped, 1);

    QVERIFY(log.record(entry(mac, QStringLiteral("6"))).isEmpty());
    const provisioning::AuditReading after = provisioning::readAuditLog(log.path());
    // Still exactly one skipped line, and the new line is read whole, so it did not run on from
    // the fragment, which has no line end of its own.
    QCOMPARE(after.skipped, 1);
    QCOMPARE(after.entries.size(), 2);
    QCOMPARE(after.entries.last().newValue, QStringLiteral("6"));
}

void TestAuditLog::shortWriteIsCutBack()
{
    const AuditLog log(m_database, QStringLiteral("tramelon-nms"));
    const QString mac = QStringLiteral("2E:8B:F2:00:25:0A");
    QVERIFY(log.record(entry(mac, QStringLiteral("4"))).isEmpty());
    const qint64 before = QFileInfo(log.path()).size();

    int calls = 0;
    platform::FileCalls full;
    // The first write stores a third of the line, and every later write fails with ENOSPC, as on a
    // full disk.
    full.write = [&calls](int fd, const void *data, std::size_t size) -> ssize_t {
        if (calls++ == 0)
            return ::write(fd, data, size / 3);
        errno = ENOSPC;
        return -1;
    };
    platform::setFileCalls(full);
    const QString error = log.record(entry(mac, QStringLiteral("5")));
    platform::setFileCalls({});
    // The error names the log file and gives the system's text for ENOSPC.
    QVERIFY2(error.contains(log.path()) && error.contains(QStringLiteral("No space left on device")), qPrintable(error));
    // The third that was written is cut away again, leaving the file at its earlier size.
    QCOMPARE(QFileInfo(log.path()).size(), before);

    QVERIFY(log.record(entry(mac, QStringLiteral("6"))).isEmpty());
    const provisioning::AuditReading reading = provisioning::readAuditLog(log.path());
    // With the partial line gone, the next line reads cleanly and nothing is skipped.
    QCOMPARE(reading.skipped, 0);
    QCOMPARE(reading.entries.size(), 2);
}

void TestAuditLog::unwritableLogIsRefused_data()
{
    // The tests may run as root, which no mode keeps out: what stops root stops everyone.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder in its place") << QStringLiteral("folder") << QStringLiteral("Is a directory");
    QTest::newRow("a planted link") << QStringLiteral("link") << QStringLiteral("Too many levels of symbolic links");
    QTest::newRow("its folder is gone") << QStringLiteral("nofolder") << QStringLiteral("No such file or directory");
}

void TestAuditLog::unwritableLogIsRefused()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    // A copy, replaced only in the third case by a database whose folder does not exist.
    store::ElementDatabase database = m_database;
    const QString path = AuditLog::pathFor(m_database.path());
    if (setup == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else if (setup == QLatin1String("link"))
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("elsewhere")), path));
    else
        database = store::ElementDatabase(m_dir->filePath(QStringLiteral("gone/nms.ini")));
    const AuditLog log(database, QStringLiteral("tramelon-nms"));
    // The refusal names the file, the system's reason and that nothing was sent.
    const QString refusal = log.refusal();
    QVERIFY2(refusal.contains(log.path()) && refusal.contains(reason) && refusal.contains(QStringLiteral("nothing has been sent")),
             qPrintable(refusal));
    QVERIFY(!log.record(entry(QStringLiteral("2E:8B:F2:00:25:0A"), QStringLiteral("4"))).isEmpty());
    // The link's target is never created, so the log did not write through the link.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("elsewhere"))));
}

void TestAuditLog::fileIsPrivate()
{
    const AuditLog log(m_database, QStringLiteral("tramelon-nms"));
    // Made by someone else with the usual umask: narrowed at the first line.
    QFile made(log.path());
    QVERIFY(made.open(QIODevice::WriteOnly));
    made.close();
    // Mode 0644 stands for a file created under a common umask.
    QVERIFY(::chmod(QFile::encodeName(log.path()).constData(), 0644) == 0);
    QVERIFY(log.refusal().isEmpty());
    QVERIFY(log.record(entry(QStringLiteral("2E:8B:F2:00:25:0A"), QStringLiteral("4"))).isEmpty());
    struct stat st{};
    QCOMPARE(::stat(QFile::encodeName(log.path()).constData(), &st), 0);
    // After one record the file is readable and writable by its owner only.
    QCOMPARE(st.st_mode & 0777, 0600u);

    QVERIFY(QFile::remove(log.path()));
    QVERIFY(log.refusal().isEmpty()); // the check creates it, private from the start
    QCOMPARE(::stat(QFile::encodeName(log.path()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
}

void TestAuditLog::rotationKeepsTheNewestFiles()
{
    const QString path = AuditLog::pathFor(m_database.path());
    const QString mac = QStringLiteral("2E:8B:F2:00:25:0A");
    // Values 10 to 21 all have two digits, so every line has this same size and 2 * lineSize holds
    // exactly two lines.
    const qint64 lineSize = entry(mac, QStringLiteral("10")).toLine().size();
    // Two lines a file, three old files kept: of 12 lines, the newest 8 remain, in order.
    const platform::LineFile file{path, 2 * lineSize, 3, true};
    for (int i = 10; i < 22; ++i)
        QVERIFY(!platform::appendWholeLine(file, entry(mac, QString::number(i)).toLine()));
    // With three old files kept, no fourth rotated file exists.
    QVERIFY(!QFile::exists(platform::rotatedLinePath(path, 4)));
    const provisioning::AuditReading reading = provisioning::readAuditLog(path);
    QStringList values;
    for (const AuditEntry &e : reading.entries)
        values << e.newValue;
    // The current file and the three rotated ones hold eight lines, the newest, 14 to 21, and the
    // reader returns them oldest first.
    QCOMPARE(values.join(QLatin1Char(' ')), QStringLiteral("14 15 16 17 18 19 20 21"));
}

void TestAuditLog::communityIsNeverWritten()
{
    // The element's stored community and address, under its MAC written without colons.
    QVERIFY(m_database.write(QStringLiteral("2E8BF200250A"), QStringLiteral("snmprw"), QStringLiteral("wrenfold")));
    QVERIFY(m_database.write(QStringLiteral("2E8BF200250A"), QStringLiteral("snmpip"), QStringLiteral("127.0.37.10")));
    const AuditLog log(m_database, QStringLiteral("tramelon-nms"));
    const store::Element element = m_database.element(QStringLiteral("2E8BF200250A"));
    for (const int parameter : {int(snmp::catalogue::WriteCommunity), int(snmp::catalogue::ReadCommunity)}) {
        // entryFor takes the address from the stored snmpip value.
        AuditEntry e = log.entryFor(element, parameter, QStringLiteral("hushhush"));
        QCOMPARE(e.address, QStringLiteral("127.0.37.10"));
        QVERIFY(!e.meaning.isEmpty());
        QVERIFY(log.record(e).isEmpty());
    }
    QFile file(log.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Both community changes are logged, one line each.
    QCOMPARE(bytes.count('\n'), 2);
    // Neither the new value nor the stored community appears anywhere in the file.
    QVERIFY(!bytes.contains("hushhush"));
    QVERIFY(!bytes.contains("wrenfold"));
}

QTEST_GUILESS_MAIN(TestAuditLog)
#include "tst_auditlog.moc"
