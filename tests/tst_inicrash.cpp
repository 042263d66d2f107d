#include "platform/profilefile.h"
#include "store/inistore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// A writer killed at any moment must leave a file that parses and holds every write it had
// acknowledged. The writer is this binary, started again with kWriterArgument.
namespace {

constexpr char kWriterArgument[] = "--ini-crash-writer";

QString sectionOf(int i)
{
    return QStringLiteral("2E8BF2%1").arg(i % 97, 6, 10, QLatin1Char('0'));
}
QString keyOf(int i)
{
    return QStringLiteral("K%1").arg(i);
}
QString valueOf(int i)
{
    return QStringLiteral("value %1 ").arg(i).repeated(3).trimmed();
}

// Writes entry i, i+1, ... until killed; prints each index once the write has returned success.
int runWriter(const char *path, int first)
{
    const QString file = QString::fromLocal8Bit(path);
    for (int i = first;; ++i) {
        const store::StoreResult result = store::WriteToINI(sectionOf(i), keyOf(i), valueOf(i), file);
        if (!result.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error));
            return 1;
        }
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}

int lastAcknowledged(const QByteArray &output)
{
    int last = -1;
    for (const QByteArray &line : output.split('\n')) {
        bool ok = false;
        const int n = line.toInt(&ok);
        if (ok)
            last = n;
    }
    return last;
}

} // namespace

class TestIniCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedWriterLosesNothingAcknowledged()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath("nms.ini");
        int next = 0;
        int acknowledged = -1;
        int kills = 0;
        int copiesSeen = 0;
        QElapsedTimer total;
        total.start();
        // Bounded by time, not by a count of rounds: a slow disk just makes fewer of them.
        while (total.elapsed() < 3000) {
            QProcess writer;
            writer.setProgram(QCoreApplication::applicationFilePath());
            writer.setArguments({kWriterArgument, file, QString::number(next)});
            writer.start();
            QVERIFY(writer.waitForStarted());
            const int lifetime = QRandomGenerator::global()->bounded(20, 200);
            QElapsedTimer alive;
            alive.start();
            while (alive.elapsed() < lifetime && writer.state() == QProcess::Running)
                writer.waitForReadyRead(int(lifetime - alive.elapsed()) + 1);
            QCOMPARE(writer.state(), QProcess::Running);
            writer.kill();
            QVERIFY(writer.waitForFinished());
            ++kills;
            acknowledged = qMax(acknowledged, lastAcknowledged(writer.readAllStandardOutput()));

            // A fresh parse of what is on disk now.
            QFile in(file);
            if (acknowledged >= 0)
                QVERIFY(in.open(QIODevice::ReadOnly));
            const QByteArray bytes = in.isOpen() ? in.readAll() : QByteArray();
            QVERIFY2(bytes.isEmpty() || bytes.endsWith('\n'), "torn file");
            platform::dropProfileCache();
            int present = 0;
            // A writer started at `next` and killed before it acknowledged anything may still have
            // done that write, beyond every acknowledged one.
            const int lastPossible = qMax(acknowledged, next - 1) + 1;
            for (int i = 0; i <= lastPossible; ++i) {
                const QString value = store::ReadFromINI(sectionOf(i), keyOf(i), file, QString());
                if (i <= acknowledged)
                    QVERIFY2(value == valueOf(i), qPrintable(QStringLiteral("write %1 lost").arg(i)));
                else if (!value.isEmpty())
                    QCOMPARE(value, valueOf(i)); // done but killed before it was acknowledged
                present += value.isEmpty() ? 0 : 1;
            }
            int entries = 0;
            for (const QString &section : store::LoadIniSectionsArray(file))
                entries += store::GetSectionKeyCount(section, file);
            QCOMPARE(entries, present); // nothing half-written, nothing invented
            next = present;

            // A copy the killed writer left holds the communities: only its owner may read it,
            // even with the database itself opened up to others.
            for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
                if (name == QLatin1String("nms.ini"))
                    continue;
                struct stat st;
                QVERIFY(::stat(QFile::encodeName(dir.filePath(name)).constData(), &st) == 0);
                QVERIFY2((st.st_mode & 0777) == 0600, qPrintable(name));
                ++copiesSeen;
            }
            if (QFile::exists(file))
                QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                        | QFile::ReadOther));
        }
        // The next write removes what the killed writers left.
        QVERIFY(store::WriteToINI(sectionOf(next), keyOf(next), valueOf(next), file));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"nms.ini"});
        QCOMPARE(QFile::permissions(file) & 0x0777, QFile::Permissions(0x0644));
        QVERIFY(kills > 1);
        QVERIFY2(acknowledged > 0, "the writer never acknowledged a write");
        qInfo("%d kills, %d writes acknowledged, %d copies left by killed writers", kills, acknowledged + 1,
              copiesSeen);
    }
};

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], kWriterArgument) == 0)
        return runWriter(argv[2], std::atoi(argv[3]));
    QCoreApplication app(argc, argv);
    TestIniCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_inicrash.moc"
