/*
 * Runs the tramelon-snmp status command as a child process against simulated devices on loopback
 * addresses. It checks the exit code, the text, JSON and Prometheus output, and what the tool
 * writes to standard error. Before every test function (and every data row), init() makes a fresh
 * temporary folder and a fresh simulated fleet. The test then writes an nms.ini database of chosen
 * elements with writeDatabase() and starts the tool through runTool(), script or setpriv, or a
 * QProcess of its own. The simulator lives in this process, so the tool is only answered while
 * this process keeps handling events.
 */
#include "healthrow.h"
#include "signalwatch.h"
#include "simulator.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// tramelon-snmp status run as a scheduler runs it, against simulated devices on loopback.
namespace {

// TRAMELON_BINARY_DIR must be a string literal macro, since it is joined to the rest of the path
// at compile time; initTestCase() stops the whole run if the tool is not there.
const QString kTool = QStringLiteral(TRAMELON_BINARY_DIR "/tools/snmp/tramelon-snmp");
// Passed as --local, the address the tool sends from; stationAddressNotOnThisComputer() shows that
// a non-local address makes it exit 3.
const QString kStation = QStringLiteral("127.0.81.1");
// A port above 1024, so no privileges are needed to bind it; the simulator serves SNMP here and
// statusArguments() passes it to the tool as --port.
constexpr quint16 kSnmpPort = 16181;
// Given to the simulator with setDelayPort(); no test here passes it to the tool.
constexpr quint16 kDelayPort = 16182;

// A default-built Outcome (finished false, exitCode -1, empty texts) stands for a tool that did
// not start or was killed at the deadline, so each test checks finished first.
struct Outcome
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the tool while this process's event loop serves the simulated devices.
Outcome runTool(const QString &program, const QStringList &arguments, int timeoutMs = 30000)
{
    QProcess tool;
    tool.start(program, arguments);
    // A program that cannot start gives the empty Outcome, and the caller's QVERIFY(o.finished)
    // reports it.
    if (!tool.waitForStarted())
        return {};
    QDeadlineTimer deadline(timeoutMs);
    // QTest::qWait keeps handling events while it waits, so the simulator in this process can
    // answer the tool; a blocking waitForFinished() would leave every request unanswered until the
    // deadline.
    while (tool.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    // Still running at the deadline (30 s by default): it is killed and reaped so no process
    // outlives the test, and it counts as not finished.
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    // The event handling during qWait also drains the pipes into QProcess's buffers, so reading
    // everything after the exit loses nothing.
    return {true, tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}

// One element as enrolment leaves it in nms.ini.
struct Element
{
    QString mac; // twelve hex digits, the section name
    QString name;
    QString address;
    QString role; // "1" ENCODER, "2" DECODER
    // Written as SFN=1 or SFN=0.
    bool sfn = false;
};

// Writes one INI section per element, in list order, and replaces any earlier content; an empty
// list gives an empty file, which the "no elements" row uses. NAME is padded to 16 characters with
// trailing spaces, yet states() expects the name back without them. IP and SNMPIP both get the
// element's address. It returns false only when the file cannot be opened.
bool writeDatabase(const QString &path, const QList<Element> &elements)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const Element &e : elements)
        file.write(QStringLiteral("[%1]\nNAME=%2\nIP=%3\nROLE=%4\nSNMPIP=%3\nSNMPRO=mossgate\nSNMPRW=wrenfold\nSFN=%5\n")
                       .arg(e.mac, e.name.leftJustified(16), e.address, e.role, e.sfn ? "1" : "0")
                       .toUtf8());
    return true;
}

// Turns a twelve-digit section name into the colon form the tool reports, two digits per group:
// 2E8BF2900031 becomes 2E:8B:F2:90:00:31.
QString colonMac(const QString &section)
{
    QStringList pairs;
    for (int i = 0; i < 12; i += 2)
        pairs << section.mid(i, 2);
    return pairs.join(QLatin1Char(':'));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named X_data() supplies the rows for X().
// init() and cleanup() wrap every row of every test, so each row starts with its own folder,
// database path and fleet.
class TestStatus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void states_data();
    void states();
    void textFormat();
    void prometheusFormat();
    void unreadableDatabase_data();
    void unreadableDatabase();
    void usageErrorIsUnknown();
    void stationAddressNotOnThisComputer();
    void progressOnlyOnATerminal();
    void stopSignals_data();
    void stopSignals();

private:
    QStringList statusArguments(const QStringList &more) const;
    // The simulated fleet, healthy and in trouble: see states_data().
    bool startFleet();

    // QTemporaryDir deletes its folder when destroyed, so resetting this pointer in cleanup()
    // removes the database and any FIFO or socket made in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Serves the fleet built in startFleet() through this process's event loop.
    std::unique_ptr<devsim::Simulator> m_simulator;
    // Path of nms.ini inside m_dir; init() sets it again for every row.
    QString m_database;
};

void TestStatus::initTestCase()
{
    // Stops the run at once when the tool was not built, so the tests do not each fail on a start
    // error.
    QVERIFY(QFile::exists(kTool));
}

void TestStatus::init()
{
    // A new folder for each row, so files left by one test never reach the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_database = m_dir->filePath(QStringLiteral("nms.ini"));
    // If the fleet cannot start, init() fails and Qt Test skips the row's test body.
    QVERIFY(startFleet());
}

void TestStatus::cleanup()
{
    // The simulator goes first and the folder second, in reverse of how init() built them.
    m_simulator.reset();
    m_dir.reset();
}

bool TestStatus::startFleet()
{
    // Replaces any earlier simulator. All devices share kSnmpPort and kDelayPort and are told
    // apart by their own loopback addresses.
    m_simulator = std::make_unique<devsim::Simulator>();
    m_simulator->setSnmpPort(kSnmpPort);
    m_simulator->setDelayPort(kDelayPort);
    for (const QString &spec : {QStringLiteral("encoder@127.0.81.11,name=STUDIO-A"),
                                QStringLiteral("decoder@127.0.81.21,name=TX-HILLTOP"),
                                QStringLiteral("decoder@127.0.81.22,name=TX-VALLEY,audiostop=1"),
                                QStringLiteral("decoder@127.0.81.23,name=TX-COAST,badrx=40"),
                                QStringLiteral("decoder@127.0.81.24,name=TX-RIDGE,sfn=1,syncstop=1")}) {
        // addDevice() reports a rejected spec through a null device and an error text. The text is
        // logged before false is returned.
        const auto added = m_simulator->addDevice(spec);
        if (!added.device) {
            qWarning() << added.error;
            return false;
        }
    }
    return true;
}

// Common arguments for one poll of m_database from kStation against the simulator's port, with the
// test's own options appended: statusArguments({"--format", "json"}) ends in --port 16181 --format
// json.
QStringList TestStatus::statusArguments(const QStringList &more) const
{
    return QStringList{QStringLiteral("status"), QStringLiteral("--database"), m_database, QStringLiteral("--local"),
                       kStation, QStringLiteral("--port"), QString::number(kSnmpPort)}
           + more;
}

void TestStatus::states_data()
{
    // Simulated: 127.0.81.11 ENCODER and .21 DECODER healthy, .22 audio stopped, .23 bad RX frames
    // growing, .24 SFN with its PTP syncs stopped; nothing on .31.
    QTest::addColumn<QStringList>("addresses");
    // One expected state per address, in the same order, which is also the order of the tool's
    // JSON rows.
    QTest::addColumn<QStringList>("states");
    // The rows expect 0 when every state is OK, 1 for AUDIO LOST, ERRORS or SYNC, 2 when any
    // element is DOWN, and 3 when an element is UNKNOWN and nothing is in trouble.
    QTest::addColumn<int>("exitCode");
    QTest::newRow("all OK") << QStringList{"127.0.81.11", "127.0.81.21"} << QStringList{"OK", "OK"} << 0;
    QTest::newRow("one AUDIO LOST") << QStringList{"127.0.81.11", "127.0.81.22"} << QStringList{"OK", "AUDIO LOST"}
                                    << 1;
    QTest::newRow("one DOWN") << QStringList{"127.0.81.31", "127.0.81.21"} << QStringList{"DOWN", "OK"} << 2;
    QTest::newRow("one ERRORS") << QStringList{"127.0.81.23", "127.0.81.11"} << QStringList{"ERRORS", "OK"} << 1;
    QTest::newRow("one SYNC") << QStringList{"127.0.81.21", "127.0.81.24"} << QStringList{"OK", "SYNC"} << 1;
    QTest::newRow("DOWN outranks AUDIO LOST") << QStringList{"127.0.81.22", "127.0.81.31"}
                                              << QStringList{"AUDIO LOST", "DOWN"} << 2;
    // An empty database still exits 0; the end of states() checks the warning on standard error.
    QTest::newRow("no elements") << QStringList{} << QStringList{} << 0;
    // An element with an empty address cannot be polled. It is expected as UNKNOWN with exit 3,
    // even next to a healthy device.
    QTest::newRow("a record without an address") << QStringList{"127.0.81.11", ""} << QStringList{"OK", "UNKNOWN"}
                                                 << 3;
    QTest::newRow("trouble outranks UNKNOWN") << QStringList{"", "127.0.81.22"} << QStringList{"UNKNOWN", "AUDIO LOST"}
                                              << 1;
}

void TestStatus::states()
{
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, states);
    QFETCH(int, exitCode);
    QList<Element> elements;
    // Builds the database from the row's addresses, keeping their order.
    for (const QString &address : addresses) {
        const devsim::Device *device = address.isEmpty() ? nullptr : m_simulator->device(address);
        const QString mac = device ? device->mac().remove(QLatin1Char(':'))
                                   : QStringLiteral("2E8BF2%1").arg(address.section('.', 3).toInt() + 900000);
        const QString name = QStringLiteral("AT ") + (address.isEmpty() ? QStringLiteral("NO ADDRESS") : address);
        // Role and SFN flag are read from the simulated device, matching what enrolment would
        // record for it.
        elements << Element{mac, name, address,
                            device && device->role() == devsim::Role::Encoder ? "1" : "2",
                            device && device->valueText(devsim::parameterForKey(QStringLiteral("sfn"))) == "1"};
    }
    QVERIFY(writeDatabase(m_database, elements));
    // JSON is used because each row carries mac, name, address, state and reason as separate
    // fields.
    const Outcome o = runTool(kTool, statusArguments({QStringLiteral("--format"), QStringLiteral("json")}));
    QVERIFY(o.finished);
    QCOMPARE(o.exitCode, exitCode);
    QJsonParseError error;
    // On a parse error array() is empty; the check below then prints the raw output instead of
    // failing on the row count.
    const QJsonArray rows = QJsonDocument::fromJson(o.out.toUtf8(), &error).array();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(o.out));
    // One row per element, in database order, compared pairwise below.
    QCOMPARE(rows.size(), elements.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows.at(i).toObject();
        // The database holds the MAC without colons, but the tool reports it with them.
        QCOMPARE(row.value("mac").toString(), colonMac(elements[i].mac));
        QCOMPARE(row.value("name").toString(), elements[i].name);
        QCOMPARE(row.value("address").toString(), elements[i].address);
        QCOMPARE(row.value("state").toString(), states[i]);
        // Every state other than OK must come with a non-empty reason.
        if (states[i] != QLatin1String("OK"))
            QVERIFY(!row.value("reason").toString().isEmpty());
    }
    // With no elements, the tool must warn on standard error and name the database path, while
    // still exiting 0.
    if (elements.isEmpty())
        QVERIFY2(o.err.contains(QLatin1String("no elements in ") + m_database), qPrintable(o.err));
    else
        QCOMPARE(o.err, QString()); // not a terminal: no progress line
}

void TestStatus::textFormat()
{
    // The device's MAC in colon form; the database gets it with the colons removed.
    const QString mac = m_simulator->device(QStringLiteral("127.0.81.22"))->mac();
    // The braces fill mac, name, address and role, and sfn stays false.
    QVERIFY(writeDatabase(m_database, {{QString(mac).remove(':'), QStringLiteral("TX-VALLEY"),
                                         QStringLiteral("127.0.81.22"), QStringLiteral("2")}}));
    // No --format is given, and the output is expected as a text table.
    const Outcome o = runTool(kTool, statusArguments({}));
    QVERIFY(o.finished);
    QCOMPARE(o.exitCode, 1);
    // The header, one element row and the empty string after the final newline make three parts.
    const QStringList lines = o.out.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith(QLatin1String("NAME ")), qPrintable(o.out));
    // Columns run name, MAC, address, state, separated by two spaces, with TX-VALLEY as the only
    // and therefore widest name.
    QVERIFY2(lines[1].startsWith(QLatin1String("TX-VALLEY  ") + mac + QLatin1String("  127.0.81.22  AUDIO LOST  ")),
             qPrintable(o.out));
    // The equal positions show the state column is aligned under its header by padding.
    QCOMPARE(lines[0].indexOf(QLatin1String("STATE")), lines[1].indexOf(QLatin1String("AUDIO LOST")));
}

void TestStatus::prometheusFormat()
{
    const QString mac = m_simulator->device(QStringLiteral("127.0.81.21"))->mac();
    QVERIFY(writeDatabase(m_database, {{QString(mac).remove(':'), QStringLiteral("TX-HILLTOP"),
                                         QStringLiteral("127.0.81.21"), QStringLiteral("2")}}));
    const Outcome o = runTool(kTool, statusArguments({QStringLiteral("--format"), QStringLiteral("prometheus")}));
    QVERIFY(o.finished);
    QCOMPARE(o.exitCode, 0);
    // Every series for the element carries the same mac label, in colon form.
    const QString labels = QStringLiteral("mac=\"%1\"").arg(mac);
    // Each series is matched with a newline on both sides, so it must be a whole line. The group
    // label is empty because writeDatabase() writes no group key.
    QVERIFY2(o.out.contains(QStringLiteral("\ntramelon_element_info{%1,name=\"TX-HILLTOP\",role=\"DECODER\","
                                           "address=\"127.0.81.21\",group=\"\"} 1\n")
                                .arg(labels)),
             qPrintable(o.out));
    // The value is 1 because the simulated TX-HILLTOP answers.
    QVERIFY2(o.out.contains(QStringLiteral("\ntramelon_up{%1} 1\n").arg(labels)), qPrintable(o.out));
    QVERIFY2(o.out.contains(QStringLiteral("\ntramelon_state{%1,state=\"ok\"} 1\n").arg(labels)), qPrintable(o.out));
    // Only the start of the series is matched; the frame count after it is not checked.
    QVERIFY2(o.out.contains(QStringLiteral("\ntramelon_audio_frames_total{%1,result=\"ok\"} ").arg(labels)),
             qPrintable(o.out));
    // This series has no labels, and its value is not checked.
    QVERIFY(o.out.contains(QLatin1String("\ntramelon_poll_duration_seconds ")));
    // The text checks above run even without promtool; only its syntax check is skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus; scripts/install-deps.sh installs it)");
    QProcess promtool;
    // Channels are merged so the failure message shows promtool's complaints from either stream.
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(promtool.waitForStarted());
    // promtool check metrics reads standard input, and closing the write channel ends that input
    // so it can finish.
    promtool.write(o.out.toUtf8());
    promtool.closeWriteChannel();
    QVERIFY(promtool.waitForFinished(30000));
    QVERIFY2(promtool.exitCode() == 0, promtool.readAll().constData());
}

void TestStatus::unreadableDatabase_data()
{
    // Taken relative to the test folder unless it starts with a slash.
    QTest::addColumn<QString>("relativePath");
    // A piece of the expected message: "ermission denied" matches both "Permission denied" and
    // "permission denied".
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "absent.ini" << "no such file";
    QTest::newRow("a folder") << "folder" << "a folder, not a regular file";
    // plain is a regular file, so nothing can exist below it; the tool is expected to report that
    // as no such file.
    QTest::newRow("below a file") << "plain/nms.ini" << "no such file";
    QTest::newRow("no permission") << "locked.ini" << "ermission denied";
    // Refused at once, never opened: a FIFO would hold the reader until someone writes to it.
    QTest::newRow("a FIFO") << "fifo" << "a FIFO, not a regular file";
    QTest::newRow("a socket") << "socket" << "a socket, not a regular file";
    // An absolute path used as it stands; /dev/null is a character device.
    QTest::newRow("a device") << "/dev/null" << "a device, not a regular file";
}

void TestStatus::unreadableDatabase()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, reason);
    // Every bad entry is made for every row, but only the one named by relativePath is passed to
    // the tool.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    // writeDatabase() with no elements leaves an empty regular file named plain.
    QVERIFY(writeDatabase(m_dir->filePath(QStringLiteral("plain")), {}));
    QVERIFY(writeDatabase(m_dir->filePath(QStringLiteral("locked.ini")), {}));
    // Only the owner's write bit is left, so the file exists but cannot be read.
    QVERIFY(QFile::setPermissions(m_dir->filePath(QStringLiteral("locked.ini")), QFileDevice::WriteOwner));
    // mkfifo returns 0 on success; the FIFO has mode 0600.
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir->filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    // The listening server keeps a socket file at this path, and the server must stay alive until
    // the loop below ends.
    QLocalServer socket;
    QVERIFY(socket.listen(m_dir->filePath(QStringLiteral("socket"))));
    // Root reads any file: the permission case runs the tool as nobody, who may pass the folder.
    QStringList asUser;
    // Only the permission row needs another user, and only when the test runs as root.
    if (relativePath == QLatin1String("locked.ini") && ::geteuid() == 0) {
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("root reads any file, and setpriv is missing to run the tool as another user");
        // setpriv runs kTool as nobody, with group nogroup and no supplementary groups; the tool's
        // own arguments are appended after kTool.
        asUser = {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"), kTool};
        // Mode 0711: the owner keeps full access, and group and others may only pass through the
        // folder.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                         | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    }
    const QString path = relativePath.startsWith(QLatin1Char('/')) ? relativePath : m_dir->filePath(relativePath);
    // A database error must look the same in every format: exit 3, nothing on standard output, and
    // the path and reason on standard error, so no format leaves a partial document.
    for (const char *format : {"text", "json", "prometheus"}) {
        const QStringList arguments{QStringLiteral("status"), QStringLiteral("--database"), path,
                                    QStringLiteral("--format"), QLatin1String(format)};
        // setpriv replaces itself with the tool, so the exit code and output seen here are the
        // tool's own.
        const Outcome o = asUser.isEmpty() ? runTool(kTool, arguments)
                                           : runTool(QStringLiteral("setpriv"), asUser + arguments);
        QVERIFY(o.finished);
        QCOMPARE(o.exitCode, 3);
        QCOMPARE(o.out, QString());
        QVERIFY2(o.err.contains(path) && o.err.contains(reason), qPrintable(o.err));
    }
}

void TestStatus::usageErrorIsUnknown()
{
    // An unknown format and no database: the argument check must fail first, with exit 3 and the
    // usage text.
    const Outcome o = runTool(kTool, {QStringLiteral("status"), QStringLiteral("--format"), QStringLiteral("xml")});
    QVERIFY(o.finished);
    QCOMPARE(o.exitCode, 3);
    QVERIFY(o.err.contains(QLatin1String("bad format: xml")));
    QVERIFY(o.err.contains(QLatin1String("Usage:")));
}

void TestStatus::stationAddressNotOnThisComputer()
{
    // 192.0.2.1 (documentation range) is never local: the bind fails before anything is sent.
    const QString mac = m_simulator->device(QStringLiteral("127.0.81.11"))->mac();
    QVERIFY(writeDatabase(m_database, {{QString(mac).remove(':'), QStringLiteral("STUDIO-A"),
                                         QStringLiteral("127.0.81.11"), QStringLiteral("1")}}));
    // The tool must fail without output when it cannot bind the station address, and its message
    // must name that address.
    const Outcome o = runTool(kTool, {QStringLiteral("status"), QStringLiteral("--database"), m_database,
                                      QStringLiteral("--local"), QStringLiteral("192.0.2.1"), QStringLiteral("--port"),
                                      QString::number(kSnmpPort)});
    QVERIFY(o.finished);
    QCOMPARE(o.exitCode, 3);
    QCOMPARE(o.out, QString());
    QVERIFY2(o.err.contains(QLatin1String("192.0.2.1")), qPrintable(o.err));
}

void TestStatus::progressOnlyOnATerminal()
{
    // script(1) gives the tool a terminal; two polls 2 s apart take longer than the second of grace.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("script (util-linux) is not installed; it provides the terminal");
    const QString mac = m_simulator->device(QStringLiteral("127.0.81.11"))->mac();
    QVERIFY(writeDatabase(m_database, {{QString(mac).remove(':'), QStringLiteral("STUDIO-A"),
                                         QStringLiteral("127.0.81.11"), QStringLiteral("1")}}));
    // script -c takes a single shell command string, so the tool and its arguments are joined with
    // spaces; this relies on no argument containing a space or shell character.
    QStringList command{kTool};
    command += statusArguments({});
    // -q keeps script quiet, -e returns the child's exit code, and /dev/null takes the typescript
    // file, so all terminal output arrives on script's standard output.
    const Outcome o = runTool(script, {QStringLiteral("-qec"), command.join(QLatin1Char(' ')), QStringLiteral("/dev/null")});
    QVERIFY(o.finished);
    QCOMPARE(o.exitCode, 0);
    // The progress line gives the element count and the round; seeing it shows the tool detected a
    // terminal.
    QVERIFY2(o.out.contains(QLatin1String("polling 1 element, round ")), qPrintable(o.out));
    // The line is wiped before the table, so the table reads as without it.
    QVERIFY2(o.out.contains(QLatin1String("\r\x1b[KNAME ")), qPrintable(o.out));
}

void TestStatus::stopSignals_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second"); // 0: none
    QTest::newRow("SIGTERM") << SIGTERM << 0;
    QTest::newRow("SIGINT") << SIGINT << 0;
    // Two signals almost together: the tool is expected to end by the signal itself (CrashExit),
    // with nothing on standard output.
    QTest::newRow("a second one ends it at once") << SIGTERM << SIGINT;
}

void TestStatus::stopSignals()
{
    QFETCH(int, first);
    QFETCH(int, second);
    // One device that answers and one address where nothing does; 60 s between the rounds.
    const QString hilltop = m_simulator->device(QStringLiteral("127.0.81.21"))->mac().remove(QLatin1Char(':'));
    // The second element has a MAC no simulated device has and an address where nothing answers,
    // so its poll keeps the first round going when the signal arrives.
    QVERIFY(writeDatabase(m_database, {{hilltop, "TX-HILLTOP", "127.0.81.21", "2"},
                                       {"2E8BF2008199", "TX-GONE", "127.0.81.99", "2"}}));
    QProcess tool;
    tool.start(kTool, statusArguments({QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--interval"),
                                       QStringLiteral("60")}));
    QVERIFY(tool.waitForStarted());
    // This must succeed before any signal is sent; the single-signal rows expect the tool to
    // handle the signal and exit normally.
    QVERIFY(waitUntilCaught(tool.processId(), first));
    QTest::qWait(300); // into the first round
    // The timer starts just before the signal, so the 10 s bound below measures only the stop.
    QElapsedTimer stopped;
    stopped.start();
    if (second)
        QVERIFY(sendTwoStopsAtOnce(tool.processId(), first, second));
    else
        QCOMPARE(::kill(pid_t(tool.processId()), first), 0);
    // Up to 15 s of event-handling waits; a tool still running after that fails the next check.
    QDeadlineTimer deadline(15000);
    while (tool.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    QCOMPARE(tool.state(), QProcess::NotRunning);
    QVERIFY2(stopped.elapsed() < 10000, "it waited for the rounds"); // they take over 60 s
    const QByteArray out = tool.readAllStandardOutput();
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    // After a second signal, no JSON is expected at all, and no exit code is checked.
    if (second) {
        QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
        QCOMPARE(out, QByteArray());
        return;
    }
    // A single signal must let the tool finish normally, say which signal stopped it, and print
    // what it had gathered.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(err.contains(QStringLiteral("stopped on %1").arg(first == SIGINT ? "SIGINT" : "SIGTERM")), qPrintable(err));
    // Whole rows of what was known, every element named, and the exit status those rows give.
    QJsonParseError error;
    // The output must still be a complete JSON array with both elements.
    const QJsonArray rows = QJsonDocument::fromJson(out, &error).array();
    QVERIFY2(error.error == QJsonParseError::NoError, out.constData());
    QCOMPARE(rows.size(), 2);
    QList<snmptool::HealthRow> states;
    for (const QJsonValue &row : rows) {
        snmptool::HealthRow r;
        r.state = row.toObject().value("state").toString();
        QVERIFY2(!r.state.isEmpty(), out.constData());
        states << r;
    }
    // Each HealthRow gets only its printed state. The tool's exit code must equal what
    // statusExit() gives for those rows, whatever states the interrupted round left.
    QCOMPARE(tool.exitCode(), int(snmptool::statusExit(states)));
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, which is enough for QProcess, QLocalServer and
// the simulator, with no display.
QTEST_GUILESS_MAIN(TestStatus)
#include "tst_status.moc"
