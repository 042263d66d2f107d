// What the station's start does about the files it keeps: the one-station lock when no private
// place can be had, copies left beside the database by killed writers, and a database that other
// users can read.
#include "inifixture.h"
#include "messageboxrecorder.h"

#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "platform/settingsstore.h"
#include "station/instancelock.h"
#include "station/nmsinterfaces.h"
#include "store/elementrecord.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace mainwindow;
using namespace station;

namespace {

bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

QString statusLine(const mainwindow::MainWindow &window)
{
    auto *label = window.findChild<QLabel *>(QStringLiteral("lblStatusAction"));
    return label ? label->text() : QStringLiteral("<no status line>");
}

} // namespace

class TestStartupGuard : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;

    void writeDatabase(int mode)
    {
        QVERIFY(IniFixture().element(fixtureElementKey(1), "hilltop", 2, "127.0.60.1").write(m_db));
        QVERIFY(setMode(m_db, mode));
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_db = m_dir->filePath("nms.ini");
        QVERIFY(platform::saveSetting(platform::kSettingEula, "1"));
        setLocalIpTableProvider([] { return QStringList{"127.0.60.1"}; });
    }
    void cleanup()
    {
        setLocalIpTableProvider({});
    }

    void readableDatabaseIsTold_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("told");
        // Where a default database was put, away from the program's folder; told beside the other.
        QTest::addColumn<QString>("databaseNotice");
        const QString away = QStringLiteral("element database /home/op/.local/share/tramelon-nms/nms.ini "
                                            "(the program's folder /usr/bin cannot be written)");
        QTest::newRow("0600") << 0600 << false << QString();
        QTest::newRow("0644") << 0644 << true << QString();
        QTest::newRow("0640") << 0640 << true << QString();
        QTest::newRow("0600, default put away") << 0600 << false << away;
        QTest::newRow("0644, default put away") << 0644 << true << away;
    }
    void readableDatabaseIsTold()
    {
        QFETCH(int, mode);
        QFETCH(bool, told);
        QFETCH(QString, databaseNotice);
        writeDatabase(mode);
        MessageBoxRecorder boxes;
        station::InstanceLock lock(m_dir->filePath("instance.lock"));
        auto window = mainwindow::startStation({}, store::ElementDatabase(m_db), lock, databaseNotice);
        QVERIFY(window);
        // Said on the status line, not in a box to dismiss at every start.
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.texts().join('\n')));
        const QString line = statusLine(*window);
        QCOMPARE(line.contains(QStringLiteral("chmod 600 ") + m_db), told);
        QVERIFY2(line.contains(databaseNotice), qPrintable(line));
        // The station does not change the mode itself: the operator may share the file on purpose.
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(m_db).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), mode);
    }

    void startRemovesCopiesOfDeadWriters()
    {
        writeDatabase(0600);
        // A copy as a writer killed part-way leaves it: named after that writer, now gone.
        QProcess gone;
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForStarted());
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        const QString copy = m_dir->filePath(QStringLiteral(".nms.ini.tmp-%1-Ab12Cd").arg(pid));
        QVERIFY(writeTextFile(copy, "[2E8BF2000001]\nSNMPRW=secret\n"));
        QVERIFY(setMode(copy, 0600));
        const QString unrelated = m_dir->filePath(QStringLiteral("notes.txt"));
        QVERIFY(writeTextFile(unrelated, "keep"));

        MessageBoxRecorder boxes;
        station::InstanceLock lock(m_dir->filePath("instance.lock"));
        auto window = mainwindow::startStation({}, store::ElementDatabase(m_db), lock);
        QVERIFY(window);
        QVERIFY(!QFile::exists(copy));
        QVERIFY(QFile::exists(unrelated));
        QVERIFY(QFile::exists(m_db));
    }

    // No place for the lock: the station starts anyway and says the check is off.
    void lockWithoutPlaceStartsAnyway()
    {
        writeDatabase(0600);
        QVERIFY(QDir(m_dir->path()).mkdir("planted.lock"));
        MessageBoxRecorder boxes;
        station::InstanceLock lock(m_dir->filePath("planted.lock"));
        auto window = mainwindow::startStation({}, store::ElementDatabase(m_db), lock);
        QVERIFY(window);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, platform::MessageIcon::Exclamation);
        QVERIFY2(boxes.last().text.contains("check for another running station is off"), qPrintable(boxes.last().text));
        QVERIFY2(boxes.last().text.contains(m_dir->filePath("planted.lock")), qPrintable(boxes.last().text));
        QVERIFY(!window->findChild<QObject *>(QStringLiteral("raiseServer")));
        QCOMPARE(window->tree()->nodeCount(), 1);
    }
};

QTEST_MAIN(TestStartupGuard)
#include "tst_startupguard.moc"
