// Reading a database that will not be read cleanly: changed under the reader, refused, failing.
// The file calls are replaced at the platform seam, so each fault happens at a known moment.
#include "filebytes.h"
#include "inifixture.h"

#include "fleet/trapevent.h"
#include "platform/filecalls.h"
#include "platform/profilefile.h"
#include "store/elementdatabase.h"
#include "store/inistore.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Two databases of the same length whose elements differ in name: a reading that mixes them shows
// names from both, or none.
QByteArray fleetFile(const QString &prefix)
{
    IniFixture ini;
    for (int i = 1; i <= 40; ++i)
        ini.element(fixtureElementKey(i), QStringLiteral("%1-%2").arg(prefix).arg(i, 2, 10, QLatin1Char('0')), 2,
                    QStringLiteral("127.0.84.%1").arg(i));
    return ini.text().toUtf8();
}

QStringList names(const QList<store::Element> &elements)
{
    QStringList out;
    for (const store::Element &e : elements)
        out << e.name;
    return out;
}

// Writes `bytes` over the file in place, from its start, as an editor that does not rename does.
void overwrite(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0), ssize_t(bytes.size()));
    ::close(fd);
}

} // namespace

class TestDatabaseReads : public QObject
{
    Q_OBJECT

private slots:
    void init() { platform::dropProfileCache(); }
    void cleanup() { platform::setFileCalls({}); }

    void faultDuringRead_data();
    void faultDuringRead();
    void trapSendersOutlastUnreadableDatabase_data();
    void trapSendersOutlastUnreadableDatabase();
};

void TestDatabaseReads::faultDuringRead_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");   // what the reader says; empty when it read the file
    QTest::addColumn<QString>("believed"); // the prefix of every name the reader hands out

    // The first reading is interrupted by a rewrite in place; the second finds the file still.
    QTest::newRow("rewritten in place once during a read") << "rewrite once" << "" << "NEW";
    // A writer that never stops: no reading is whole, so nothing new is believed.
    QTest::newRow("rewritten during every read") << "rewrite always" << "it kept changing while it was read" << "OLD";
    QTest::newRow("I/O error while reading") << "EIO" << QString::fromLocal8Bit(std::strerror(EIO)) << "OLD";
    QTest::newRow("no permission to open") << "EACCES" << QString::fromLocal8Bit(std::strerror(EACCES)) << "OLD";
}

void TestDatabaseReads::faultDuringRead()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(QString, believed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nms.ini"));
    const QByteArray oldFleet = fleetFile(QStringLiteral("OLD"));
    const QByteArray newFleet = fleetFile(QStringLiteral("NEW"));
    QCOMPARE(oldFleet.size(), newFleet.size());
    QVERIFY(putFile(path, oldFleet));
    const store::ElementDatabase database(path);
    QList<store::Element> elements;
    QCOMPARE(database.readExisting(elements), QString());
    QCOMPARE(elements.size(), 40);

    // The file changes (so the reader must read it again), then the fault strikes that reading.
    QVERIFY(putFile(path, fault.startsWith(QLatin1String("rewrite")) ? oldFleet : newFleet));
    int rewrites = 0;
    platform::FileCalls calls;
    if (fault.startsWith(QLatin1String("rewrite"))) {
        calls.read = [&](int fd, void *buffer, std::size_t size) -> ssize_t {
            // Half of the file is read, then another writer replaces all of it in place: once with
            // the new fleet, or every time with a fleet of its own generation (G00, G01, ...).
            const ssize_t n = ::read(fd, buffer, std::min<std::size_t>(size, std::size_t(oldFleet.size() / 2)));
            if (n > 0 && (fault == QLatin1String("rewrite always") || rewrites == 0)) {
                overwrite(path, fault == QLatin1String("rewrite once")
                                    ? newFleet
                                    : fleetFile(QStringLiteral("G%1").arg(rewrites % 100, 2, 10, QLatin1Char('0'))));
                ++rewrites;
            }
            return n;
        };
    } else if (fault == QLatin1String("EIO")) {
        calls.read = [](int, void *, std::size_t) -> ssize_t {
            errno = EIO;
            return -1;
        };
    } else {
        calls.open = [](const char *, int) {
            errno = EACCES;
            return -1;
        };
    }
    platform::setFileCalls(calls);

    QList<store::Element> read = elements;
    QCOMPARE(database.readExisting(read), reason);
    // Readers that are not told why (the window's tree) see one whole fleet too, never a mix.
    const QList<store::Element> shown = database.elements();
    platform::setFileCalls({});

    const QStringList readNames = names(reason.isEmpty() ? read : elements);
    QCOMPARE(readNames.size(), 40);
    for (const QString &name : readNames)
        QVERIFY2(name.startsWith(believed), qPrintable(name));
    QVERIFY2(read.size() == 40 && names(read).filter(believed).size() == 40, qPrintable(names(read).join(' ')));
    for (const QString &name : names(shown))
        QVERIFY2(name.startsWith(believed) || shown.isEmpty(), qPrintable(name));
    if (fault == QLatin1String("rewrite always"))
        QCOMPARE(names(shown), names(elements)); // the last whole reading, not nothing

    // A file that could not be read is never replaced by a save made from what little is known.
    if (!reason.isEmpty()) {
        platform::setFileCalls(calls);
        const store::StoreResult saved = store::WriteToINI(fixtureElementKey(1), QStringLiteral("NAME"),
                                                           QStringLiteral("SAVED"), path);
        platform::setFileCalls({});
        QVERIFY(!saved);
        QVERIFY2(saved.error.contains(reason), qPrintable(saved.error));
        const QByteArray after = fileBytes(path);
        QCOMPARE(after.size(), oldFleet.size());
        QVERIFY(!after.contains("SAVED"));
    }
}

void TestDatabaseReads::trapSendersOutlastUnreadableDatabase_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("moved away") << "moved";
    QTest::newRow("a folder in its place") << "folder";
    QTest::newRow("open refused") << "EACCES";
    QTest::newRow("I/O error") << "EIO";
}

// While the database cannot be read, a trap from a known device is still that device's; once the
// file reads again, the index follows what it says.
void TestDatabaseReads::trapSendersOutlastUnreadableDatabase()
{
    QFETCH(QString, fault);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nms.ini"));
    QVERIFY(putFile(path, fleetFile(QStringLiteral("OLD"))));
    fleet::TrapSenderIndex senders(path);
    QCOMPARE(senders.find(QStringLiteral("127.0.84.7")).value_or(fleet::TrapElement{}).name, QStringLiteral("OLD-07"));

    const QString aside = path + QStringLiteral(".aside");
    platform::FileCalls calls;
    if (fault == QLatin1String("moved") || fault == QLatin1String("folder")) {
        QVERIFY(QFile::rename(path, aside));
        if (fault == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
    } else {
        // Another version of the file, so the index must read it, and the reading fails.
        QVERIFY(putFile(path, fleetFile(QStringLiteral("NEW"))));
        const int error = fault == QLatin1String("EACCES") ? EACCES : EIO;
        if (error == EACCES)
            calls.open = [](const char *, int) { errno = EACCES; return -1; };
        else
            calls.read = [](int, void *, std::size_t) -> ssize_t { errno = EIO; return -1; };
    }
    platform::setFileCalls(calls);
    const auto during = senders.find(QStringLiteral("127.0.84.7"));
    platform::setFileCalls({});
    QVERIFY(during);
    QCOMPARE(during->name, QStringLiteral("OLD-07"));
    QCOMPARE(during->mac, QStringLiteral("2E:8B:F2:00:00:07"));

    // Readable again, with the device gone from that address and another in its place.
    if (fault == QLatin1String("folder"))
        QVERIFY(QDir().rmdir(path));
    IniFixture after;
    after.element(fixtureElementKey(8), QStringLiteral("NEW-08"), 2, QStringLiteral("127.0.84.7"));
    QVERIFY(after.write(path));
    const auto then = senders.find(QStringLiteral("127.0.84.7"));
    QVERIFY(then);
    QCOMPARE(then->name, QStringLiteral("NEW-08"));
    QVERIFY(!senders.find(QStringLiteral("127.0.84.1")));
}

QTEST_GUILESS_MAIN(TestDatabaseReads)
#include "tst_databasereads.moc"
