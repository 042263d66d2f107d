#include "filebytes.h"
#include "platform/filecalls.h"
#include "platform/profilefile.h"
#include "store/inistore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The element database holds the devices' read-write communities: what a write leaves beside it,
// whose files it replaces and which links it follows, tried as a crashed writer and as another
// user sharing the folder would leave things.
namespace {

constexpr char kKilledWriterArgument[] = "--writer-killed-mid-write";
constexpr uid_t kOtherUid = 65534; // nobody
constexpr gid_t kOtherGid = 65534;

// A database large enough that its copy cannot be written within the file-size limit below.
QByteArray bigDatabase()
{
    QByteArray text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("[2E8BF2%1]\nNAME=ELEMENT %1\nSNMPRW=private%1\n\n").arg(i, 6, 10, QLatin1Char('0')).toLatin1();
    return text;
}

// Started as a child: the kernel stops the writer with SIGXFSZ part-way through the copy, as a
// kill -9 would, before anything in the writer can tidy up.
int runKilledWriter(const char *path)
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    // Stopped by the kernel before any result exists; a normal exit fails the test.
    (void)store::WriteToINI(QStringLiteral("2E8BF2FFFFFF"), QStringLiteral("NAME"), QStringLiteral("LOST"),
                            QString::fromLocal8Bit(path));
    return 0;
}



struct stat statOf(const QString &path)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

int modeOf(const QString &path)
{
    return int(statOf(path).st_mode & 07777);
}

bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

bool giveToOtherUser(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), kOtherUid, kOtherGid) == 0;
}

QString otherUserName()
{
    const passwd *pw = ::getpwuid(kOtherUid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(kOtherUid);
}

// Everything in the folder but the database itself.
QStringList besides(const QString &folder, const QString &database = QStringLiteral("nms.ini"))
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(database);
    return names;
}

} // namespace

class TestDatabaseFile : public QObject
{
    Q_OBJECT

private:
    // Runs a writer that dies part-way through copying `database`; returns the names it left.
    QStringList killWriterMidWrite(const QString &database)
    {
        const QStringList before = besides(QFileInfo(database).path());
        QProcess writer;
        writer.setProgram(QCoreApplication::applicationFilePath());
        writer.setArguments({kKilledWriterArgument, database});
        writer.start();
        if (!writer.waitForStarted())
            return {};
        m_deadWriter = writer.processId();
        if (!writer.waitForFinished(30000) || writer.exitStatus() != QProcess::CrashExit) {
            qWarning("the writer was not stopped mid-write: %s", writer.readAllStandardError().constData());
            return {};
        }
        QStringList left = besides(QFileInfo(database).path());
        for (const QString &name : before)
            left.removeAll(name);
        return left;
    }
    qint64 m_deadWriter = 0;

private slots:
    void copyLeftByKilledWriterIsPrivate_data()
    {
        QTest::addColumn<int>("databaseMode");
        QTest::newRow("0644") << 0644;
        QTest::newRow("0640") << 0640;
        QTest::newRow("0666") << 0666;
        QTest::newRow("0600") << 0600;
    }
    void copyLeftByKilledWriterIsPrivate()
    {
        QFETCH(int, databaseMode);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString database = dir.filePath("nms.ini");
        const QByteArray original = bigDatabase();
        QVERIFY(putFile(database, original));
        QVERIFY(setMode(database, databaseMode));

        const QStringList left = killWriterMidWrite(database);
        QVERIFY2(!left.isEmpty(), "the killed writer left no copy to look at");
        for (const QString &name : left)
            QVERIFY2(modeOf(dir.filePath(name)) == 0600,
                     qPrintable(QStringLiteral("%1 has mode %2").arg(name).arg(modeOf(dir.filePath(name)), 0, 8)));
        QCOMPARE(fileBytes(database), original);

        // The next write tidies up and gives the database its own mode back once written.
        QVERIFY(store::WriteToINI("2E8BF2000001", "IP", "10.0.0.1", database));
        QCOMPARE(besides(dir.path()), QStringList());
        QCOMPARE(modeOf(database), databaseMode);
        QCOMPARE(store::ReadFromINI("2E8BF2000399", "SNMPRW", database, {}), QString("private000399"));
    }

    // A copy is removed only when no live writer can still be writing it.
    void leftoverCopyRemovedOnlyWhenItsWriterIsGone_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("removed");
        QTest::newRow("writer killed") << "dead" << true;
        QTest::newRow("writer still running") << "live" << false;
        QTest::newRow("another user's copy") << "other user" << false;
    }
    void leftoverCopyRemovedOnlyWhenItsWriterIsGone()
    {
        QFETCH(QString, holder);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString database = dir.filePath("nms.ini");
        QVERIFY(putFile(database, bigDatabase()));
        const QStringList left = killWriterMidWrite(database);
        QCOMPARE(left.size(), 1);
        QString copy = dir.filePath(left.first());
        const QString deadPid = QString::number(m_deadWriter);
        QVERIFY2(left.first().contains(deadPid), "the copy does not name its writer");

        QProcess live;
        if (holder == "live") {
            // A copy that names a process that is running now is that writer's, still at work.
            live.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY(live.waitForStarted());
            const QString renamed = dir.filePath(QString(left.first()).replace(deadPid, QString::number(live.processId())));
            QVERIFY(QFile::rename(copy, renamed));
            copy = renamed;
        } else if (holder == "other user") {
            if (::geteuid() != 0)
                QSKIP("needs root to hand the copy to another user");
            QVERIFY(giveToOtherUser(copy));
        }
        const QByteArray held = fileBytes(copy);

        QVERIFY(store::WriteToINI("2E8BF2000001", "IP", "10.0.0.1", database));
        QCOMPARE(QFileInfo::exists(copy), !removed);
        if (!removed)
            QCOMPARE(fileBytes(copy), held);
        QCOMPARE(besides(dir.path()).size(), removed ? 0 : 1);

        if (holder == "live") {
            live.kill();
            QVERIFY(live.waitForFinished());
            QVERIFY(store::WriteToINI("2E8BF2000001", "IP", "10.0.0.2", database));
            QVERIFY2(!QFileInfo::exists(copy), "the copy outlived its writer's end");
        }
    }

    // Starting the station tidies up too, before anything is written.
    void tidyingRemovesOnlyDeadWritersCopies()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString database = dir.filePath("nms.ini");
        const QByteArray original = bigDatabase();
        QVERIFY(putFile(database, original));
        QVERIFY(putFile(dir.filePath("notes.txt"), "keep"));
        QVERIFY(putFile(dir.filePath("other.ini"), "[S]\nA=1\n"));
        const QStringList left = killWriterMidWrite(database);
        QCOMPARE(left.size(), 1);
        platform::removeStaleCopies(database);
        QCOMPARE(besides(dir.path()), QStringList({"notes.txt", "other.ini"}));
        QCOMPARE(fileBytes(database), original);
    }

    // Earlier versions named their copies ".nms.ini.XXXXXX" with nothing to tell whose they were:
    // only one untouched for a long while is taken as left over.
    void copiesOfEarlierVersions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("ageMinutes");
        QTest::addColumn<bool>("removed");
        QTest::newRow("old copy") << ".nms.ini.x7Kq2P" << 11 << true;
        QTest::newRow("old copy, a day") << ".nms.ini.9aZZ0b" << 24 * 60 << true;
        QTest::newRow("recent copy") << ".nms.ini.R4nd0m" << 1 << false;
        QTest::newRow("operator's backup") << ".nms.ini.backup" << 24 * 60 << false;
        QTest::newRow("another database's copy") << ".other.ini.x7Kq2P" << 24 * 60 << false;
        QTest::newRow("longer name") << ".nms.ini.x7Kq2P1" << 24 * 60 << false;
    }
    void copiesOfEarlierVersions()
    {
        QFETCH(QString, name);
        QFETCH(int, ageMinutes);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString database = dir.filePath("nms.ini");
        QVERIFY(putFile(database, "[2E8BF2000001]\nNAME=A\n"));
        const QString copy = dir.filePath(name);
        QVERIFY(putFile(copy, "[2E8BF2000001]\nSNMPRW=secret\n"));
        const qint64 when = QDateTime::currentSecsSinceEpoch() - qint64(ageMinutes) * 60;
        const timespec times[2] = {{time_t(when), 0}, {time_t(when), 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0) == 0);
        platform::removeStaleCopies(database);
        QCOMPARE(QFileInfo::exists(copy), !removed);
    }

    void anotherUsersDatabaseIsNotRewritten_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("the file itself") << false;
        QTest::newRow("through the operator's own link") << true;
    }
    void anotherUsersDatabaseIsNotRewritten()
    {
        QFETCH(bool, throughLink);
        if (::geteuid() != 0)
            QSKIP("needs root to give a file to another user");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Another user created the file, readable and writable by everyone, before the station ran.
        const QString file = dir.filePath("nms.ini");
        const QByteArray planted = "[2E8BF2000001]\nNAME=PLANTED\n";
        QVERIFY(putFile(file, planted));
        QVERIFY(setMode(file, 0666));
        QVERIFY(giveToOtherUser(file));
        QString path = file;
        if (throughLink) {
            path = dir.filePath("mine.ini");
            QVERIFY(QFile::link(file, path));
        }

        const store::StoreResult result = store::WriteToINI("2E8BF2000001", "SNMPRW", "secret", path);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QStringLiteral("Cannot save %1: owned by %2").arg(path, otherUserName()));
        QCOMPARE(fileBytes(file), planted);
        QCOMPARE(statOf(file).st_uid, kOtherUid);
        QCOMPARE(modeOf(file), 0666);
        QCOMPARE(besides(dir.path(), throughLink ? "mine.ini" : "nms.ini"),
                 throughLink ? QStringList{"nms.ini"} : QStringList());
        // Reading it stays possible: the operator can see what is there.
        QCOMPARE(store::ReadFromINI("2E8BF2000001", "NAME", path, {}), QString("PLANTED"));
    }

    // The rule the kernel's protected_symlinks applies, whether or not this kernel applies it: in
    // a folder other users may write, a link is followed only when it belongs to the station's
    // user or to the folder's owner.
    void linkInSharedFolder_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("folderOtherUsers");
        QTest::addColumn<bool>("linkOtherUsers");
        QTest::addColumn<bool>("linkIsFolder");
        QTest::addColumn<bool>("followed");
        QTest::newRow("sticky shared folder, another user's link") << 01777 << false << true << false << false;
        QTest::newRow("shared folder, another user's link") << 0777 << false << true << false << false;
        QTest::newRow("group-writable folder, another user's link") << 0775 << false << true << false << false;
        QTest::newRow("sticky shared folder, another user's link as a folder") << 01777 << false << true << true << false;
        QTest::newRow("sticky shared folder, own link") << 01777 << false << false << false << true;
        QTest::newRow("private folder, another user's link") << 0755 << false << true << false << true;
        QTest::newRow("sticky shared folder of that user, their link") << 01777 << true << true << false << true;
    }
    void linkInSharedFolder()
    {
        QFETCH(int, folderMode);
        QFETCH(bool, folderOtherUsers);
        QFETCH(bool, linkOtherUsers);
        QFETCH(bool, linkIsFolder);
        QFETCH(bool, followed);
        if (::geteuid() != 0)
            QSKIP("needs root to plant another user's link");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A root-only file elsewhere, and a shared folder where a link to it was planted.
        QVERIFY(QDir(dir.path()).mkdir("private"));
        QVERIFY(setMode(dir.filePath("private"), 0700));
        const QString target = dir.filePath("private/nms.ini");
        const QByteArray secret = "[2E8BF2000001]\nSNMPRW=rootonly\n";
        QVERIFY(putFile(target, secret));
        QVERIFY(setMode(target, 0600));
        const QString shared = dir.filePath("shared");
        QVERIFY(QDir(dir.path()).mkdir("shared"));
        QVERIFY(setMode(shared, folderMode));
        if (folderOtherUsers)
            QVERIFY(giveToOtherUser(shared));
        const QString link = shared + (linkIsFolder ? "/site" : "/nms.ini");
        QVERIFY(QFile::link(linkIsFolder ? dir.filePath("private") : target, link));
        if (linkOtherUsers)
            QVERIFY(giveToOtherUser(link));
        const QString written = linkIsFolder ? link + "/nms.ini" : link;

        const store::StoreResult result = store::WriteToINI("2E8BF2000001", "NAME", "STUDIO", written);
        QCOMPARE(result.ok, followed);
        QVERIFY(QFileInfo(link).isSymLink());
        if (followed) {
            QCOMPARE(store::ReadFromINI("2E8BF2000001", "NAME", target, {}), QString("STUDIO"));
            QCOMPARE(statOf(target).st_uid, ::geteuid());
            return;
        }
        QVERIFY2(result.error.startsWith(QStringLiteral("Cannot save %1: ").arg(written)), qPrintable(result.error));
        QVERIFY2(result.error.contains(link) && result.error.contains(otherUserName()), qPrintable(result.error));
        QCOMPARE(fileBytes(target), secret);
        QCOMPARE(besides(dir.filePath("private")), QStringList());
        QCOMPARE(besides(shared, QFileInfo(link).fileName()), QStringList());
    }

    void readableByOthersIsTold_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("told");
        QTest::newRow("0600") << 0600 << false;
        QTest::newRow("0400") << 0400 << false;
        QTest::newRow("0640") << 0640 << true;
        QTest::newRow("0604") << 0604 << true;
        QTest::newRow("0644") << 0644 << true;
        QTest::newRow("0666") << 0666 << true;
    }
    void readableByOthersIsTold()
    {
        QFETCH(int, mode);
        QFETCH(bool, told);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString database = dir.filePath("nms.ini");
        QVERIFY(putFile(database, "[2E8BF2000001]\nSNMPRW=secret\n"));
        QVERIFY(setMode(database, mode));
        const QString notice = platform::readableByOthersNotice(database);
        QCOMPARE(!notice.isEmpty(), told);
        if (told) {
            QVERIFY2(notice.contains(database), qPrintable(notice));
            QVERIFY2(notice.contains(QStringLiteral("chmod 600 ") + database), qPrintable(notice));
        }
        // Through a link, the file that holds the data is the one that counts.
        QVERIFY(QFile::link(database, dir.filePath("link.ini")));
        QCOMPARE(!platform::readableByOthersNotice(dir.filePath("link.ini")).isEmpty(), told);
        // Nothing to tell about a database that is not there yet: it will be created private.
        QVERIFY(platform::readableByOthersNotice(dir.filePath("none.ini")).isEmpty());
    }

    // What reaches the disk, in order: the data of the copy is on disk before the copy takes the
    // database's name (else a power cut after the rename leaves an empty or partial database),
    // and the folder is flushed after, so the rename itself lasts.
    void flushedBeforeRename_data()
    {
        QTest::addColumn<int>("databaseMode"); // 0: no database yet
        QTest::addColumn<bool>("syncFails");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("new database") << 0 << false << QStringList{"write copy", "fsync copy", "rename", "fsync folder"};
        QTest::newRow("0600") << 0600 << false << QStringList{"write copy", "fsync copy", "rename", "fsync folder"};
        // Its own mode is given once in place, and flushed too.
        QTest::newRow("0640") << 0640 << false
                              << QStringList{"write copy", "fsync copy", "rename", "fsync copy", "fsync folder"};
        QTest::newRow("flush fails: no rename") << 0600 << true << QStringList{"write copy", "fsync copy"};
    }
    void flushedBeforeRename()
    {
        QFETCH(int, databaseMode);
        QFETCH(bool, syncFails);
        QFETCH(QStringList, calls);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString database = dir.filePath("nms.ini");
        const QByteArray before = "[2E8BF2000001]\nNAME=OLD\n";
        if (databaseMode) {
            QVERIFY(putFile(database, before));
            QVERIFY(setMode(database, databaseMode));
        }
        const auto kindOf = [](int fd) {
            struct stat st{};
            return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? QStringLiteral("folder") : QStringLiteral("copy");
        };
        QStringList seen;
        const platform::FileCalls saved = platform::setFileCalls({
            [&](int fd, const void *data, std::size_t size) -> ssize_t {
                if (seen.isEmpty() || seen.last() != "write " + kindOf(fd))
                    seen << "write " + kindOf(fd);
                return ::write(fd, data, size);
            },
            [&](int fd) {
                seen << "fsync " + kindOf(fd);
                if (syncFails) {
                    errno = EIO;
                    return -1;
                }
                return ::fsync(fd);
            },
            [&](const char *from, const char *to) {
                seen << QStringLiteral("rename");
                return ::rename(from, to);
            },
        });
        const bool written = bool(store::WriteToINI("2E8BF2000001", "NAME", "NEW", database));
        platform::setFileCalls(saved);
        QCOMPARE(seen, calls);
        QCOMPARE(written, !syncFails);
        if (syncFails) {
            QCOMPARE(fileBytes(database), before); // the old database, whole
            QCOMPARE(besides(dir.path()), QStringList());
        } else {
            QCOMPARE(store::ReadFromINI("2E8BF2000001", "NAME", database, {}), QString("NEW"));
            QCOMPARE(modeOf(database), databaseMode ? databaseMode : 0600);
        }
    }

    // The operator gave the database a group; a writer that cannot keep it (it has left the group)
    // writes a copy in its own group, which must not inherit the bits meant for the operator's.
    void groupKeptOrItsBitsDropped_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("groupRefused");
        QTest::addColumn<int>("modeAfter");
        QTest::newRow("group kept, 0660") << 0660 << false << 0660;
        QTest::newRow("group kept, 0640") << 0640 << false << 0640;
        QTest::newRow("group refused, 0660: owner only") << 0660 << true << 0600;
        QTest::newRow("group refused, 0644: others keep theirs") << 0644 << true << 0604;
        QTest::newRow("group refused, 0600: nothing to drop") << 0600 << true << 0600;
    }
    void groupKeptOrItsBitsDropped()
    {
        QFETCH(int, mode);
        QFETCH(bool, groupRefused);
        QFETCH(int, modeAfter);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString database = dir.filePath("nms.ini");
        QVERIFY(putFile(database, "[2E8BF2000001]\nNAME=OLD\n"));
        QVERIFY(setMode(database, mode));
        if (::chown(QFile::encodeName(database).constData(), uid_t(-1), kOtherGid) != 0)
            QSKIP("needs root to give a file a group this user is not in");
        QList<gid_t> asked;
        const platform::FileCalls saved = platform::setFileCalls({.fchown = [&](int fd, uid_t owner, gid_t group) {
            asked << group;
            if (groupRefused) {
                errno = EPERM;
                return -1;
            }
            return ::fchown(fd, owner, group);
        }});
        const store::StoreResult written = store::WriteToINI("2E8BF2000001", "NAME", "NEW", database);
        platform::setFileCalls(saved);
        QVERIFY2(written.ok, qPrintable(written.error));
        QCOMPARE(asked, QList<gid_t>{kOtherGid});
        QCOMPARE(store::ReadFromINI("2E8BF2000001", "NAME", database, {}), QString("NEW"));
        QCOMPARE(statOf(database).st_gid, groupRefused ? ::getegid() : kOtherGid);
        QCOMPARE(modeOf(database), modeAfter);
        QCOMPARE(besides(dir.path()), QStringList());
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], kKilledWriterArgument) == 0)
        return runKilledWriter(argv[2]);
    QCoreApplication app(argc, argv);
    TestDatabaseFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_databasefile.moc"
