// A second start brings the running station to the front (and still says why it ends); the
// channel it uses takes only its own request.
#include "inifixture.h"
#include "messageboxrecorder.h"

#include "mainwindow/mainwindow.h"
#include "mainwindow/startup.h"
#include "platform/settingsstore.h"
#include "station/instancelock.h"
#include "station/nmsinterfaces.h"
#include "station/raisechannel.h"
#include "store/elementrecord.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace mainwindow;
using namespace station;

namespace {

// The one message both second-start tests expect. With a running window, it appears after the
// raise request has been answered.
const QString kAlreadyRunning =
    QStringLiteral("Korvalin Tramelon SNMP NMS is already running (check the icon in system tray)!");

} // namespace

class TestRaise : public QObject
{
    Q_OBJECT
private slots:
    // Each test gets a fresh temporary directory holding a one-element database. The
    // `kSettingEula` setting is saved as "1", and the local address table is replaced by a fixed
    // list that `cleanup` removes again.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(IniFixture().element(fixtureElementKey(1), "hilltop", 2, "127.0.93.2").write(m_dir->filePath("nms.ini")));
        QVERIFY(platform::saveSetting(platform::kSettingEula, "1"));
        setLocalIpTableProvider([] { return QStringList{"127.0.93.1"}; });
    }
    void cleanup() { setLocalIpTableProvider({}); }

    void socketBesideTheLock();
    void secondStartRaisesTheFirst();
    void secondStartWithoutListenerStillTold();
    void otherRequestsIgnored_data();
    void otherRequestsIgnored();
    void leftOverSocketReplaced();

private:
    // Kept inside the temporary directory, so the lock and the raise socket derived from it are
    // new for each test.
    QString lockPath() const { return m_dir->filePath("tramelon-nms-test.lock"); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestRaise::socketBesideTheLock()
{
    // The socket path is the lock path with ".lock" replaced by ".raise" in the same directory;
    // for example, "…-1000.lock" gives "…-1000.raise".
    QCOMPARE(station::raiseSocketPath("/run/user/1000/tramelon-nms-1000.lock"),
             QStringLiteral("/run/user/1000/tramelon-nms-1000.raise"));
    QCOMPARE(station::raiseSocketPath(lockPath()), m_dir->filePath("tramelon-nms-test.raise"));
}

// The first start holds the lock and owns the raise server, with its window minimized. The second
// start on the same lock must fail, raise the first window once and show the reason.
void TestRaise::secondStartRaisesTheFirst()
{
    MessageBoxRecorder boxes;
    station::InstanceLock first(lockPath());
    auto window = mainwindow::startStation(StartupOptions{}, store::ElementDatabase(m_dir->filePath("nms.ini")), first);
    QVERIFY(window);
    window->showMinimized();
    auto *server = window->findChild<station::RaiseServer *>("raiseServer");
    QVERIFY(server);
    QSignalSpy raised(server, &station::RaiseServer::raiseRequested);

    int raisedBeforeMessage = -1;
    // Records how many raise signals had arrived when the message box opened. A value of 1 shows
    // that the raise came first.
    boxes.setOnBox([&](const platform::MessageRequest &) { raisedBeforeMessage = int(raised.size()); });
    station::InstanceLock second(lockPath());
    QVERIFY(!mainwindow::startStation(StartupOptions{}, store::ElementDatabase(m_dir->filePath("nms.ini")), second));

    QCOMPARE(raised.size(), 1);
    QCOMPARE(raisedBeforeMessage, 1); // the window is up front while the operator reads why
    QCOMPARE(boxes.texts(), QStringList{kAlreadyRunning});
    QCOMPARE(boxes.last().title, QStringLiteral("Korvalin Tramelon NMS"));
    QVERIFY(!(window->windowState() & Qt::WindowMinimized));
    QVERIFY(window->isVisible());
}

// The first lock is held but no server listens. The second start must still show the message, and
// must do so in under 1.5 s.
void TestRaise::secondStartWithoutListenerStillTold()
{
    // A running station that has no channel (an older one, or a socket it could not make).
    MessageBoxRecorder boxes;
    station::InstanceLock first(lockPath());
    QVERIFY(first.tryAcquire());
    QElapsedTimer clock;
    clock.start();
    station::InstanceLock second(lockPath());
    QVERIFY(!mainwindow::startStation(StartupOptions{}, store::ElementDatabase(m_dir->filePath("nms.ini")), second));
    QCOMPARE(boxes.texts(), QStringList{kAlreadyRunning});
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    // With nobody listening, a raise request with a 500 ms limit reports failure.
    QVERIFY(!station::requestRaise(station::raiseSocketPath(lockPath()), 500));
}

// Only the exact line "raise\n" raises the window and gets "raised\n" back. Any other word, a
// missing line end, extra text, an overlong line or an embedded NUL gets neither.
void TestRaise::otherRequestsIgnored_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("raises");
    QTest::newRow("the request") << QByteArray("raise\n") << true;
    QTest::newRow("another word") << QByteArray("lower\n") << false;
    QTest::newRow("the word without its line end") << QByteArray("raise") << false;
    QTest::newRow("the word with more after it") << QByteArray("raise now\n") << false;
    QTest::newRow("a line too long to be ours") << QByteArray(200, 'r') << false;
    // The explicit length of 7 keeps the NUL and the bytes after it in the array.
    QTest::newRow("a NUL") << QByteArray("rai\0se\n", 7) << false;
}

void TestRaise::otherRequestsIgnored()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, raises);
    station::RaiseServer server;
    QVERIFY2(server.listen(station::raiseSocketPath(lockPath())), qPrintable(server.errorString()));
    QSignalSpy raised(&server, &station::RaiseServer::raiseRequested);
    QLocalSocket client;
    client.connectToServer(server.path());
    QVERIFY(client.waitForConnected(1000));
    client.write(request);
    client.flush();
    QByteArray answer;
    // An ignored request may get no answer at all: the wait running out is checked below.
    (void)QTest::qWaitFor(
        [&] {
            answer += client.readAll();
            return answer.endsWith('\n') || client.state() == QLocalSocket::UnconnectedState;
        },
        raises ? 2000 : 300);
    QCOMPARE(raised.size(), raises ? 1 : 0);
    QCOMPARE(answer, raises ? QByteArray("raised\n") : QByteArray());
}

// A regular file already at the socket path must not stop `listen`. Afterwards, the socket file
// must carry no group or other read or write bits.
void TestRaise::leftOverSocketReplaced()
{
    // A station that died leaves its socket file; the next one takes the place.
    const QString path = station::raiseSocketPath(lockPath());
    {
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    station::RaiseServer server;
    QVERIFY2(server.listen(path), qPrintable(server.errorString()));
    QSignalSpy raised(&server, &station::RaiseServer::raiseRequested);
    QVERIFY(station::requestRaise(path));
    QCOMPARE(raised.size(), 1);
    // Only the user can reach it.
    QCOMPARE(QFile::permissions(path) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
             QFile::Permissions());
}

QTEST_MAIN(TestRaise)
#include "tst_raise.moc"
