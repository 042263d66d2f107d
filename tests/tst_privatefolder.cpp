/*
 * Tests platform::findPrivateFolder, which picks a folder that only the effective user can use.
 * Going by the data rows, a private runtime folder is preferred, then a per-user folder in a
 * shared temporary folder, then a folder under the cache path. Each row builds these places inside
 * a QTemporaryDir, some of them open to others, owned by another uid, a link or a file, and then
 * calls the finder. The test checks that the chosen path is a directory of ours with mode 0700, or
 * that nothing is chosen and problems are listed. It also checks that each place passed over is
 * named, and that what another user left is unchanged.
 */
#include "platform/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Where files go that another local user must not plant, replace or block: what a shared
// temporary folder may already hold when the station starts, as another user would leave it.
namespace {

// The owner given to anything meant to look like another user's. Changing ownership needs root, so
// rows that use it are skipped otherwise.
constexpr uid_t kOtherUid = 65534; // nobody

// Uses lstat, so a planted link is seen as the link itself and not its target. On failure the mode
// is set to 0, which matches no S_IS* test.
struct stat statOf(const QString &path)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

// mkpath's permissions go through the umask, so chmod then sets the exact bits, including the
// sticky 01777. The result is false if either step fails.
bool makeFolder(const QString &path, int mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// lchown changes the owner of a link itself and leaves its target alone.
bool giveToOtherUser(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), kOtherUid, kOtherUid) == 0;
}

} // namespace

class TestPrivateFolder : public QObject
{
    Q_OBJECT

private slots:
    void firstPrivatePlaceIsTaken_data()
    {
        QTest::addColumn<QString>("runtime"); // "", "private", "shared", "other user's"
        QTest::addColumn<QString>("ownInTemp"); // "", "ours 0755", "other user's", "link", "file"
        QTest::addColumn<bool>("withCache");
        // The place the finder must return. The empty string means it must find none.
        QTest::addColumn<QString>("chosen"); // "runtime", "temp", "cache", ""

        QTest::newRow("private runtime folder") << "private" << "" << true << "runtime";
        QTest::newRow("no runtime folder") << "" << "" << true << "temp";
        QTest::newRow("runtime folder others can write") << "shared" << "" << true << "temp";
        QTest::newRow("runtime folder of another user") << "other user's" << "" << true << "temp";
        QTest::newRow("own folder left open") << "" << "ours 0755" << true << "temp";
        QTest::newRow("own folder's name taken by another user") << "" << "other user's" << true << "cache";
        QTest::newRow("own folder's name a planted link") << "" << "link" << true << "cache";
        QTest::newRow("own folder's name a planted file") << "" << "file" << true << "cache";
        QTest::newRow("nowhere private") << "other user's" << "other user's" << false << "";
    }
    void firstPrivatePlaceIsTaken()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, ownInTemp);
        QFETCH(bool, withCache);
        QFETCH(QString, chosen);
        // These rows create something owned by kOtherUid, including the planted link.
        const bool needsRoot = runtime == "other user's" || ownInTemp == "other user's" || ownInTemp == "link";
        if (needsRoot && ::geteuid() != 0)
            QSKIP("needs root to leave files of another user");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString runtimePath = dir.filePath("run");
        if (runtime == "private")
            QVERIFY(makeFolder(runtimePath, 0700));
        else if (runtime == "shared")
            QVERIFY(makeFolder(runtimePath, 0777));
        else if (runtime == "other user's")
            QVERIFY(makeFolder(runtimePath, 0700) && giveToOtherUser(runtimePath));

        // The shared temporary folder, sticky and open to all like /tmp.
        const QString temp = dir.filePath("tmp");
        QVERIFY(makeFolder(temp, 01777));
        // The expected per-user name is the prefix passed to the finder plus the effective uid.
        // For example, uid 1000 gives tmp/tramelon-nms-1000.
        const QString own = QDir(temp).filePath(QStringLiteral("tramelon-nms-%1").arg(uint(::geteuid())));
        // This folder is ours but readable by others. The row still expects it chosen, and the
        // mode check below requires 0700, so the finder must narrow it.
        if (ownInTemp == "ours 0755") {
            QVERIFY(makeFolder(own, 0755));
        } else if (ownInTemp == "other user's") {
            QVERIFY(makeFolder(own, 0777) && giveToOtherUser(own));
        } else if (ownInTemp == "link") {
            // The link points at a private folder of ours, but the link itself belongs to another
            // user, so its target must not make it acceptable.
            QVERIFY(makeFolder(dir.filePath("elsewhere"), 0700));
            QVERIFY(QFile::link(dir.filePath("elsewhere"), own));
            QVERIFY(giveToOtherUser(own));
        } else if (ownInTemp == "file") {
            QFile file(own);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // With no cache path the cache is not a candidate, which leaves the "nowhere private" row
        // with no place at all.
        const QString cache = withCache ? dir.filePath("home/.cache") : QString();

        const platform::PrivateFolder found = platform::findPrivateFolder(
            runtime.isEmpty() ? QString() : runtimePath, temp, cache, QStringLiteral("tramelon-nms"));
        // For cache, the folder goes under home/.cache, which does not exist before the call.
        const QString expected = chosen == "runtime" ? runtimePath
                                 : chosen == "temp"  ? own
                                 : chosen == "cache" ? QDir(cache).filePath("tramelon-nms")
                                                     : QString();
        QCOMPARE(found.path, expected);
        if (!expected.isEmpty()) {
            const struct stat st = statOf(expected);
            QVERIFY(S_ISDIR(st.st_mode));
            QCOMPARE(st.st_uid, ::geteuid());
            QCOMPARE(int(st.st_mode & 0777), 0700);
        } else {
            // When nothing is chosen, the reasons must still be reported.
            QVERIFY(!found.problems.isEmpty());
        }
        // Every place passed over is named with its reason.
        if (runtime == "shared" || runtime == "other user's")
            QVERIFY2(found.problems.first().startsWith(runtimePath), qPrintable(found.problems.join('\n')));
        if (ownInTemp == "other user's" || ownInTemp == "link" || ownInTemp == "file")
            QVERIFY2(found.problems.join('\n').contains(own), qPrintable(found.problems.join('\n')));
        // What another user left is left alone.
        if (runtime == "shared")
            QCOMPARE(int(statOf(runtimePath).st_mode & 0777), 0777);
        // The other user's 0777 folder keeps both its owner and its mode.
        if (ownInTemp == "other user's") {
            QCOMPARE(statOf(own).st_uid, kOtherUid);
            QCOMPARE(int(statOf(own).st_mode & 0777), 0777);
        }
        if (ownInTemp == "link")
            QVERIFY(S_ISLNK(statOf(own).st_mode));
    }
};

// A QCoreApplication is enough here, since no widget is created.
QTEST_GUILESS_MAIN(TestPrivateFolder)
#include "tst_privatefolder.moc"
