// Groups from the command line to the readers: `group` files an element (and refuses what it
// should, leaving the database as it was), `status --group` looks at one group and shows the
// group in text and JSON, `serve` labels the info series with it, and `maintenance --group`
// covers the members. status, serve and maintenance run as the real program against simulated
// devices on loopback (127.0.130.x).
#include "groupcommand.h"
#include "serveprocess.h"
#include "servefixture.h"
#include "simulator.h"
#include "store/elementdatabase.h"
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

namespace {

// initTestCase checks that this path exists, so a missing build fails once, up front.
const QString kTool = ServeProcess::toolPath();
const QString kStation = QStringLiteral("127.0.130.1");
constexpr quint16 kSnmpPort = 16431;
constexpr quint16 kDelayPort = 16432;

// kLoose is never filed by fileSites, and no simulated device is set up for kSouth's address.
const QString kNorth1 = QStringLiteral("2E:8B:F2:00:82:15"); // 127.0.130.21, answers: OK
const QString kNorth2 = QStringLiteral("2E:8B:F2:00:82:16"); // 127.0.130.22, audio stopped: AUDIO LOST
const QString kSouth = QStringLiteral("2E:8B:F2:00:82:1F");  // 127.0.130.31, nothing there: DOWN
const QString kLoose = QStringLiteral("2E:8B:F2:00:82:20");  // 127.0.130.32, answers, in no group

// The defaults, finished false and exit code -1, are what runTool returns with {} when the program
// cannot start or is killed after its timeout.
struct Outcome
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// The real program, while this process's event loop serves the simulated devices.
Outcome runTool(const QStringList &arguments, int timeoutMs = 30000)
{
    // It polls with qWait instead of blocking in waitForFinished, so the simulated devices in this
    // process keep answering while the program runs. On timeout the program is killed and the
    // result is marked not finished. The output is read only after exit.
    QProcess tool;
    tool.start(kTool, arguments);
    if (!tool.waitForStarted())
        return {};
    QDeadlineTimer deadline(timeoutMs);
    while (tool.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return {true, tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}

// It calls the group command in-process. Flushing the streams is needed before their strings are
// read, because QTextStream buffers what it writes. The result is always marked finished.
Outcome runGroup(const QStringList &arguments)
{
    QString out;
    QString err;
    QTextStream o(&out);
    QTextStream e(&err);
    const int code = snmptool::runGroup(arguments, o, e);
    o.flush();
    e.flush();
    return {true, code, out, err};
}

// An unreadable or missing file gives an empty array, so two reads of a missing file compare
// equal.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A timeout returns an empty body, which never contains what the waits below look for, so they
// keep retrying until their own deadline.
QByteArray scrape(const QString &url)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        return {};
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

} // namespace

class TestGroups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void groupCommand_data();
    void groupCommand();
    void statusByGroup_data();
    void statusByGroup();
    void statusTextWithAndWithoutGroups();
    void maintenanceOfAGroup();
    void serveLabelsTheGroup();

private:
    // --interval 1 keeps each status run short. The extra arguments go after the fixed ones.
    QStringList statusArguments(const QStringList &more) const
    {
        return QStringList{QStringLiteral("status"), QStringLiteral("--database"), m_database, QStringLiteral("--local"),
                           kStation, QStringLiteral("--port"), QString::number(kSnmpPort), QStringLiteral("--interval"),
                           QStringLiteral("1")}
               + more;
    }
    // The sites as the operator files them: North holds two, South one, the fourth none.
    void fileSites()
    {
        // The real binary runs here, not runGroup, so filing also goes through the installed
        // command path. A failed QVERIFY marks the test failed but returns only from this helper.
        for (const auto &[mac, group] : {std::pair{kNorth1, "North"}, std::pair{kNorth2, "North"}, std::pair{kSouth, "South"}}) {
            const Outcome o = runTool({QStringLiteral("group"), QStringLiteral("--database"), m_database, mac,
                                       QString::fromLatin1(group)});
            QVERIFY2(o.finished && o.exitCode == 0, qPrintable(o.err));
        }
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<devsim::Simulator> m_simulator;
    QString m_database;
};

void TestGroups::initTestCase()
{
    QVERIFY(QFile::exists(kTool));
}

void TestGroups::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_database = m_dir->filePath(QStringLiteral("nms.ini"));
    // Four elements in role 2, with MACs written without colons. Only three of them get a
    // simulated device below.
    QVERIFY(writeDatabase(m_database, {{"2E8BF2008215", "TX-NORTH-1", "127.0.130.21", "2"},
                                       {"2E8BF2008216", "TX-NORTH-2", "127.0.130.22", "2"},
                                       {"2E8BF200821F", "TX-SOUTH", "127.0.130.31", "2"},
                                       {"2E8BF2008220", "TX-LOOSE", "127.0.130.32", "2"}}));
    m_simulator = std::make_unique<devsim::Simulator>();
    m_simulator->setSnmpPort(kSnmpPort);
    m_simulator->setDelayPort(kDelayPort);
    for (const QString &spec : {QStringLiteral("decoder@127.0.130.21,name=TX-NORTH-1"),
                                QStringLiteral("decoder@127.0.130.22,name=TX-NORTH-2,audiostop=1"),
                                QStringLiteral("decoder@127.0.130.32,name=TX-LOOSE")}) {
        const auto added = m_simulator->addDevice(spec);
        QVERIFY2(added.device, qPrintable(added.error));
    }
}

void TestGroups::cleanup()
{
    // The simulator and the temporary directory are dropped after each test, so every row starts
    // with fresh devices and an unmodified database.
    m_simulator.reset();
    m_dir.reset();
}

void TestGroups::groupCommand_data()
{
    QTest::addColumn<QStringList>("steps"); // each: the arguments after "group --database PATH", '|' between
    QTest::addColumn<int>("exitCode");      // of the last step
    QTest::addColumn<QString>("said");      // a part of what the last step printed (out or err)
    QTest::addColumn<QString>("groups");    // "MAC=group" of every filed element after, in file order

    const QString n = kNorth1;
    QTest::newRow("file") << QStringList{n + "|Site North"} << 0 << "TX-NORTH-1 [" + n + "] filed under group Site North"
                          << n + "=Site North";
    // Lower-case twelve digits are accepted for the MAC. Leading, trailing and repeated blanks in
    // the name are trimmed and collapsed to one.
    QTest::newRow("by twelve digits, blanks made one") << QStringList{"2e8bf2008215|  Site   North "} << 0
                                                       << "filed under group Site North" << n + "=Site North";
    QTest::newRow("moved") << QStringList{n + "|North", n + "|South"} << 0 << "filed under group South" << n + "=South";
    QTest::newRow("again: nothing written") << QStringList{n + "|North", n + "|North"} << 0 << "in group North already"
                                            << n + "=North";
    QTest::newRow("--clear") << QStringList{n + "|North", n + "|--clear"} << 0 << "taken out of group North" << "";
    // The step "MAC|" splits into the MAC and an empty string, so an empty name argument really is
    // passed.
    QTest::newRow("empty name clears") << QStringList{n + "|North", n + "|"} << 0 << "taken out of group North" << "";
    QTest::newRow("clear of nothing") << QStringList{n + "|--clear"} << 0 << "was in no group" << "";
    QTest::newRow("a MAC not in the database") << QStringList{"2E:8B:F2:00:99:99|North"} << 2 << "is not an element of"
                                               << "";
    QTest::newRow("not a MAC") << QStringList{"TX-NORTH-1|North"} << 2 << "is not a MAC" << "";
    // The empty step splits into one empty string, which the test turns into no arguments at all.
    QTest::newRow("no MAC") << QStringList{""} << 2 << "needs the element's MAC" << "";
    QTest::newRow("no name") << QStringList{n} << 2 << "needs a NAME, or --clear" << "";
    QTest::newRow("two names") << QStringList{n + "|North|South"} << 2 << "quote a name" << "";
    // The first step succeeds. The second would put a section header on a new line, so it is
    // refused, and the earlier North filing must still be there.
    QTest::newRow("a line break, refused") << QStringList{n + "|North", n + "|North\n[2E8BF2008216]"} << 2 << "one line"
                                           << n + "=North";
    QTest::newRow("an escape, refused") << QStringList{n + "|\x1b[2JNorth"} << 2 << "control characters" << "";
    QTest::newRow("'=' refused") << QStringList{n + "|ROLE=1"} << 2 << "cannot hold '='" << "";
    // 65 characters is one more than the limit the message names.
    QTest::newRow("too long") << QStringList{n + "|" + QString(65, 'x')} << 2 << "at most 64" << "";
    // Two characters outside Latin-1 make the name refused.
    QTest::newRow("beyond Latin-1") << QStringList{n + QString::fromUtf8("|\u6771\u4eac")} << 2 << "Latin-1" << "";
    QTest::newRow("an unknown option") << QStringList{n + "|North|--force"} << 2 << "--force" << "";
    // The step's own --database comes after the prepended one. The row expects the read of the
    // nonexistent path to fail with exit code 1.
    QTest::newRow("a database that is not there")
        << QStringList{"--database|/nonexistent-tramelon/nms.ini|" + n + "|North"} << 1 << "cannot read the database" << "";
}

void TestGroups::groupCommand()
{
    QFETCH(QStringList, steps);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(QString, groups);
    Outcome o;
    QByteArray before;
    for (const QString &step : steps) {
        QStringList arguments = step.split(QLatin1Char('|'));
        // Splitting an empty string gives one empty element, not an empty list.
        if (arguments == QStringList{QString()})
            arguments.clear();
        arguments.prepend(m_database);
        arguments.prepend(QStringLiteral("--database"));
        arguments.prepend(QStringLiteral("group"));
        // The snapshot is retaken before every step, so the byte comparison below covers only the
        // last step.
        before = fileBytes(m_database);
        o = runGroup(arguments);
    }
    QCOMPARE(o.exitCode, exitCode);
    QVERIFY2((o.out + o.err).contains(said), qPrintable(o.out + o.err));
    // A refusal, or a name it already had, leaves the file as it was, byte for byte.
    if (exitCode != 0 || said.contains(QLatin1String("already")) || said.contains(QLatin1String("no group")))
        QCOMPARE(fileBytes(m_database), before);
    QStringList filed;
    // The database is read back from disk, so the check sees what was written, not what the
    // command reported.
    for (const store::Element &e : store::ElementDatabase(m_database).elements())
        if (!e.group.isEmpty())
            filed << e.mac + QLatin1Char('=') + e.group;
    QCOMPARE(filed.join(QLatin1Char(' ')), groups);
}

void TestGroups::statusByGroup_data()
{
    QTest::addColumn<QString>("group");    // --group; empty: none given
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("rows");     // "MAC=STATE/group" in file order
    QTest::addColumn<QString>("said");     // part of the error output

    const QString n1 = kNorth1, n2 = kNorth2, s = kSouth, l = kLoose;
    // The exit code follows the worst state shown. DOWN gives 2, AUDIO LOST alone gives 1, and a
    // group with no members gives 3.
    QTest::newRow("all") << "" << 2
                         << n1 + "=OK/North " + n2 + "=AUDIO LOST/North " + s + "=DOWN/South " + l + "=OK/" << "";
    QTest::newRow("North") << "North" << 1 << n1 + "=OK/North " + n2 + "=AUDIO LOST/North" << "";
    QTest::newRow("South") << "South" << 2 << s + "=DOWN/South" << "";
    // The name is trimmed before it is matched. Matching is case-sensitive, as the "north" row
    // shows.
    QTest::newRow("blanks around the name") << " South " << 2 << s + "=DOWN/South" << "";
    QTest::newRow("a group nobody is in: UNKNOWN, never OK") << "Nowhere" << 3 << "" << "is in group \"Nowhere\"";
    QTest::newRow("names are exact") << "north" << 3 << "" << "is in group \"north\"";
    QTest::newRow("a name that is none") << "a=b" << 3 << "" << "cannot hold '='";
    QTest::newRow("empty") << "  " << 3 << "" << "the group name is empty";
}

void TestGroups::statusByGroup()
{
    QFETCH(QString, group);
    QFETCH(int, exitCode);
    QFETCH(QString, rows);
    QFETCH(QString, said);
    fileSites();
    QStringList more{QStringLiteral("--format"), QStringLiteral("json")};
    // An empty group in the data means no --group option at all, not an empty one; the "empty" row
    // passes blanks instead.
    if (!group.isEmpty())
        more << QStringLiteral("--group") << group;
    const Outcome o = runTool(statusArguments(more));
    QVERIFY(o.finished);
    QVERIFY2(o.exitCode == exitCode, qPrintable(o.out + o.err));
    QVERIFY2(o.err.contains(said), qPrintable(o.err));
    QStringList shown;
    for (const QJsonValue &row : QJsonDocument::fromJson(o.out.toUtf8()).array()) {
        const QJsonObject object = row.toObject();
        // An element in no group has no "group" field at all, as before groups.
        QCOMPARE(object.contains(QStringLiteral("group")), !object.value(QStringLiteral("group")).toString().isEmpty());
        shown << object.value(QStringLiteral("mac")).toString() + QLatin1Char('=') + object.value(QStringLiteral("state")).toString()
                     + QLatin1Char('/') + object.value(QStringLiteral("group")).toString();
    }
    QCOMPARE(shown.join(QLatin1Char(' ')), rows);
}

void TestGroups::statusTextWithAndWithoutGroups()
{
    // A database without groups prints as it always did: no GROUP column.
    const Outcome plain = runTool(statusArguments({}));
    QVERIFY(plain.finished);
    const auto words = [](const QString &line) { return line.split(QLatin1Char(' '), Qt::SkipEmptyParts); };
    QCOMPARE(words(plain.out.section(QLatin1Char('\n'), 0, 0)),
             (QStringList{"NAME", "MAC", "ADDRESS", "STATE", "REASON"}));

    fileSites();
    // A group a hand planted an escape into shows it harmlessly.
    QByteArray bytes = fileBytes(m_database);
    // The escape is written straight into the file, because the group command would refuse it.
    bytes.replace("[2E8BF2008220]\n", "[2E8BF2008220]\nGROUP=Lab\x1b[2J\n");
    QFile file(m_database);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    const Outcome grouped = runTool(statusArguments({}));
    QVERIFY(grouped.finished);
    const QStringList lines = grouped.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header line plus one line per element: four elements give five lines.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(words(lines[0]), (QStringList{"NAME", "GROUP", "MAC", "ADDRESS", "STATE", "REASON"}));
    // Only the first three words are compared, because the columns that follow depend on the poll.
    QCOMPARE(words(lines.filter(QStringLiteral("TX-SOUTH")).value(0)).mid(0, 3), (QStringList{"TX-SOUTH", "South", kSouth}));
    QVERIFY(!grouped.out.contains(QLatin1Char('\x1b')));
    // ESC and the '[' after it each come out as U+FFFD, so the terminal receives no escape
    // sequence.
    QVERIFY2(lines.filter(QStringLiteral("TX-LOOSE")).value(0).contains(QString::fromUtf8("Lab\uFFFD\uFFFD2J")),
             qPrintable(grouped.out));
}

void TestGroups::maintenanceOfAGroup()
{
    fileSites();
    // Refused before: nobody in the group; a name that is none.
    Outcome o = runTool({QStringLiteral("maintenance"), QStringLiteral("--database"), m_database, QStringLiteral("--group"),
                         QStringLiteral("Nowhere"), QStringLiteral("--for"), QStringLiteral("1h")});
    QCOMPARE(o.exitCode, 2);
    QVERIFY2(o.err.contains(QLatin1String("is in group \"Nowhere\"")), qPrintable(o.err));
    QVERIFY(!QFile::exists(store::operatorStatePath(m_database)));
    o = runTool({QStringLiteral("maintenance"), QStringLiteral("--database"), m_database, QStringLiteral("--group"),
                 QStringLiteral("[x]"), QStringLiteral("--for"), QStringLiteral("1h")});
    QCOMPARE(o.exitCode, 2);

    // The trailing free argument becomes the reason, shown after ": " on each member's line.
    o = runTool({QStringLiteral("maintenance"), QStringLiteral("--database"), m_database, QStringLiteral("--group"),
                 QStringLiteral("North"), QStringLiteral("--for"), QStringLiteral("1h"), QStringLiteral("new mast")});
    QVERIFY2(o.exitCode == 0, qPrintable(o.err));
    QVERIFY2(o.out.contains(QLatin1String("TX-NORTH-1 [") + kNorth1 + QLatin1String("] in maintenance until"))
                 && o.out.contains(QLatin1String("TX-NORTH-2 [")) && o.out.contains(QLatin1String(": new mast")),
             qPrintable(o.out));
    // One maintenance window per North member, in database order; South's and the loose element's
    // are not there.
    const store::OperatorStateRead read = store::readOperatorState(store::operatorStatePath(m_database));
    QVERIFY2(read.ok(), qPrintable(read.error));
    QStringList windows;
    for (const store::Maintenance &m : read.state.maintenance)
        windows << m.mac;
    QCOMPARE(windows, (QStringList{kNorth1, kNorth2}));

    // North's AUDIO LOST no longer counts; South's DOWN still does.
    QCOMPARE(runTool(statusArguments({QStringLiteral("--group"), QStringLiteral("North")})).exitCode, 0);
    QCOMPARE(runTool(statusArguments({})).exitCode, 2);

    o = runTool({QStringLiteral("maintenance"), QStringLiteral("--database"), m_database, QStringLiteral("--group"),
                 QStringLiteral("North"), QStringLiteral("--clear")});
    // The clear prints one "out of maintenance" line per member and empties the list of windows.
    QVERIFY2(o.exitCode == 0 && o.out.count(QLatin1String("out of maintenance")) == 2, qPrintable(o.out + o.err));
    QVERIFY(store::readOperatorState(store::operatorStatePath(m_database)).state.maintenance.isEmpty());
    // Once maintenance is cleared, North's AUDIO LOST counts again and its exit code goes back to
    // 1.
    QCOMPARE(runTool(statusArguments({QStringLiteral("--group"), QStringLiteral("North")})).exitCode, 1);
}

void TestGroups::serveLabelsTheGroup()
{
    fileSites();
    // Quotes and a backslash are a name's right; the exposition escapes them.
    QCOMPARE(runTool({QStringLiteral("group"), QStringLiteral("--database"), m_database, kSouth,
                      QStringLiteral("South \"A\" \\ B")})
                 .exitCode,
             0);
    ServeProcess serve;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Whatever serve keeps under the XDG state directory goes into the test's temporary directory.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), m_dir->filePath(QStringLiteral("state")));
    serve.process().setProcessEnvironment(environment);
    serve.start({QStringLiteral("--database"), m_database, QStringLiteral("--local"), kStation, QStringLiteral("--port"),
                 QString::number(kSnmpPort), QStringLiteral("--listen"), QStringLiteral("127.0.130.1:0"),
                 QStringLiteral("--interval"), QStringLiteral("2")});
    const QString url = serve.waitForListening();
    QVERIFY2(!url.isEmpty(), qPrintable(serve.err()));
    QByteArray metrics;
    // South being reported as down shows that a poll round has finished. This scrape is kept for
    // the checks below and for promtool.
    QVERIFY(QTest::qWaitFor([&] { return (metrics = scrape(url)).contains("tramelon_state{mac=\"" + kSouth.toUtf8() + "\",state=\"down\"} 1"); },
                            20000));
    // The label order is written out in full, so a change in the order or the set of labels fails
    // the contains checks.
    const auto info = [](const QString &mac, const QString &name, const QString &address, const QString &group) {
        return QStringLiteral("tramelon_element_info{mac=\"%1\",name=\"%2\",role=\"DECODER\",address=\"%3\",group=\"%4\"} 1\n")
            .arg(mac, name, address, group)
            .toUtf8();
    };
    QVERIFY2(metrics.contains(info(kNorth1, QStringLiteral("TX-NORTH-1"), QStringLiteral("127.0.130.21"), QStringLiteral("North"))),
             metrics.constData());
    // In the exposition a quote becomes \" and a backslash becomes \\, the escaping Prometheus'
    // text format uses.
    QVERIFY(metrics.contains(info(kSouth, QStringLiteral("TX-SOUTH"), QStringLiteral("127.0.130.31"),
                                  QStringLiteral("South \\\"A\\\" \\\\ B"))));
    // An element in no group still has the group label, with an empty value.
    QVERIFY(metrics.contains(info(kLoose, QStringLiteral("TX-LOOSE"), QStringLiteral("127.0.130.32"), QString())));
    // Only the info series carries it: the others keep the MAC alone, so a new group starts no new series.
    QVERIFY(metrics.contains("tramelon_up{mac=\"" + kNorth1.toUtf8() + "\"} 1\n"));

    // Filed elsewhere while serve runs: the label follows at the next reading of the database.
    QCOMPARE(runTool({QStringLiteral("group"), QStringLiteral("--database"), m_database, kLoose, QStringLiteral("Lab")}).exitCode,
             0);
    QVERIFY(QTest::qWaitFor([&] { return scrape(url).contains(info(kLoose, QStringLiteral("TX-LOOSE"), QStringLiteral("127.0.130.32"),
                                                                   QStringLiteral("Lab"))); },
                            20000));

    // This only runs where promtool is installed. It checks the scrape taken before TX-LOOSE was
    // filed, fed on standard input, and merges stderr into the output so the reason shows on
    // failure.
    if (!QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty()) {
        QProcess promtool;
        promtool.setProcessChannelMode(QProcess::MergedChannels);
        promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(promtool.waitForStarted());
        promtool.write(metrics);
        promtool.closeWriteChannel();
        QVERIFY(promtool.waitForFinished(60000));
        QVERIFY2(promtool.exitCode() == 0, promtool.readAll().constData());
    }
}

QTEST_MAIN(TestGroups)
#include "tst_groups.moc"
