/*
 * Runs the tramelon-snmp tool's bulk command as a child process against six simulated devices that
 * init sets up. Each device has a matching record in a fresh INI database in a temporary
 * directory. runTool polls with QTest::qWait instead of blocking, so this process's event loop
 * keeps the simulator answering. Each test then compares the exit code and output with what each
 * device and record holds and with the audit log beside the database. nothingChanged is the shared
 * check for runs that must send nothing.
 */
#include "inifixture.h"
#include "simulator.h"

#include "provisioning/auditlog.h"
#include "store/elementdatabase.h"
#include "store/elementrecord.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// tramelon-snmp bulk run as a program against simulated devices: what each device and record
// holds afterwards, what the audit log says, and what is refused before anything is sent.
namespace {

// The tool's path is fixed at build time from TRAMELON_BINARY_DIR; init fails when the binary is
// not there.
const QString kTool = QStringLiteral(TRAMELON_BINARY_DIR "/tools/snmp/tramelon-snmp");
// Provisioning tests keep to 127.0.30-39.x; this one to 127.0.39.x.
const QString kStation = QStringLiteral("127.0.39.1");
constexpr quint16 kSnmpPort = 16390;

// exitCode stays -1 when the tool did not start or was killed, which sets such a run apart from
// the tool's own exit codes 0, 1 and 2.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the tool while this process's event loop serves the devices.
Run runTool(const QStringList &arguments)
{
    // The tool is started before anything waits, so the simulator in this process is ready to
    // answer it.
    QProcess tool;
    tool.start(kTool, arguments);
    if (!tool.waitForStarted())
        return {};
    // After 30 s the tool is killed and reaped, so no child outlives the test, and an empty Run is
    // returned.
    QDeadlineTimer deadline(30000);
    while (tool.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    // Output is read only once the process has finished, so the whole of stdout and stderr is
    // available.
    return {tool.exitCode(), QString::fromLocal8Bit(tool.readAllStandardOutput()),
            QString::fromLocal8Bit(tool.readAllStandardError())};
}

// The simulated fleet: three decoders that take the value, one that refuses it, one that is
// silent, and an encoder, which has no buffer.
struct Unit
{
    const char *name;
    int host; // 127.0.39.host
    const char *role;
    // Appended as it stands to the device spec, so each non-empty value starts with a comma.
    const char *faults;
};
constexpr Unit kUnits[] = {
    {"RX-A", 10, "decoder", ""},
    {"RX-B", 11, "decoder", ""},
    {"RX-C", 12, "decoder", ""},
    {"RX-REFUSES", 13, "decoder", ",error=2:3"},
    {"RX-SILENT", 14, "decoder", ",drop=100"},
    {"TX-A", 15, "encoder", ""},
};

QString addressOf(const Unit &u)
{
    return QStringLiteral("127.0.39.%1").arg(u.host);
}
// The simulator's MAC: 2E:8B:F2 and the address's last three bytes.
QString macOf(const Unit &u)
{
    // The host is printed as two uppercase hex digits: host 14 gives 0E, so RX-SILENT is
    // 2E:8B:F2:00:27:0E.
    return QStringLiteral("2E:8B:F2:00:27:%1").arg(u.host, 2, 16, QLatin1Char('0')).toUpper();
}
QString sectionOf(const Unit &u)
{
    // The database section name for the unit, taken from its encoded MAC.
    return store::Encode_MAC(macOf(u));
}

} // namespace

class TestBulk : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void recordFollowsOnlyVerifiedDevices();
    void dryRunSendsNothing();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void unwritableAuditLogStopsTheChange();
    void groupNamesItsMembers();

private:
    QStringList allMacs() const;
    QString storedBuf(const Unit &u) const;
    // True when no device got a request and every record holds what it held.
    bool nothingChanged() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<devsim::Simulator> m_sim;
    // A fresh path in each test's temporary directory, so no test sees another test's records or
    // audit log.
    QString m_database;
};

void TestBulk::init()
{
    QVERIFY(QFile::exists(kTool));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_database = m_dir->filePath(QStringLiteral("nms.ini"));
    m_sim = std::make_unique<devsim::Simulator>();
    m_sim->setSnmpPort(kSnmpPort);
    // Port 0 is passed as the delay port, since these runs use only SNMP.
    m_sim->setDelayPort(0);
    IniFixture ini;
    for (const Unit &u : kUnits) {
        const QString spec = QStringLiteral("%1@%2,name=%3,buf=10%4").arg(QLatin1String(u.role), addressOf(u),
                                                                         QLatin1String(u.name), QLatin1String(u.faults));
        // An encoder has no buffer, so ",buf=10" is dropped from its spec.
        const auto added = m_sim->addDevice(u.role == QLatin1String("encoder") ? QString(spec).remove(QStringLiteral(",buf=10")) : spec);
        QVERIFY2(added.device, qPrintable(added.error));
        // Each record gets the unit's name and address, with role 1 for the encoder and 2 for the
        // decoders.
        ini.element(sectionOf(u), QLatin1String(u.name), u.role == QLatin1String("encoder") ? 1 : 2, addressOf(u));
    }
    QVERIFY(ini.write(m_database));
}

void TestBulk::cleanup()
{
    m_sim.reset();
    m_dir.reset();
}

QStringList TestBulk::allMacs() const
{
    QStringList macs;
    for (const Unit &u : kUnits)
        macs << macOf(u);
    return macs;
}

QString TestBulk::storedBuf(const Unit &u) const
{
    return store::ElementDatabase(m_database).element(sectionOf(u)).value(store::key::buf);
}

bool TestBulk::nothingChanged() const
{
    for (const Unit &u : kUnits) {
        const devsim::Device *device = m_sim->device(addressOf(u));
        if (device->snmpRequestsReceived() != 0)
            return false;
        // Encoders are not checked for a stored buffer, since their record has none.
        if (u.role == QLatin1String("decoder") && storedBuf(u) != QLatin1String("10"))
            return false;
    }
    return true;
}

// Sends buf=12 to all six units, binding the tool to this test's station address with --local.
void TestBulk::recordFollowsOnlyVerifiedDevices()
{
    const Run run = runTool({QStringLiteral("--port"), QString::number(kSnmpPort), QStringLiteral("--local"), kStation,
                             QStringLiteral("bulk"), QStringLiteral("--database"), m_database, QStringLiteral("--mac"),
                             allMacs().join(QLatin1Char(',')), QStringLiteral("buf=12")});
    // Exit code 1 means some device did not take the value. The count is out of 5 because the
    // encoder is skipped, not counted.
    QVERIFY2(run.exitCode == 1, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QStringLiteral("3 of 5 devices took buf=12")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("TX-A [2E:8B:F2:00:27:0F]\t-\t-\tskipped: does not apply to ENCODER")),
             qPrintable(run.out));
    QVERIFY2(run.err.contains(QStringLiteral("RX-REFUSES [2E:8B:F2:00:27:0D]: refused by the device (badValue)"))
                 && run.err.contains(QStringLiteral("RX-SILENT [2E:8B:F2:00:27:0E]: no answer from 127.0.39.14")),
             qPrintable(run.err));

    // The record follows the device: it moves to 12 only where the device took the value and stays
    // at 10 otherwise.
    const struct
    {
        int host;
        const char *device; // what the device holds now
        const char *record;
        const char *outcome; // its audit line
    } expected[] = {
        {10, "12", "12", "done"},
        {11, "12", "12", "done"},
        {12, "12", "12", "done"},
        {13, "10", "10", "refused by the device"},
        {14, "10", "10", "no answer"},
    };
    const provisioning::AuditReading log = provisioning::readAuditLog(provisioning::AuditLog::pathFor(m_database));
    QCOMPARE(log.skipped, 0);
    // The encoder is skipped before anything is sent, so only the five decoders have entries.
    QCOMPARE(log.entries.size(), 5); // none for the encoder
    for (const auto &row : expected) {
        // Each host in expected is one of kUnits, so the search always finds a unit.
        const Unit &u = *std::find_if(std::begin(kUnits), std::end(kUnits), [&](const Unit &x) { return x.host == row.host; });
        QCOMPARE(m_sim->device(addressOf(u))->valueText(2), QLatin1String(row.device));
        QCOMPARE(storedBuf(u), QLatin1String(row.record));
        const auto line = std::find_if(log.entries.begin(), log.entries.end(),
                                       [&](const provisioning::AuditEntry &e) { return e.mac == macOf(u); });
        QVERIFY2(line != log.entries.end(), u.name);
        QCOMPARE(provisioning::auditOutcomeText(line->outcome), QLatin1String(row.outcome));
        // The old value is the record's 10 for every device, whatever the outcome.
        QCOMPARE(line->oldValue, QStringLiteral("10"));
        QCOMPARE(line->newValue, QStringLiteral("12"));
        QCOMPARE(line->parameter, std::optional<int>(2));
        QCOMPARE(line->meaning, QStringLiteral("buffer size"));
        QCOMPARE(line->program, QStringLiteral("tramelon-snmp"));
        QCOMPARE(line->address, addressOf(u));
        QCOMPARE(line->name, QLatin1String(u.name));
    }
    QCOMPARE(m_sim->device(QStringLiteral("127.0.39.15"))->snmpRequestsReceived(), 0);
    QFile file(provisioning::AuditLog::pathFor(m_database));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Checked on the raw bytes, so no field of any entry may hold this string.
    QVERIFY(!file.readAll().contains("wrenfold"));
}

// A dry run prints each element's stored and new value and parameter number, then exits 0 without
// sending anything.
void TestBulk::dryRunSendsNothing()
{
    const Run run = runTool({QStringLiteral("--port"), QString::number(kSnmpPort), QStringLiteral("bulk"),
                             QStringLiteral("--database"), m_database, QStringLiteral("--mac"),
                             allMacs().join(QLatin1Char(',')), QStringLiteral("att=30"), QStringLiteral("--dry-run")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(QStringLiteral("element\tstored\tnew\tparameter\nRX-A [2E:8B:F2:00:27:0A]\t200\t30\t1\n")),
             qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("skipped: does not apply to ENCODER")));
    QVERIFY(nothingChanged());
    // Not even an empty audit log may be created by a dry run.
    QVERIFY(!QFile::exists(provisioning::AuditLog::pathFor(m_database)));
}

void TestBulk::refusedBeforeSending_data()
{
    // Each row gives the arguments after "bulk --database PATH" and a text that stderr must
    // contain.
    QTest::addColumn<QStringList>("arguments"); // after "bulk --database PATH"
    QTest::addColumn<QString>("reason");
    const QString one = QStringLiteral("2E:8B:F2:00:27:0A");
    const QString mac = QStringLiteral("--mac");
    QTest::newRow("a key the panel has not") << QStringList{mac, one, "volume=3"} << "the properties panel has no field \"volume\"";
    // The ranges checked are those of the properties panel: buffer 0 to 22, att 14 to 255, sdl 1
    // to 154.
    QTest::newRow("above the scroll bar") << QStringList{mac, one, "buf=23"} << "Buffer size: \"23\" is not a whole number from 0 to 22";
    QTest::newRow("below the minimum") << QStringList{mac, one, "att=13"} << "is not a whole number from 14 to 255";
    QTest::newRow("not a number") << QStringList{mac, one, "sdl=ten"} << "is not a whole number from 1 to 154";
    QTest::newRow("not an address") << QStringList{mac, one, "gw=127.0.39.300"} << "is not an IPv4 address";
    QTest::newRow("each element's own") << QStringList{mac, one, "ip=127.0.39.20"} << "ip is each element's own";
    QTest::newRow("no value") << QStringList{mac, one} << "bulk needs one KEY=VALUE";
    QTest::newRow("not a MAC") << QStringList{mac, "2E:8B:F2:00:27", "buf=3"} << "is not a MAC";
    // A well-formed MAC that has no section in the database.
    QTest::newRow("not enrolled") << QStringList{mac, "2E:8B:F2:00:99:01", "buf=3"} << "is not an element of";
    // init writes no group keys, so HILLTOP has no members.
    QTest::newRow("empty group") << QStringList{"--group", "HILLTOP", "buf=3"} << "no element of";
    QTest::newRow("both") << QStringList{"--group", "HILLTOP", mac, one, "buf=3"} << "either --group NAME or --mac";
    QTest::newRow("unknown option") << QStringList{mac, one, "buf=3", "--force"} << "--force";
}

void TestBulk::refusedBeforeSending()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const Run run = runTool(QStringList{QStringLiteral("--port"), QString::number(kSnmpPort), QStringLiteral("bulk"),
                                        QStringLiteral("--database"), m_database}
                            + arguments);
    // Exit code 2 means the request was refused before any device was contacted and before the
    // audit log was opened.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    QVERIFY(nothingChanged());
    QVERIFY(!QFile::exists(provisioning::AuditLog::pathFor(m_database)));
}

void TestBulk::unwritableAuditLogStopsTheChange()
{
    const QString path = provisioning::AuditLog::pathFor(m_database);
    // A directory at the log path makes opening it fail, which must stop the run before any set
    // goes out.
    QVERIFY(QDir().mkdir(path));
    const Run run = runTool({QStringLiteral("--port"), QString::number(kSnmpPort), QStringLiteral("bulk"),
                             QStringLiteral("--database"), m_database, QStringLiteral("--mac"),
                             allMacs().join(QLatin1Char(',')), QStringLiteral("buf=12")});
    // Unlike the refusals above, this failure gives exit code 1, with the reason for the open
    // failure in the message.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("The audit log %1 cannot be written (open: Is a directory)").arg(path)),
             qPrintable(run.err));
    QVERIFY(nothingChanged());
}

void TestBulk::groupNamesItsMembers()
{
    const store::ElementDatabase database(m_database);
    // RX-A and RX-C share a group and RX-B is in another, so the selection must take exactly two
    // members.
    QVERIFY(database.write(sectionOf(kUnits[0]), QStringLiteral("group"), QStringLiteral("North Site")));
    QVERIFY(database.write(sectionOf(kUnits[2]), QStringLiteral("group"), QStringLiteral("North Site")));
    QVERIFY(database.write(sectionOf(kUnits[1]), QStringLiteral("group"), QStringLiteral("South")));
    const Run run = runTool({QStringLiteral("--port"), QString::number(kSnmpPort), QStringLiteral("bulk"),
                             QStringLiteral("--database"), m_database, QStringLiteral("--group"),
                             QStringLiteral("  North   Site "), QStringLiteral("sdl=40"), QStringLiteral("--dry-run")});
    QCOMPARE(run.exitCode, 0);
    // The output must be exactly the header and the two members' rows: stored 37, new 40,
    // parameter 33.
    QCOMPARE(run.out, QStringLiteral("element\tstored\tnew\tparameter\n"
                                     "RX-A [2E:8B:F2:00:27:0A]\t37\t40\t33\n"
                                     "RX-C [2E:8B:F2:00:27:0C]\t37\t40\t33\n"));
    QVERIFY(nothingChanged());
}

// No GUI is needed, since the tool runs as a separate process and the test only reads its output.
QTEST_GUILESS_MAIN(TestBulk)
#include "tst_bulk.moc"
