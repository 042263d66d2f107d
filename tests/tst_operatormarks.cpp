// The operator's marks from the command line to the readers: ack, unack and maintenance write the
// file beside the database (and refuse what they should), and status and serve, run against
// simulated devices on loopback, read that same file: acknowledged problems shown and counted
// (unless --ignore-acknowledged), maintenance shown beside the live state and never counted, both
// exported for Prometheus in a form promtool accepts.
#include "operatorcommand.h"
#include "serveprocess.h"
#include "servefixture.h"
#include "simulator.h"
#include "store/operatorstate.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

// The built tool's path. initTestCase checks that it exists, and every runTool starts it as a
// child process.
const QString kTool = ServeProcess::toolPath();
// The local address handed to status and serve through --local.
const QString kStation = QStringLiteral("127.0.123.1");
// The simulator listens for SNMP on this port, and statusArguments and serve query the same port,
// so the two values must stay equal.
constexpr quint16 kSnmpPort = 16411;
// Given only to the simulator. No child process is told this port.
constexpr quint16 kDelayPort = 16412;
// A fixed clock for the in-process command line, so recorded times and the expected rows of
// times_data do not depend on when the test runs.
const QDateTime kNow(QDate(2026, 12, 13), QTime(13, 0), Qt::UTC);

// The result of one run. When finished is false the tool never started or was killed on timeout,
// exitCode stays -1 and both texts are empty.
struct Outcome
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the tool while this process's event loop serves the simulated devices.
Outcome runTool(const QStringList &arguments, int timeoutMs = 30000)
{
    // The loop below polls with qWait instead of calling waitForFinished. A blocking wait would
    // stop this event loop, so the simulator could not answer and status would hang until the
    // deadline.
    QProcess tool;
    tool.start(kTool, arguments);
    // Returning an empty Outcome leaves finished false, which the callers' QVERIFY(finished) turns
    // into a failure.
    if (!tool.waitForStarted())
        return {};
    QDeadlineTimer deadline(timeoutMs);
    while (tool.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    // On timeout the child is killed and reaped so it cannot outlive the test. The unfinished
    // Outcome then fails the caller's check.
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    // Output is read only after the child has exited, so each text holds everything it printed.
    return {true, tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}

// In the test's own process, at a fixed now.
Outcome runOperator(const QStringList &arguments, const QDateTime &now = kNow)
{
    // Calls the command-line entry directly, with streams over two strings. The injected now makes
    // every mark it records carry kNow as its time.
    QString out;
    QString err;
    QTextStream o(&out);
    QTextStream e(&err);
    // QTextStream buffers, so both streams are flushed before the strings are returned. Without
    // the flush, out or err could come back incomplete.
    const int code = snmptool::runOperator(arguments, o, e, now);
    o.flush();
    e.flush();
    // finished is always true here, since the call returns only after the command is done.
    return {true, code, out, err};
}

// Fetches the metrics page while spinning the event loop for up to 10 s. On timeout it returns an
// empty body, so every later contains check on it fails.
QByteArray scrape(const QString &url)
{
    QNetworkAccessManager manager;
    // The request is sent at once; only the wait below decides whether its body is read.
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        return {};
    const QByteArray body = reply->readAll();
    // The reply is deleted once its body is read, before the manager goes out of scope.
    delete reply;
    return body;
}

// MACs in the colon form that both the command line and the marks file use. kSilent has a database
// row but no simulated device, which is what makes status judge it DOWN.
const QString kHealthy = QStringLiteral("2E:8B:F2:00:7B:15");  // 127.0.123.21, answers
const QString kSilent = QStringLiteral("2E:8B:F2:00:7B:1F");   // 127.0.123.31, nothing there: DOWN
const QString kNoAudio = QStringLiteral("2E:8B:F2:00:7B:16");  // 127.0.123.22, audio stopped

} // namespace

// Each test function gets a fresh temporary folder, database and simulator from init, so marks
// written by one data row never reach the next.
class TestOperatorMarks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void times_data();
    void times();
    void commandLine_data();
    void commandLine();
    void statusExitWithMarks_data();
    void statusExitWithMarks();
    void statusShowsMarks();
    void statusReportsADamagedFile();
    void serveExportsMarks();

private:
    // The marks file the tool keeps beside m_database. The tests read and damage it directly
    // through this path.
    QString path() const { return store::operatorStatePath(m_database); }
    // Builds a status run pointed at the simulator through the local address and the SNMP port.
    // The extra arguments in more, such as --format or --ignore-acknowledged, are appended last.
    QStringList statusArguments(const QStringList &more) const
    {
        return QStringList{QStringLiteral("status"), QStringLiteral("--database"), m_database, QStringLiteral("--local"),
                           kStation, QStringLiteral("--port"), QString::number(kSnmpPort)}
               + more;
    }

    // Owns the database and the marks file; deleting it removes both.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Serves the simulated devices from this process's event loop, which is why runTool must keep
    // that loop running.
    std::unique_ptr<devsim::Simulator> m_simulator;
    QString m_database;
};

// tzset makes this process's C library pick up the changed TZ at once. That matters because
// runOperator runs in this process, so a bare "14:00" given to --until is read in UTC here.
void TestOperatorMarks::initTestCase()
{
    // The local forms of --until read as UTC, so the rows' times hold on any machine.
    qputenv("TZ", "UTC");
    ::tzset();
    // Without the tool binary every runTool call would return unfinished, so the whole case stops
    // here.
    QVERIFY(QFile::exists(kTool));
}

void TestOperatorMarks::init()
{
    // A new folder per test: times relies on the marks file not existing yet.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_database = m_dir->filePath(QStringLiteral("nms.ini"));
    // Three elements. The first two get simulated devices below, while the third's address is left
    // without any, so it never answers.
    QVERIFY(writeDatabase(m_database, {{"2E8BF2007B15", "TX-HILLTOP", "127.0.123.21", "2"},
                                       {"2E8BF2007B16", "TX-VALLEY", "127.0.123.22", "2"},
                                       {"2E8BF2007B1F", "TX-ABSENT", "127.0.123.31", "2"}}));
    m_simulator = std::make_unique<devsim::Simulator>();
    // Both ports are set before any device is added.
    m_simulator->setSnmpPort(kSnmpPort);
    m_simulator->setDelayPort(kDelayPort);
    // The second device is added with audiostop=1, which the status tests expect to surface as
    // AUDIO LOST. addDevice reports a failure through a null device and an error text.
    for (const QString &spec : {QStringLiteral("decoder@127.0.123.21,name=TX-HILLTOP"),
                                QStringLiteral("decoder@127.0.123.22,name=TX-VALLEY,audiostop=1")}) {
        const auto added = m_simulator->addDevice(spec);
        QVERIFY2(added.device, qPrintable(added.error));
    }
}

void TestOperatorMarks::cleanup()
{
    // The simulator is torn down first, then the folder with the database and the marks file, so
    // the next init starts from nothing.
    m_simulator.reset();
    m_dir.reset();
}

// An empty until marks a row the command must refuse with exit code 2. In that case error is a
// fragment of what it prints on stderr.
void TestOperatorMarks::times_data()
{
    QTest::addColumn<QString>("option"); // --until or --for
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("until"); // ISO UTC; empty: refused
    QTest::addColumn<QString>("error");

    // Now is 2026-12-13 13:00 UTC; the test runs with TZ=UTC for the local forms.
    QTest::newRow("ISO with Z") << "--until" << "2026-12-13T14:00Z" << "2026-12-13T14:00:00.000Z" << "";
    // An offset converts to UTC: 16:30 at +02:00 is 14:30Z.
    QTest::newRow("ISO with offset") << "--until" << "2026-12-13T16:30:00+02:00" << "2026-12-13T14:30:00.000Z" << "";
    QTest::newRow("with a blank") << "--until" << "2026-12-14 09:15" << "2026-12-14T09:15:00.000Z" << "";
    // A bare clock time means today at that time in local time, which is UTC here. 14:00 is one
    // hour after now, so it is accepted.
    QTest::newRow("clock time today") << "--until" << "14:00" << "2026-12-13T14:00:00.000Z" << "";
    QTest::newRow("clock time past") << "--until" << "12:59" << "" << "is in the past";
    // An end equal to now counts as past, so an end must lie strictly after now.
    QTest::newRow("now is past") << "--until" << "2026-12-13T13:00Z" << "" << "is in the past";
    QTest::newRow("yesterday") << "--until" << "2026-12-12T14:00Z" << "" << "is in the past";
    QTest::newRow("no such day") << "--until" << "2026-02-30T14:00Z" << "" << "is not a time";
    QTest::newRow("no such hour") << "--until" << "25:00" << "" << "is not a time";
    QTest::newRow("words") << "--until" << "tomorrow" << "" << "is not a time";
    // --until is bounded to within a year of now, and this date is beyond it.
    QTest::newRow("over a year") << "--until" << "2028-01-01T00:00Z" << "" << "more than a year";
    // 90 minutes added to 13:00 gives 14:30, the same end as the 1h30m row.
    QTest::newRow("minutes") << "--for" << "90m" << "2026-12-13T14:30:00.000Z" << "";
    QTest::newRow("hours and minutes") << "--for" << "1h30m" << "2026-12-13T14:30:00.000Z" << "";
    QTest::newRow("a day") << "--for" << "1d" << "2026-12-14T13:00:00.000Z" << "";
    QTest::newRow("seconds") << "--for" << "45s" << "2026-12-13T13:00:45.000Z" << "";
    // Both zero and 400d fall outside the accepted range of durations, and both get the "not
    // between" message.
    QTest::newRow("zero") << "--for" << "0m" << "" << "not between";
    QTest::newRow("a bare number") << "--for" << "90" << "" << "is not a duration";
    QTest::newRow("negative") << "--for" << "-5m" << "" << "is not a duration";
    // Units must go from larger to smaller; a unit after a smaller one makes the text no duration.
    QTest::newRow("units out of order") << "--for" << "30m1h" << "" << "is not a duration";
    QTest::newRow("too long") << "--for" << "400d" << "" << "not between";
}

void TestOperatorMarks::times()
{
    QFETCH(QString, option);
    QFETCH(QString, text);
    QFETCH(QString, until);
    QFETCH(QString, error);
    // Every row marks the healthy element with the same note, so only the option and its text
    // vary.
    const Outcome o = runOperator({QStringLiteral("maintenance"), QStringLiteral("--database"), m_database, kHealthy,
                                   option, text, QStringLiteral("new rack")});
    if (until.isEmpty()) {
        QCOMPARE(o.exitCode, 2);
        QVERIFY2(o.err.contains(error), qPrintable(o.err));
        // The file cannot exist from an earlier run because init made a new folder, so this shows
        // the refusal came before any write.
        QVERIFY(!QFile::exists(path())); // refused before any file is touched
        return;
    }
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    const store::OperatorStateRead read = store::readOperatorState(path());
    QVERIFY2(read.ok(), qPrintable(read.error));
    // The window starts at the injected now, so asking at kNow finds it. Every accepted row sets
    // an end, which is why until is dereferenced directly.
    const store::Maintenance *m = read.state.maintenanceAt(kHealthy, kNow);
    QVERIFY(m);
    QCOMPARE(m->until->toString(Qt::ISODateWithMs), until);
    QCOMPARE(m->start, kNow);
    QCOMPARE(m->note, QStringLiteral("new rack"));
}

void TestOperatorMarks::commandLine_data()
{
    // Steps run in order against one file. Splitting on '|' keeps a note with blanks as a single
    // argument.
    QTest::addColumn<QStringList>("steps"); // each: the arguments after --database PATH, '|' between words
    QTest::addColumn<int>("exitCode");      // of the last step
    QTest::addColumn<QString>("said");      // a part of what the last step printed (out or err)
    QTest::addColumn<QString>("acks");      // the file's acknowledged MACs after, joined by ' '
    QTest::addColumn<QString>("windows");   // its maintenance MACs

    const QString h = kHealthy;
    const QString s = kSilent;
    QTest::newRow("ack") << QStringList{"ack|" + s + "|crew on the way"} << 0 << "TX-ABSENT [" + s + "] acknowledged by"
                         << s << "";
    // Twelve lower-case digits are accepted and stored as the colon, upper-case MAC held in s.
    QTest::newRow("ack by twelve digits") << QStringList{"ack|2e8bf2007b1f"} << 0 << "acknowledged" << s << "";
    // A second ack of the same MAC replaces the first: one entry remains, and its note "two" is
    // what gets printed.
    QTest::newRow("ack again replaces") << QStringList{"ack|" + s + "|one", "ack|" + s + "|two"} << 0 << ": two" << s << "";
    QTest::newRow("unack") << QStringList{"ack|" + s, "unack|" + s} << 0 << "no longer acknowledged" << "" << "";
    // Unacknowledging an element that holds no acknowledgement still ends with exit code 0.
    QTest::newRow("unack of nothing") << QStringList{"unack|" + s} << 0 << "was not acknowledged" << "" << "";
    // Acknowledgements and maintenance sit in separate lists. Two hours from 13:00 gives the
    // printed 15:00 UTC.
    QTest::newRow("maintenance and ack apart") << QStringList{"ack|" + s, "maintenance|" + h + "|--for|2h"} << 0
                                               << "in maintenance until 2026-12-13 15:00:00 UTC" << s << h;
    QTest::newRow("clear") << QStringList{"maintenance|" + h + "|--for|2h", "maintenance|" + h + "|--clear"} << 0
                           << "out of maintenance" << "" << "";
    QTest::newRow("a MAC not in the database") << QStringList{"ack|2E:8B:F2:00:99:99"} << 2 << "is not an element of"
                                               << "" << "";
    QTest::newRow("not a MAC") << QStringList{"ack|TX-ABSENT"} << 2 << "is not a MAC" << "" << "";
    QTest::newRow("no MAC") << QStringList{"ack"} << 2 << "needs the element's MAC" << "" << "";
    // Only one word may follow the MAC, so a note with blanks must be passed as one quoted
    // argument.
    QTest::newRow("two notes") << QStringList{"ack|" + s + "|one|two"} << 2 << "quote a note" << "" << "";
    QTest::newRow("a group nobody is in") << QStringList{"maintenance|--group|NORTH|--for|1h"} << 2 << "is in group \"NORTH\""
                                          << "" << "";
    QTest::newRow("a group and a MAC") << QStringList{"maintenance|--group|NORTH|" + h + "|--for|1h"} << 2
                                       << "--group NAME or a MAC, not both" << "" << "";
    // Twelve digits after --group still count as a MAC, whatever the order of the options.
    QTest::newRow("a group and twelve digits") << QStringList{"maintenance|--for|1h|--group|NORTH|2e8bf2007b1f"} << 2
                                               << "not both" << "" << "";
    // "crew on site" is not taken as a MAC, so what refuses the step is the empty group, not the
    // "not both" check.
    QTest::newRow("a group and a note") << QStringList{"maintenance|--group|NORTH|--for|1h|crew on site"} << 2
                                        << "is in group \"NORTH\"" << "" << "";
    QTest::newRow("no end") << QStringList{"maintenance|" + h} << 2 << "needs one of --until" << "" << "";
    // --for and --clear together are two ends, and exactly one end is required.
    QTest::newRow("two ends") << QStringList{"maintenance|" + h + "|--for|1h|--clear"} << 2 << "needs one of" << "" << "";
    QTest::newRow("until on ack") << QStringList{"ack|" + s + "|--for|1h"} << 2 << "belong to maintenance" << "" << "";
    QTest::newRow("a note too long") << QStringList{"ack|" + s + "|" + QString(1001, 'x')} << 2 << "longer than 1000" << ""
                                     << "";
    // The refused second step leaves the first step's acknowledgement in the file untouched.
    QTest::newRow("a refusal keeps the file") << QStringList{"ack|" + s, "ack|2E:8B:F2:00:99:99"} << 2 << "not an element"
                                              << s << "";
}

void TestOperatorMarks::commandLine()
{
    QFETCH(QStringList, steps);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(QString, acks);
    QFETCH(QString, windows);
    Outcome o;
    for (const QString &step : steps) {
        QStringList arguments = step.split(QLatin1Char('|'));
        // --database and its path are inserted after the command word of each step.
        arguments.insert(1, QStringLiteral("--database"));
        arguments.insert(2, m_database);
        // Only the last step's outcome survives the loop, which matches how exitCode and said are
        // defined.
        o = runOperator(arguments);
    }
    QCOMPARE(o.exitCode, exitCode);
    QVERIFY2((o.out + o.err).contains(said), qPrintable(o.out + o.err));
    const store::OperatorStateRead read = store::readOperatorState(path());
    QVERIFY2(read.ok(), qPrintable(read.error));
    QStringList ackMacs;
    for (const store::Acknowledgement &a : read.state.acknowledgements) {
        ackMacs << a.mac;
        // Each acknowledgement carries the injected now, and a non-empty user is recorded with it.
        QCOMPARE(a.time, kNow);
        QVERIFY(!a.user.isEmpty());
    }
    QStringList windowMacs;
    for (const store::Maintenance &m : read.state.maintenance)
        windowMacs << m.mac;
    // The joined strings are compared, so the order of entries in the file counts.
    QCOMPARE(ackMacs.join(QLatin1Char(' ')), acks);
    QCOMPARE(windowMacs.join(QLatin1Char(' ')), windows);
}

void TestOperatorMarks::statusExitWithMarks_data()
{
    // TX-HILLTOP OK, TX-VALLEY AUDIO LOST (1), TX-ABSENT DOWN (2).
    QTest::addColumn<QStringList>("marks"); // run through the real program: "ack MAC" or "maintenance MAC"
    // The expected codes follow the worst counted state: DOWN gives 2 and AUDIO LOST gives 1. A
    // DOWN acknowledged with the flag leaves the AUDIO LOST, so 1; maintenance drops a state even
    // without the flag.
    QTest::addColumn<bool>("ignoreAcknowledged");
    QTest::addColumn<int>("exitCode");

    const QString v = kNoAudio;
    const QString a = kSilent;
    QTest::newRow("nothing marked") << QStringList{} << false << 2;
    QTest::newRow("DOWN acknowledged still counts") << QStringList{"ack " + a} << false << 2;
    QTest::newRow("DOWN acknowledged, ignored") << QStringList{"ack " + a} << true << 1;
    QTest::newRow("both acknowledged, ignored") << QStringList{"ack " + a, "ack " + v} << true << 0;
    QTest::newRow("DOWN in maintenance") << QStringList{"maintenance " + a} << false << 1;
    QTest::newRow("both in maintenance") << QStringList{"maintenance " + a, "maintenance " + v} << false << 0;
    // Acknowledging the OK element changes no count, and the unmarked DOWN still gives 2.
    QTest::newRow("an acknowledged OK element changes nothing") << QStringList{"ack " + kHealthy} << true << 2;
}

void TestOperatorMarks::statusExitWithMarks()
{
    QFETCH(QStringList, marks);
    QFETCH(bool, ignoreAcknowledged);
    QFETCH(int, exitCode);
    // Marks are written by the real program, not runOperator. It uses the real clock, so a
    // one-hour window is active when status runs; one starting at kNow could miss the real present
    // entirely.
    for (const QString &mark : marks) {
        // The first word of a mark is the command and the rest is the MAC.
        QStringList arguments{mark.section(QLatin1Char(' '), 0, 0), QStringLiteral("--database"), m_database,
                              mark.section(QLatin1Char(' '), 1)};
        if (arguments.first() == QLatin1String("maintenance"))
            arguments << QStringLiteral("--for") << QStringLiteral("1h");
        // Each write must succeed, or the exit code below would test the wrong file.
        const Outcome written = runTool(arguments);
        QVERIFY(written.finished);
        QVERIFY2(written.exitCode == 0, qPrintable(written.err));
    }
    QStringList more{QStringLiteral("--interval"), QStringLiteral("1")};
    if (ignoreAcknowledged)
        more << QStringLiteral("--ignore-acknowledged");
    const Outcome o = runTool(statusArguments(more));
    QVERIFY(o.finished);
    QVERIFY2(o.exitCode == exitCode, qPrintable(o.out + o.err));
}

void TestOperatorMarks::statusShowsMarks()
{
    // The note holds a line break and a terminal escape sequence, so each output format has to
    // show how it handles them.
    const QString note = QStringLiteral("crew on the way\nsecond line \x1b[2J");
    QCOMPARE(runTool({QStringLiteral("ack"), QStringLiteral("--database"), m_database, kSilent, note}).exitCode, 0);
    // This acknowledges an element that is OK, which the status run below is expected to end.
    QCOMPARE(runTool({QStringLiteral("ack"), QStringLiteral("--database"), m_database, kHealthy}).exitCode, 0);
    QCOMPARE(runTool({QStringLiteral("maintenance"), QStringLiteral("--database"), m_database, kNoAudio,
                      QStringLiteral("--for"), QStringLiteral("2h"), QStringLiteral("new amplifier")})
                 .exitCode,
             0);
    // Neither group nor others may read or write the file, which can hold operator notes.
    QFile::Permissions mode = QFile::permissions(path());
    QCOMPARE(mode & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());

    // JSON: the marks as objects, the note as typed.
    const Outcome json = runTool(statusArguments({QStringLiteral("--interval"), QStringLiteral("1"),
                                                  QStringLiteral("--format"), QStringLiteral("json")}));
    QVERIFY(json.finished);
    // Exit code 2 because the acknowledged DOWN still counts without --ignore-acknowledged.
    QCOMPARE(json.exitCode, 2);
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QCOMPARE(rows.size(), 3);
    // Rows are indexed by MAC so the checks do not depend on row order.
    QHash<QString, QJsonObject> byMac;
    for (const QJsonValue &row : rows)
        byMac.insert(row.toObject().value("mac").toString(), row.toObject());
    QCOMPARE(byMac[kSilent].value("state").toString(), QStringLiteral("DOWN"));
    // JSON carries the note exactly as typed, line break and escape included.
    QCOMPARE(byMac[kSilent].value("acknowledged").toObject().value("note").toString(), note);
    QVERIFY(!byMac[kSilent].value("acknowledged").toObject().value("user").toString().isEmpty());
    QVERIFY(!byMac[kSilent].contains("maintenance"));
    QCOMPARE(byMac[kNoAudio].value("state").toString(), QStringLiteral("AUDIO LOST")); // the live state stays
    QCOMPARE(byMac[kNoAudio].value("maintenance").toObject().value("note").toString(), QStringLiteral("new amplifier"));
    QVERIFY(byMac[kNoAudio].value("maintenance").toObject().value("until").isString());
    QCOMPARE(byMac[kHealthy].value("state").toString(), QStringLiteral("OK"));
    // The acknowledgement of the OK element is gone from the row, and from the file below, so a
    // later problem on that element shows as unacknowledged.
    QVERIFY(!byMac[kHealthy].contains("acknowledged")); // ended: the element is OK
    // Ended in the file too, as the station and serve end it: a later problem is not taken as seen to.
    const store::OperatorStateRead after = store::readOperatorState(path());
    QVERIFY2(after.ok(), qPrintable(after.error));
    QVERIFY(!after.state.acknowledgement(kHealthy));
    QVERIFY(after.state.acknowledgement(kSilent));

    // Text: one line per element whatever the note holds, the marks in their own column.
    const Outcome text = runTool(statusArguments({QStringLiteral("--interval"), QStringLiteral("1")}));
    QVERIFY(text.finished);
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header and three element lines: the note's line break is escaped and so cannot split a
    // row. SkipEmptyParts drops the empty piece after the final newline.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].contains(QLatin1String("STATE  OPERATOR  ")) || lines[0].contains(QLatin1String("OPERATOR")),
             qPrintable(lines[0]));
    const QString absent = lines.filter(QStringLiteral("TX-ABSENT")).value(0);
    // Text shows the note in escaped form, with a backslash-n and backslash-x1b instead of the raw
    // characters.
    QVERIFY2(absent.contains(QLatin1String("DOWN")) && absent.contains(QLatin1String("ACKNOWLEDGED by "))
                 && absent.contains(QLatin1String("crew on the way\\nsecond line \\x1b[2J")),
             qPrintable(absent));
    const QString valley = lines.filter(QStringLiteral("TX-VALLEY")).value(0);
    QVERIFY2(valley.contains(QLatin1String("AUDIO LOST")) && valley.contains(QLatin1String("MAINTENANCE until "))
                 && valley.contains(QLatin1String("new amplifier")),
             qPrintable(valley));
    // No raw ESC character anywhere in the text output.
    QVERIFY(!text.out.contains(QLatin1Char('\x1b')));

    // Prometheus: both gauges, by MAC.
    const Outcome prometheus = runTool(statusArguments({QStringLiteral("--interval"), QStringLiteral("1"),
                                                        QStringLiteral("--format"), QStringLiteral("prometheus")}));
    // Each gauge is 1 for a marked element and 0 for an unmarked one. The trailing newline stops a
    // value such as 10 from matching.
    QVERIFY2(prometheus.out.contains(QStringLiteral("tramelon_acknowledged{mac=\"%1\"} 1\n").arg(kSilent)), qPrintable(prometheus.out));
    QVERIFY(prometheus.out.contains(QStringLiteral("tramelon_acknowledged{mac=\"%1\"} 0\n").arg(kHealthy)));
    QVERIFY(prometheus.out.contains(QStringLiteral("tramelon_maintenance{mac=\"%1\"} 1\n").arg(kNoAudio)));
    QVERIFY(prometheus.out.contains(QStringLiteral("tramelon_maintenance{mac=\"%1\"} 0\n").arg(kSilent)));
}

void TestOperatorMarks::statusReportsADamagedFile()
{
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Valid JSON up to a cut inside the first acknowledgement.
    const QByteArray damaged = "{\"format\": \"tramelon-operator-state\", \"version\": 1, \"acknowledgements\": [{";
    file.write(damaged);
    file.close();
    const Outcome o = runTool(statusArguments({QStringLiteral("--interval"), QStringLiteral("1")}));
    QVERIFY(o.finished);
    // The unreadable marks do not stop status: the DOWN element still gives exit code 2.
    QCOMPARE(o.exitCode, 2); // the rows still come
    QVERIFY2(o.err.contains(path() + QLatin1String(": damaged: not JSON")), qPrintable(o.err));
    // And the command line does not replace it.
    const Outcome ack = runTool({QStringLiteral("ack"), QStringLiteral("--database"), m_database, kSilent});
    // Exit code 1, not the 2 of a refused argument. The error names the file and says it was left
    // alone.
    QCOMPARE(ack.exitCode, 1);
    QVERIFY2(ack.err.contains(path()) && ack.err.contains(QLatin1String("left as it is")), qPrintable(ack.err));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The damaged bytes stay exactly as they were written.
    QCOMPARE(file.readAll(), damaged);
}

void TestOperatorMarks::serveExportsMarks()
{
    QCOMPARE(runTool({QStringLiteral("ack"), QStringLiteral("--database"), m_database, kSilent, QStringLiteral("van")}).exitCode, 0);
    QCOMPARE(runTool({QStringLiteral("maintenance"), QStringLiteral("--database"), m_database, kNoAudio,
                      QStringLiteral("--for"), QStringLiteral("1h")})
                 .exitCode,
             0);
    // An acknowledgement of an element that is OK ends once serve sees it so.
    store::StoreResult saved = store::editOperatorState(path(), [](store::OperatorState &state) {
        state.acknowledge({kHealthy, QStringLiteral("ana"), QDateTime::currentDateTimeUtc(), QStringLiteral("old")});
        return true;
    });
    QVERIFY2(saved, qPrintable(saved.error));

    ServeProcess serve;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The event log goes under the temporary folder, where the end of this test reads it.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), m_dir->filePath(QStringLiteral("state")));
    serve.process().setProcessEnvironment(environment);
    // Listening on port 0 lets the system choose a free port. waitForListening returns the URL, or
    // an empty string if serve never listens.
    serve.start({QStringLiteral("--database"), m_database, QStringLiteral("--local"), kStation, QStringLiteral("--port"),
                 QString::number(kSnmpPort), QStringLiteral("--listen"), QStringLiteral("127.0.123.1:0"),
                 QStringLiteral("--interval"), QStringLiteral("2")});
    const QString url = serve.waitForListening();
    QVERIFY2(!url.isEmpty(), qPrintable(serve.err()));
    // Two rounds judge every element; then the OK element's acknowledgement is gone from the file.
    QVERIFY(QTest::qWaitFor([this] { return !store::readOperatorState(path()).state.acknowledgement(kHealthy); }, 20000));
    // This scrape is kept and later fed to promtool, while the marks file is still readable.
    const QByteArray metrics = scrape(url);
    QVERIFY2(metrics.contains(QStringLiteral("tramelon_acknowledged{mac=\"%1\"} 1\n").arg(kSilent).toUtf8()), metrics.constData());
    QVERIFY(metrics.contains(QStringLiteral("tramelon_acknowledged{mac=\"%1\"} 0\n").arg(kHealthy).toUtf8()));
    QVERIFY(metrics.contains(QStringLiteral("tramelon_maintenance{mac=\"%1\"} 1\n").arg(kNoAudio).toUtf8()));
    // The readable gauge is 1 while the marks file parses.
    QVERIFY(metrics.contains("tramelon_operator_state_readable 1\n"));
    // The other marks stay.
    const store::OperatorStateRead read = store::readOperatorState(path());
    QVERIFY(read.state.acknowledgement(kSilent));
    // The window was written with the real clock, so it is checked at the real current time.
    QVERIFY(read.state.maintenanceAt(kNoAudio, QDateTime::currentDateTimeUtc()));

    // A damaged file: said once, exported as unreadable, left as it is.
    QFile file(path());
    // Overwrites the file while serve is running.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not json");
    file.close();
    // Each poll makes a new scrape until serve exports the file as unreadable.
    QVERIFY(QTest::qWaitFor([&] { return scrape(url).contains("tramelon_operator_state_readable 0\n"); }, 10000));
    // serve names the file on stderr.
    QVERIFY(QTest::qWaitFor([&] { return serve.err().contains(path() + QLatin1String(": damaged")); }, 10000));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // serve leaves the damaged file as it found it.
    QCOMPARE(file.readAll(), QByteArray("not json"));
    file.close();

    // promtool is optional. When it is not on PATH the format check is skipped without failing.
    if (!QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty()) {
        QProcess promtool;
        promtool.setProcessChannelMode(QProcess::MergedChannels);
        promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(promtool.waitForStarted());
        // The metrics are fed on stdin, and closing the write channel ends the input.
        promtool.write(metrics);
        promtool.closeWriteChannel();
        QVERIFY(promtool.waitForFinished(60000));
        QVERIFY2(promtool.exitCode() == 0, promtool.readAll().constData());
    }

    // The first judgements went to the event log as one summary line.
    QCOMPARE(::kill(serve.process().processId(), SIGTERM), 0);
    QVERIFY(serve.waitForEnd());
    QFile log(m_dir->filePath(QStringLiteral("state/tramelon-nms/events.jsonl")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray events = log.readAll();
    // The summary counts all three elements: the OK one, and both the DOWN and the AUDIO LOST as
    // problems.
    QVERIFY2(events.contains("\"kind\":\"summary\"") && events.contains("3 elements judged: 1 OK, 2 with problems"),
             events.constData());
    // No per-element state change from UNKNOWN is logged for the healthy element, since its first
    // judgement is only in the summary.
    QVERIFY2(!events.contains("\"from\":\"UNKNOWN\",\"kind\":\"state\",\"mac\":\"" + kHealthy.toUtf8()), events.constData());
}

QTEST_GUILESS_MAIN(TestOperatorMarks)
#include "tst_operatormarks.moc"
