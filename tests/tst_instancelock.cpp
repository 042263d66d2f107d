#include "platform/fileguard.h"
#include "station/instancelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Where the one-station lock lives when the session has no runtime folder: a shared temporary
// folder where another user may have planted things under the names the station uses.
namespace {

constexpr uid_t kOtherUid = 65534; // nobody

bool makeFolder(const QString &path, int mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

bool giveToOtherUser(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), kOtherUid, kOtherUid) == 0;
}

// The variables the lock's place follows, set for one test and put back after it.
class Environment
{
public:
    void set(const char *name, const QByteArray &value)
    {
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~Environment()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it)
            it.value() ? void(qputenv(it.key(), *it.value())) : void(qunsetenv(it.key()));
    }

private:
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
};

} // namespace

class TestInstanceLock : public QObject
{
    Q_OBJECT

private slots:
    void lockStaysWhereOnlyItsUserCanWrite_data()
    {
        QTest::addColumn<bool>("runtime");
        QTest::addColumn<QString>("planted"); // what another user left in the temporary folder
        QTest::addColumn<QString>("place");   // "runtime", "temp", "cache"
        QTest::newRow("runtime folder") << true << "" << "runtime";
        QTest::newRow("no runtime folder") << false << "" << "temp";
        QTest::newRow("no runtime folder, the old lock name planted as a folder") << false << "old lock" << "temp";
        QTest::newRow("no runtime folder, own folder's name taken") << false << "own folder" << "cache";
        QTest::newRow("no runtime folder, own folder a link") << false << "link" << "cache";
    }
    void lockStaysWhereOnlyItsUserCanWrite()
    {
        QFETCH(bool, runtime);
        QFETCH(QString, planted);
        QFETCH(QString, place);
        if (!planted.isEmpty() && ::geteuid() != 0)
            QSKIP("needs root to leave files of another user");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString temp = dir.filePath("tmp");
        QVERIFY(makeFolder(temp, 01777));
        const QString runtimeFolder = dir.filePath("run");
        QVERIFY(makeFolder(runtimeFolder, 0700));
        const QString uid = QString::number(uint(::geteuid()));
        const QString own = temp + "/tramelon-nms-" + uid;
        if (planted == "old lock") {
            // Where Qt's runtime folder falls back to, and the lock's name beside it.
            QVERIFY(makeFolder(temp + "/runtime-" + platform::userName(::geteuid()), 0755));
            QVERIFY(giveToOtherUser(temp + "/runtime-" + platform::userName(::geteuid())));
            QVERIFY(makeFolder(temp + "/tramelon-nms-" + uid + ".lock", 0755));
            QVERIFY(giveToOtherUser(temp + "/tramelon-nms-" + uid + ".lock"));
        } else if (planted == "own folder") {
            QVERIFY(makeFolder(own, 0777));
            QVERIFY(giveToOtherUser(own));
        } else if (planted == "link") {
            QVERIFY(makeFolder(dir.filePath("theirs"), 0777));
            QVERIFY(QFile::link(dir.filePath("theirs"), own));
            QVERIFY(giveToOtherUser(own));
        }
        Environment env;
        env.set("XDG_RUNTIME_DIR", runtime ? QFile::encodeName(runtimeFolder) : QByteArray());
        env.set("TMPDIR", QFile::encodeName(temp));
        env.set("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("cache")));

        station::InstanceLock first;
        QCOMPARE(first.acquire(), station::InstanceLock::Outcome::Acquired);
        const QString folder = QFileInfo(first.path()).path();
        const QString expected = place == "runtime" ? runtimeFolder
                                 : place == "temp"  ? own
                                                    : dir.filePath("cache/tramelon-nms");
        QCOMPARE(folder, expected);
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(folder).constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(int(st.st_mode & 0777), 0700);

        // The one-station check works there: a second start is refused, and allowed once the
        // first has ended.
        station::InstanceLock second;
        QCOMPARE(second.acquire(), station::InstanceLock::Outcome::HeldByAnother);
        QVERIFY(!second.isHeld());
        first.release();
        QCOMPARE(second.acquire(), station::InstanceLock::Outcome::Acquired);
        QVERIFY(second.isHeld());
    }

    // Nowhere private to put the lock: the station starts anyway and the lock says why it could
    // not check for another station.
    void noPrivatePlaceTurnsTheCheckOff()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to leave files of another user");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString temp = dir.filePath("tmp");
        QVERIFY(makeFolder(temp, 01777));
        const QString own = temp + "/tramelon-nms-" + QString::number(uint(::geteuid()));
        QVERIFY(makeFolder(own, 0777));
        QVERIFY(giveToOtherUser(own));
        QFile notAFolder(dir.filePath("cache"));
        QVERIFY(notAFolder.open(QIODevice::WriteOnly));
        Environment env;
        env.set("XDG_RUNTIME_DIR", QByteArray());
        env.set("TMPDIR", QFile::encodeName(temp));
        env.set("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("cache")));

        station::InstanceLock lock;
        QCOMPARE(lock.acquire(), station::InstanceLock::Outcome::CheckOff);
        QVERIFY(!lock.isHeld());
        QVERIFY2(lock.problem().contains(own), qPrintable(lock.problem()));
        QVERIFY(QDir(own).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // A lock path that cannot be used (a folder planted at it) is no other station running.
    void unusableLockFileTurnsTheCheckOff()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir("instance.lock"));
        station::InstanceLock lock(dir.filePath("instance.lock"));
        QCOMPARE(lock.acquire(), station::InstanceLock::Outcome::CheckOff);
        QVERIFY2(lock.problem().contains(dir.filePath("instance.lock")), qPrintable(lock.problem()));
    }
};

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"
