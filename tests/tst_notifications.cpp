// Desktop notifications over a real session bus: Debian's dbus-daemon, started by this test, with
// a stand-in notification service registered on it. The Notify call carries the summary, body and
// urgency; where no service answers or it refuses, the fallback has the notification; the main
// window tells one summary for a round of elements going DOWN, nothing about acknowledged or
// maintained ones, nothing once the setting is off, and carries the problem count in its title.
#include "inifixture.h"
#include "mainwindowtestbase.h"
#include "sessionbus.h"
#include "stationfixture.h"

#include "mainwindow/desktopnotifier.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/notifiercontroller.h"
#include "platform/settingsstore.h"
#include "platform/timing.h"
#include "station/fleetservices.h"
#include "station/operatorwatch.h"
#include "station/station.h"
#include "store/elementrecord.h"
#include "store/operatorstate.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QtTest>

#include <cstdlib>

namespace {

SessionBus *g_bus = nullptr;

const char kStation[] = "127.0.72.1";
constexpr quint16 kSnmpPort = 16176;
constexpr quint16 kDelayPort = 16177;

} // namespace

// The notification service as a desktop offers it, on its own connection to the test's bus.
class FakeNotifications : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call
    {
        QString app, icon, summary, body;
        QVariantMap hints;
        int timeout = 0;
    };
    QList<Call> calls;
    QStringList capabilities{QStringLiteral("body")};
    bool refuse = false;

    explicit FakeNotifications(const QString &address)
        : m_connection(QDBusConnection::connectToBus(address, QStringLiteral("fake-notifications")))
    {
    }
    ~FakeNotifications() override
    {
        leave();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }
    bool serve()
    {
        return m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                           QDBusConnection::ExportAllSlots)
               && m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    void leave()
    {
        m_connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &app, uint, const QString &icon, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &hints, int timeout)
    {
        if (refuse) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("notifications are blocked"));
            return 0;
        }
        calls.append({app, icon, summary, body, hints, timeout});
        return uint(calls.size());
    }
    void CloseNotification(uint) {}

private:
    QDBusConnection m_connection;
};

class TestNotifications : public MainWindowTestBase
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!g_bus->address().isEmpty(), "no session bus");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        platform::setIntervalDivisor(2); // 500 ms reply waits
    }
    void cleanupTestCase() { platform::setIntervalDivisor(1); }
    void init() { clearStationSettings(); }

    void notifyCarriesSummaryBodyUrgency_data();
    void notifyCarriesSummaryBodyUrgency();
    void noAnswerFallsBack_data();
    void noAnswerFallsBack();
    void windowTellsOneSummaryPerRound_data();
    void windowTellsOneSummaryPerRound();
    void settingOffTellsNothingButCounts();
};

void TestNotifications::notifyCarriesSummaryBodyUrgency_data()
{
    QTest::addColumn<int>("urgency");
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("received");
    QTest::newRow("critical") << 2 << false << "DOWN: hill, valley" << "DOWN: hill, valley";
    QTest::newRow("normal") << 1 << false << "SYNC: hill" << "SYNC: hill";
    QTest::newRow("low") << 0 << false << "was DOWN" << "was DOWN";
    // A name is the operator's text, not markup: a service that reads markup gets it escaped.
    QTest::newRow("markup service, name with markup")
        << 2 << true << "DOWN: <b>R&D</b>" << "DOWN: &lt;b&gt;R&amp;D&lt;/b&gt;";
    QTest::newRow("plain service, name with markup") << 2 << false << "DOWN: <b>R&D</b>" << "DOWN: <b>R&D</b>";
}

void TestNotifications::notifyCarriesSummaryBodyUrgency()
{
    QFETCH(int, urgency);
    QFETCH(bool, markup);
    QFETCH(QString, body);
    QFETCH(QString, received);
    FakeNotifications service(g_bus->address());
    if (markup)
        service.capabilities.append(QStringLiteral("body-markup"));
    QVERIFY(service.serve());
    QList<station::Notification> fellBack;
    mainwindow::DesktopNotifier notifier([&](const station::Notification &n) { fellBack.append(n); });
    QSignalSpy delivered(&notifier, &mainwindow::DesktopNotifier::delivered);

    notifier.show({QStringLiteral("2 elements DOWN"), body, station::Urgency(urgency), fleet::Health::Down});
    QVERIFY(delivered.wait(5000));
    QCOMPARE(service.calls.size(), 1);
    const FakeNotifications::Call &call = service.calls.first();
    QCOMPARE(call.summary, QStringLiteral("2 elements DOWN"));
    QCOMPARE(call.body, received);
    QCOMPARE(call.hints.value(QStringLiteral("urgency")).toInt(), urgency);
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("tramelon-nms"));
    QCOMPARE(call.app, QStringLiteral("Tramelon SNMP NMS"));
    QCOMPARE(call.timeout, -1);
    QCOMPARE(delivered.first().first().toUInt(), 1u);
    QVERIFY(fellBack.isEmpty());

    // The capabilities are asked once; the second notification goes straight to Notify.
    notifier.show({QStringLiteral("hill back to OK"), QStringLiteral("was DOWN"), station::Urgency::Low,
                   fleet::Health::Ok});
    QVERIFY(delivered.wait(5000));
    QCOMPARE(service.calls.size(), 2);
    QCOMPARE(service.calls[1].hints.value(QStringLiteral("urgency")).toInt(), 0);
}

void TestNotifications::noAnswerFallsBack_data()
{
    QTest::addColumn<bool>("serve");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("noBus"); // no address and no user bus socket: never autolaunch one
    // The fake serves, so only the missing address keeps the call off the (already open) bus.
    QTest::newRow("no session bus at all") << true << false << true;
    QTest::newRow("no service on the bus") << false << false << false;
    QTest::newRow("service refuses") << true << true << false;
}

void TestNotifications::noAnswerFallsBack()
{
    QFETCH(bool, serve);
    QFETCH(bool, refuse);
    QFETCH(bool, noBus);
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    auto restore = qScopeGuard([&] {
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("XDG_RUNTIME_DIR", runtime);
    });
    QTemporaryDir noUserBus;
    if (noBus) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", noUserBus.path().toUtf8());
    }
    FakeNotifications service(g_bus->address());
    service.refuse = refuse;
    if (serve)
        QVERIFY(service.serve());
    QList<station::Notification> fellBack;
    mainwindow::DesktopNotifier notifier([&](const station::Notification &n) { fellBack.append(n); });
    QSignalSpy fell(&notifier, &mainwindow::DesktopNotifier::fellBack);
    QSignalSpy delivered(&notifier, &mainwindow::DesktopNotifier::delivered);
    const station::Notification n{QStringLiteral("hill DOWN"), QStringLiteral("no answer"), station::Urgency::Critical,
                                  fleet::Health::Down};
    notifier.show(n);
    QTRY_COMPARE_WITH_TIMEOUT(fell.size(), 1, 5000);
    QCOMPARE(fellBack, QList<station::Notification>{n});
    QVERIFY(!fell.first().first().toString().isEmpty());
    QCOMPARE(delivered.size(), 0);
    QVERIFY(service.calls.isEmpty());
}

namespace {

// Five elements on addresses where no device answers: each goes DOWN on the second round.
QStringList writeAbsentFleet(StationFixture &fx)
{
    IniFixture ini;
    QStringList macs;
    const char *names[] = {"north", "south", "east", "west", "centre"};
    for (int i = 0; i < 5; ++i) {
        const QString key = fixtureElementKey(0x7200 + i);
        ini.element(key, names[i], 2, QStringLiteral("127.0.72.%1").arg(10 + i));
        macs.append(store::Decode_MAC(key));
    }
    if (!ini.write(fx.iniPath()))
        qFatal("cannot write nms.ini");
    return macs;
}

bool waitRounds(mainwindow::MainWindow &w, int rounds)
{
    QSignalSpy spy(&w.fleetMonitor(), &fleet::FleetMonitor::roundFinished);
    QElapsedTimer t;
    t.start();
    while (spy.size() < rounds && t.elapsed() < 20000)
        spy.wait(1000);
    return spy.size() >= rounds;
}

} // namespace

void TestNotifications::windowTellsOneSummaryPerRound_data()
{
    QTest::addColumn<bool>("damageAfterStart");
    QTest::newRow("marks read at start") << false;
    // The station's watch keeps the marks last read from a damaged file; the notifications
    // follow that one reading, not a reading of their own that finds no marks.
    QTest::newRow("file damaged after start") << true;
}

void TestNotifications::windowTellsOneSummaryPerRound()
{
    QFETCH(bool, damageAfterStart);
    QVERIFY(platform::saveSetting(QString::fromLatin1(platform::kSettingMonitorInterval), QStringLiteral("2")));
    StationFixture fx(kStation, kSnmpPort, kDelayPort);
    QVERIFY(fx.isValid());
    const QStringList macs = writeAbsentFleet(fx);
    // "east" is acknowledged, "west" in maintenance for an hour: neither is told.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVERIFY(store::editOperatorState(store::operatorStatePath(fx.iniPath()), [&](store::OperatorState &state) {
                state.acknowledge({macs[2], QStringLiteral("op"), now, QStringLiteral("crew on the way")});
                state.setMaintenance({macs[3], QStringLiteral("op"), now, now.addSecs(3600), {}});
                return true;
            }).ok);
    FakeNotifications service(g_bus->address());
    QVERIFY(service.serve());

    mainwindow::MainWindow w{store::ElementDatabase(fx.iniPath())};
    fx.configure(w.station());
    w.Load_Config();
    w.show();
    const QString baseTitle = w.windowTitle();
    w.startMonitoring();
    const QString marksPath = store::operatorStatePath(fx.iniPath());
    if (damageAfterStart)
        QVERIFY(writeTextFile(marksPath, QStringLiteral("{\"format\": \"tramelon-operator-state\", \"acknowledg")));
    QVERIFY(waitRounds(w, 4));
    QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), 1, 3000);
    // Rounds after the change tell nothing more.
    QVERIFY(waitRounds(w, 1));
    QCOMPARE(service.calls.size(), 1);
    const FakeNotifications::Call &call = service.calls.first();
    QCOMPARE(call.summary, QStringLiteral("3 elements DOWN"));
    QCOMPARE(call.body, QStringLiteral("DOWN: NORTH, SOUTH, CENTRE")); // names as enrolment stores them
    QCOMPARE(call.hints.value(QStringLiteral("urgency")).toInt(), 2);

    // The acknowledged one still counts as a problem; the one in maintenance does not.
    QCOMPARE(w.notifier()->problems().count, 4);
    QCOMPARE(w.windowTitle(), baseTitle + QStringLiteral(" \u2014 4 problems"));
    QCOMPARE(w.notifier()->tray()->toolTip(), QStringLiteral("Tramelon SNMP NMS \u2014 4 problems (worst: DOWN)"));

    if (!damageAfterStart) {
        // Maintenance started from a shell counts as soon as the station reads it, not a round later.
        QVERIFY(store::editOperatorState(marksPath, [&](store::OperatorState &state) {
                    state.setMaintenance({macs[0], QStringLiteral("op"), now, now.addSecs(3600), {}});
                    return true;
                }).ok);
        w.station().fleet().operatorWatch().check();
        QCOMPARE(w.notifier()->problems().count, 3);
        QCOMPARE(w.windowTitle(), baseTitle + QStringLiteral(" \u2014 3 problems"));
    }

    // A click on the tray icon brings the window back.
    w.showMinimized();
    emit w.notifier()->tray()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!(w.windowState() & Qt::WindowMinimized));
}

void TestNotifications::settingOffTellsNothingButCounts()
{
    QVERIFY(platform::saveSetting(QString::fromLatin1(platform::kSettingMonitorInterval), QStringLiteral("2")));
    StationFixture fx(kStation, kSnmpPort, kDelayPort);
    QVERIFY(fx.isValid());
    writeAbsentFleet(fx);
    FakeNotifications service(g_bus->address());
    QVERIFY(service.serve());

    mainwindow::MainWindow w{store::ElementDatabase(fx.iniPath())};
    fx.configure(w.station());
    QAction *enabled = w.findChild<QAction *>(QStringLiteral("actNotifications"));
    QVERIFY(enabled);
    QVERIFY(enabled->isChecked());
    enabled->trigger(); // the operator turns it off from the menu
    QCOMPARE(storedSetting(platform::kSettingNotifications), QStringLiteral("0"));
    w.Load_Config();
    w.startMonitoring();
    QVERIFY(waitRounds(w, 4));
    QCOMPARE(w.notifier()->problems().count, 5);
    QVERIFY(w.windowTitle().endsWith(QStringLiteral(" \u2014 5 problems")));
    QVERIFY(service.calls.isEmpty());

    // A station started later keeps the choice.
    mainwindow::MainWindow again{store::ElementDatabase(fx.iniPath())};
    QVERIFY(!again.findChild<QAction *>(QStringLiteral("actNotifications"))->isChecked());
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Before anything asks for the session bus: the program's connection reads the address once.
    SessionBus bus;
    if (const QString error = bus.start(); !error.isEmpty()) {
        qCritical("%s", qPrintable(error));
        return EXIT_FAILURE;
    }
    g_bus = &bus;
    TestNotifications test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notifications.moc"
