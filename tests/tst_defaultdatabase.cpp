// The database a program uses when none is named: beside the program where it may write, else the
// user's own data folder, made 0700 and said once. Run for real with tramelon-snmp probe from a
// folder it cannot write, as an installed copy is. Addresses 127.0.111.x.
#include "simulator.h"
#include "station/startupoptions.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tool is copied from the build tree into a temporary bin folder, so that its own folder can
// be made unwritable without touching the build.
const QString kTool = QStringLiteral(TRAMELON_BINARY_DIR "/tools/snmp/tramelon-snmp");
constexpr char kStation[] = "127.0.111.1";
constexpr char kDevice[] = "127.0.111.2";
// kSnmpPort is both the simulator's SNMP port and the probe's --port, while kDelayPort keeps the
// delay responder on a port of its own.
constexpr quint16 kSnmpPort = 16330;
constexpr quint16 kDelayPort = 16331;
// Under root the probe runs with this user and group id through setpriv, because root could write
// beside the program anyway.
constexpr uid_t kNobody = 65534;

// Gives the permission bits, setuid, setgid and sticky included, or -1 when stat fails;
// prepareAway expects -1 where the folder could not be made at all.
int modeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestDefaultDatabase : public QObject
{
    Q_OBJECT
private slots:
    void prepareAway_data();
    void prepareAway();
    void probeFromAFolderItCannotWrite_data();
    void probeFromAFolderItCannotWrite();
};

void TestDefaultDatabase::prepareAway_data()
{
    // Paths relative to a temporary folder; "program" is the program's folder.
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("existing");    // a folder made first, or empty
    QTest::addColumn<int>("existingMode");
    QTest::addColumn<QString>("notice");      // a part of it, or empty for none
    QTest::addColumn<int>("folderMode");      // the database's folder afterwards, -1 absent
    // Beside a writable program folder the path is used as given, no notice is said and the folder
    // keeps the 0755 it already had.
    QTest::newRow("beside the program") << "program/nms.ini" << "program" << 0755 << "" << 0755;
    // Only "data" exists, so tramelon-nms must be made, as 0700, and the notice names the path and
    // why the program folder was passed over.
    QTest::newRow("user folder made") << "data/tramelon-nms/nms.ini" << "data" << 0755
                                      << "(the program's folder" << 0700;
    QTest::newRow("parents made too") << "home/.local/share/tramelon-nms/nms.ini" << "" << 0 << "nms.ini (the" << 0700;
    // A folder that already exists keeps its mode: 0750 stays 0750 rather than being tightened.
    QTest::newRow("existing folder kept as it is") << "data/tramelon-nms/nms.ini" << "data/tramelon-nms" << 0750
                                                    << "cannot be written)" << 0750;
    // "file" is a regular file made by the test, so no folder can be made under it and modeOf
    // finds nothing there.
    QTest::newRow("parent is a file") << "file/tramelon-nms/nms.ini" << "" << 0 << "its folder cannot be made" << -1;
}

void TestDefaultDatabase::prepareAway()
{
    QFETCH(QString, database);
    QFETCH(QString, existing);
    QFETCH(int, existingMode);
    QFETCH(QString, notice);
    QFETCH(int, folderMode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("program")));
    if (!existing.isEmpty()) {
        QVERIFY(QDir(dir.path()).mkpath(existing));
        QVERIFY(::chmod(QFile::encodeName(dir.filePath(existing)).constData(), mode_t(existingMode)) == 0);
    }
    // Made in every row, though only "parent is a file" relies on it.
    QFile file(dir.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const station::DefaultDatabase chosen =
        station::prepareDatabaseAway(dir.filePath(database), dir.filePath(QStringLiteral("program")));
    QCOMPARE(chosen.path, dir.filePath(database));
    if (notice.isEmpty()) {
        QCOMPARE(chosen.notice, QString());
    } else {
        QVERIFY2(chosen.notice.contains(notice), qPrintable(chosen.notice));
        QVERIFY2(chosen.notice.contains(dir.filePath(database)), qPrintable(chosen.notice));
    }
    QCOMPARE(modeOf(QFileInfo(dir.filePath(database)).path()), folderMode);
    QVERIFY(!QFile::exists(dir.filePath(database))); // only the folder: the first save makes the file
}

void TestDefaultDatabase::probeFromAFolderItCannotWrite_data()
{
    QTest::addColumn<bool>("named");
    QTest::newRow("default: the user's data folder") << false;
    QTest::newRow("--database still wins") << true;
}

void TestDefaultDatabase::probeFromAFolderItCannotWrite()
{
    QFETCH(bool, named);
    // As root every folder is writable: the program then runs as nobody.
    const bool root = ::geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (root && setpriv.isEmpty())
        QSKIP("running as root without setpriv to drop to another user");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Lets other users through the temporary folder, so the probe can still reach bin and home
    // after dropping to nobody.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString home = dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(home));
    QVERIFY(QFile::copy(kTool, bin + QStringLiteral("/tramelon-snmp")));
    QVERIFY(::chmod(QFile::encodeName(bin + QStringLiteral("/tramelon-snmp")).constData(), 0755) == 0);
    // Mode 0555 after the copy: the program can run but cannot make nms.ini beside itself, as an
    // installed copy cannot.
    QVERIFY(::chmod(QFile::encodeName(bin).constData(), 0555) == 0);
    // The dropped user must own home, or it could not make the data folder there either.
    if (root)
        QVERIFY(::chown(QFile::encodeName(home).constData(), kNobody, kNobody) == 0);

    devsim::Simulator sim;
    sim.setSnmpPort(kSnmpPort);
    sim.setDelayPort(kDelayPort);
    const auto added = sim.addDevice(QStringLiteral("decoder@%1,name=TX-HILLTOP").arg(kDevice));
    QVERIFY2(added.device, qPrintable(added.error));

    const QString dataHome = home + QStringLiteral("/data");
    const QString expected =
        named ? home + QStringLiteral("/chosen.ini") : dataHome + QStringLiteral("/tramelon-nms/nms.ini");
    QStringList arguments{QStringLiteral("--local"), kStation, QStringLiteral("--port"), QString::number(kSnmpPort)};
    if (named)
        arguments << QStringLiteral("--database") << expected;
    arguments << QStringLiteral("probe") << kDevice << QStringLiteral("mossgate");
    QString program = bin + QStringLiteral("/tramelon-snmp");
    // Under root the command becomes setpriv --reuid --regid --clear-groups followed by the tool
    // and its own arguments, so it runs as nobody with no extra groups.
    if (root) {
        arguments.prepend(program);
        arguments = QStringList{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                                QStringLiteral("--clear-groups")}
                    + arguments;
        program = setpriv;
    }
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    probe.setProcessEnvironment(environment);
    probe.start(program, arguments);
    QVERIFY(probe.waitForStarted());
    QDeadlineTimer deadline(60000);
    // Polls with qWait rather than waitForFinished, because the simulator answers from this event
    // loop; a blocking wait would leave the probe unanswered until the 60 s deadline.
    while (probe.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10); // the simulated device answers from this event loop
    QCOMPARE(probe.state(), QProcess::NotRunning);
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(probe.readAllStandardError());
    QVERIFY2(probe.exitCode() == 0, qPrintable(out + err));
    QVERIFY2(out.contains(QStringLiteral("Status: Finished with SUCCESS!")), qPrintable(out));

    QFile database(expected);
    QVERIFY2(database.open(QIODevice::ReadOnly), qPrintable(expected));
    QVERIFY(database.readAll().contains("TX-HILLTOP"));
    QVERIFY(!QFile::exists(bin + QStringLiteral("/nms.ini")));
    if (named) {
        // A named database is used as given: nothing is said on stderr and the user's data folder
        // is never made.
        QCOMPARE(err, QString());
        QVERIFY(!QFile::exists(dataHome));
    } else {
        // The default is announced once, as the only line on stderr, naming the full path, and its
        // folder ends as 0700.
        QCOMPARE(err.count(QStringLiteral("element database ") + expected), 1);
        QCOMPARE(err.count(u'\n'), 1);
        QCOMPARE(modeOf(QFileInfo(expected).path()), 0700);
    }
    // Without write permission on bin, QTemporaryDir could not delete the copied tool inside it.
    QVERIFY(::chmod(QFile::encodeName(bin).constData(), 0755) == 0); // so the folder can be removed
}

QTEST_GUILESS_MAIN(TestDefaultDatabase)
#include "tst_defaultdatabase.moc"
