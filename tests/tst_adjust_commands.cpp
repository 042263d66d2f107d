// The SFN adjustment window's commands: the queries it sends, Set and Clear, auto refresh, what it
// stores and reminds of on closing, and a simulated device answering it.
#include "delayportpeer.h"
#include "diagnostics/diagnostics.h"
#include "diagnostics/frmadjust.h"
#include "platform/settingsstore.h"
#include "platform/timing.h"
#include "measurement/delayprotocol.h"
#include "station/station.h"
#include "store/elementrecord.h"

#include "inifixture.h"
#include "modalcloser.h"
#include "stationfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <array>
#include <limits>
#include <memory>

using namespace diagnostics;
using namespace station;
using namespace measurement;

namespace {

// Each endpoint has its own loopback address, so the station, the simulated device's two addresses
// and the recorder peer can bind the same port numbers side by side.
const QString kStation = QStringLiteral("127.0.40.1");
const QString kDeviceAgent = QStringLiteral("127.0.40.2");
const QString kDeviceAudio = QStringLiteral("127.0.40.3");
const QString kRecorder = QStringLiteral("127.0.40.4");
// SNMP port handed to the StationFixture in init, together with the station's own address.
constexpr quint16 kDeviceSnmpPort = 16140;
// MAC of the element that init selects as a decoder; closing after a Set stores under this MAC's
// encoded section.
const QString kMac = QStringLiteral("2E:8B:F2:40:00:01");

// Every label that shows a measurement; each reads "-" until a delay reply fills it, which the
// simulated device test checks one by one.
const char *const kMeasurementLabels[] = {"lblCurrentDelayMIN", "lblCurrentDelayMAX", "lblCurrentDelayAVG",
                                          "lblFixedLatencyMAC", "lblFixedLatencyAUDIO", "lblDelaySumMIN",
                                          "lblDelaySumMAX", "lblDelaySumAVG"};

} // namespace

// Drives a real frmAdjust against a DelayPortPeer bound at the address held in the element's
// record, or against a simulated device, and checks the datagrams, the settings, the stored record
// and the message boxes the fixture records.
class TestAdjustCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openSendsOneQueryFromPort2978();
    void setSendsDelayAndServo();
    void setWithAutoClearResetsAfterPause_data();
    void setWithAutoClearResetsAfterPause();
    void clearAsksFirst_data();
    void clearAsksFirst();
    void autoRefreshQueriesEverySecond();
    void controlsSwitchAutoRefreshOff_data();
    void controlsSwitchAutoRefreshOff();
    void replyChangingTheScrollBarSwitchesAutoRefreshOff();
    void autoClearChoiceIsSaved();
    void unwritableAutoClearChoiceIsTold();
    void closeWithoutSetWritesNothing();
    void closeRightAfterSetStillClears();
    void closeAfterSetStoresAndReminds();

    void setReachesSimulatedDeviceAndComesBack();
    void portTakenClosesOnlyThisWindow();

private:
    // With start true the window runs start(), which sends the opening query, and a failed start
    // yields null; with false it is only shown, for tests that drive controls or feed replies
    // through handleDatagram.
    std::unique_ptr<diagnostics::frmAdjust> openWindow(bool start);
    // Looks up a control by object name and stops the whole run through qFatal when it is missing,
    // so a renamed control fails at once instead of being dereferenced as null.
    template<typename T>
    T *child(diagnostics::frmAdjust &w, const char *name)
    {
        T *found = w.findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QString text(diagnostics::frmAdjust &w, const char *name) { return child<QLabel>(w, name)->text(); }

    // Rebuilt in init and dropped in cleanup, so each test function and each data row gets its own
    // station, settings and record.
    std::unique_ptr<StationFixture> m_fx;
};

void TestAdjustCommands::initTestCase()
{
    // Shortens the station's timing for the whole run; the tests wait with scaledInterval so their
    // waits shrink too, and only the pause test sets the divisor back to 1 for a while.
    platform::setIntervalDivisor(5);
}

void TestAdjustCommands::init()
{
    m_fx = std::make_unique<StationFixture>(kStation, kDeviceSnmpPort);
    QVERIFY(m_fx->isValid());
    m_fx->selectElement(kMac, store::Role::Decoder);
    // Auto clear starts off in every test, so a single click on chkAutoClear turns it on, and a
    // Set sends no clear unless a test asks for one.
    QVERIFY(platform::saveSetting(QString::fromLatin1(platform::kSettingAutoClearCounters), QStringLiteral("0")));
    // The selected element's record points at kRecorder, where DelayPortPeer listens; tests that
    // need other stored values write the record again before opening the window.
    QVERIFY(m_fx->writeRecord({{"name", "TX-HILLTOP"}, {"ip", kRecorder}, {"role", "2"}, {"sfn", "1"}}));
}

void TestAdjustCommands::cleanup()
{
    // Dropping the fixture before the next init frees its sockets, so the next test can bind the
    // same addresses.
    m_fx.reset();
}

std::unique_ptr<diagnostics::frmAdjust> TestAdjustCommands::openWindow(bool start)
{
    auto window = std::make_unique<diagnostics::frmAdjust>(m_fx->station());
    if (start && !window->start())
        return nullptr;
    window->show();
    return window;
}


void TestAdjustCommands::openSendsOneQueryFromPort2978()
{
    DelayPortPeer device(kRecorder, kDelayPort);
    QVERIFY(device.bind());
    auto w = openWindow(true);
    QVERIFY(w);
    QVERIFY(device.waitFor(1));
    // The further wait after the first datagram makes sure no second query follows, and the sender
    // check shows the window sends from port 2978 on the station address.
    QTest::qWait(platform::scaledInterval(1500));
    QCOMPARE(device.received(), QList<QByteArray>{"GetDel"});
    QCOMPARE(device.senders(), QStringList{kStation + ":2978"});
}

void TestAdjustCommands::setSendsDelayAndServo()
{
    DelayPortPeer device(kRecorder, kDelayPort);
    QVERIFY(device.bind());
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(true);
    QVERIFY(device.waitFor(1));
    // The opening GetDel is dropped, so only what Set sends is compared.
    device.clear();
    child<QScrollBar>(*w, "scrlAdditionalDelay")->setValue(12);
    child<QCheckBox>(*w, "chkAutoServo")->click();
    child<QPushButton>(*w, "cmdSet")->click();
    QVERIFY(device.waitFor(1));
    // The datagram starts with 'S', as the pause test also checks; 04 b0 is 1200, the scroll value
    // 12 times the hundred that the simulated device test reads back as 1200 ns.
    QCOMPARE(device.received().first().toHex(' '), QByteArray("53 00 00 04 b0 01"));
    // Set marks the parameters unsaved but shows no box; the reminder comes only on close.
    QVERIFY(w->hasUnsavedParameters());
    QVERIFY(boxes.isEmpty());
}

void TestAdjustCommands::setWithAutoClearResetsAfterPause_data()
{
    QTest::addColumn<bool>("autoClear");
    QTest::newRow("auto clear") << true;
    QTest::newRow("no auto clear") << false;
}

void TestAdjustCommands::setWithAutoClearResetsAfterPause()
{
    QFETCH(bool, autoClear);
    DelayPortPeer device(kRecorder, kDelayPort);
    QVERIFY(device.bind());
    MessageBoxRecorder &boxes = m_fx->boxes();
    platform::setIntervalDivisor(1); // the pause itself is what is measured
    // The guard puts the divisor back to 5 even when a QVERIFY below returns early, so later tests
    // keep the short intervals.
    const auto restore = qScopeGuard([] { platform::setIntervalDivisor(5); });
    auto w = openWindow(true);
    QVERIFY(device.waitFor(1));
    device.clear();
    if (autoClear)
        child<QCheckBox>(*w, "chkAutoClear")->click();
    QElapsedTimer clock;
    clock.start();
    child<QPushButton>(*w, "cmdSet")->click();
    QVERIFY(device.waitFor(1));
    QCOMPARE(device.received().first().at(0), 'S');
    if (autoClear) {
        QVERIFY(device.waitFor(2));
        // With the divisor at 1, the clear follows the Set by at least 250 ms; the elapsed time is
        // printed on failure.
        QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(device.received().at(1), QByteArray("RstStats"));
    } else {
        // 600 ms, well beyond that pause, shows that nothing follows the Set when auto clear is
        // off.
        QTest::qWait(600);
        QCOMPARE(device.received().size(), 1);
    }
    QVERIFY(boxes.isEmpty()); // no confirmation for the automatic clear
}

void TestAdjustCommands::clearAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestAdjustCommands::clearAsksFirst()
{
    QFETCH(bool, yes);
    DelayPortPeer device(kRecorder, kDelayPort);
    QVERIFY(device.bind());
    MessageBoxRecorder &boxes = m_fx->boxes();
    // The queued answer is what the recorder gives to the confirmation box that Clear opens.
    boxes.queueAnswer(yes ? platform::MessageAnswer::Yes : platform::MessageAnswer::No);
    auto w = openWindow(true);
    QVERIFY(device.waitFor(1));
    device.clear();
    child<QPushButton>(*w, "cmdResetStats")->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().title, QStringLiteral("Reset counters"));
    QCOMPARE(boxes.last().text, QStringLiteral("You will reset all counters to zero.\nAre you sure?"));
    QCOMPARE(boxes.last().icon, platform::MessageIcon::Question);
    QCOMPARE(boxes.last().buttons, platform::MessageButtons::YesNo);
    if (yes) {
        QVERIFY(device.waitFor(1));
        QCOMPARE(device.received(), QList<QByteArray>{"RstStats"});
    } else {
        // For No, a wait of 1500 scaled milliseconds shows that no RstStats goes out.
        QTest::qWait(platform::scaledInterval(1500));
        QVERIFY(device.received().isEmpty());
    }
}

void TestAdjustCommands::autoRefreshQueriesEverySecond()
{
    DelayPortPeer device(kRecorder, kDelayPort);
    QVERIFY(device.bind());
    auto w = openWindow(true);
    QVERIFY(device.waitFor(1));
    device.clear();
    child<QCheckBox>(*w, "chkAutoUpdate")->click();
    // At least three GetDel queries must arrive within ten refresh periods, a wide margin for a
    // loaded machine.
    QVERIFY(device.waitFor(3, platform::scaledInterval(1000) * 10));
    for (const QByteArray &query : device.received())
        QCOMPARE(query, QByteArray("GetDel"));
    child<QCheckBox>(*w, "chkAutoUpdate")->click();
    QTest::qWait(platform::scaledInterval(1000) / 2); // one already on its way is fine
    device.clear();
    // Three full periods with nothing received show that the timer has stopped.
    QTest::qWait(platform::scaledInterval(1000) * 3);
    QVERIFY(device.received().isEmpty());
}

void TestAdjustCommands::controlsSwitchAutoRefreshOff_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("stays");
    QTest::newRow("scroll bar moved") << "scrlAdditionalDelay" << false;
    QTest::newRow("auto servo clicked") << "chkAutoServo" << false;
    QTest::newRow("auto clear clicked") << "chkAutoClear" << false;
    QTest::newRow("clear clicked") << "cmdResetStats" << false;
    QTest::newRow("set clicked") << "cmdSet" << false;
    // Only Refresh keeps auto refresh on; every other control turns it off.
    QTest::newRow("refresh clicked") << "cmdRefresh" << true;
}

void TestAdjustCommands::controlsSwitchAutoRefreshOff()
{
    QFETCH(QString, control);
    QFETCH(bool, stays);
    // Clear asks first: the fixture's recorder gives the default answer, No.
    auto w = openWindow(false);
    child<QCheckBox>(*w, "chkAutoUpdate")->click();
    // Timer2 drives auto refresh; its state is checked together with the box.
    auto *timer2 = w->findChild<QTimer *>(QStringLiteral("Timer2"));
    QVERIFY(timer2->isActive());

    QWidget *target = w->findChild<QWidget *>(control);
    QVERIFY(target);
    // The scroll bar moves one step as a user would, which emits its change signals; buttons and
    // check boxes are clicked.
    if (auto *scroll = qobject_cast<QScrollBar *>(target))
        scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    else
        qobject_cast<QAbstractButton *>(target)->click();

    QCOMPARE(child<QCheckBox>(*w, "chkAutoUpdate")->isChecked(), stays);
    QCOMPARE(timer2->isActive(), stays);
}

void TestAdjustCommands::replyChangingTheScrollBarSwitchesAutoRefreshOff()
{
    // The stored delay 12 and servo 1 are what the window shows at open, so the first reply below
    // matches them.
    QVERIFY(m_fx->writeRecord({{"ip", kRecorder}, {"sfn", "1"}, {"dly", "12"}, {"srv", "1"}}));
    auto w = openWindow(false);
    auto *autoUpdate = child<QCheckBox>(*w, "chkAutoUpdate");
    autoUpdate->click();
    // Same position and servo state as shown: auto refresh goes on.
    w->handleDatagram(delayReply(1000, 1000, 1000, 1200, 5, 1));
    QVERIFY(autoUpdate->isChecked());
    // The device reports another delay: the scroll bar moves, and that counts as a change.
    w->handleDatagram(delayReply(1000, 1000, 1000, 1300, 5, 1));
    // The reply's 1300 lands on the scroll bar as 13, the same hundredfold that Set uses.
    QCOMPARE(child<QScrollBar>(*w, "scrlAdditionalDelay")->value(), 13);
    QVERIFY(!autoUpdate->isChecked());
    // Auto refresh is turned back on, so the servo change is tested on its own.
    autoUpdate->click();
    // The device turned its servo off: so does the box, and auto refresh with it.
    w->handleDatagram(delayReply(1000, 1000, 1000, 1300, 5, 0));
    QVERIFY(!child<QCheckBox>(*w, "chkAutoServo")->isChecked());
    QVERIFY(!autoUpdate->isChecked());
}

void TestAdjustCommands::autoClearChoiceIsSaved()
{
    // The same key that init sets to "0".
    const QString key = QString::fromLatin1(platform::kSettingAutoClearCounters);
    auto w = openWindow(false);
    child<QCheckBox>(*w, "chkAutoClear")->click();
    // Each click writes the new state at once, without a Set or a close.
    QCOMPARE(platform::getSetting(key, {}), QStringLiteral("1"));
    child<QCheckBox>(*w, "chkAutoClear")->click();
    QCOMPARE(platform::getSetting(key, {}), QStringLiteral("0"));
}

void TestAdjustCommands::unwritableAutoClearChoiceIsTold()
{
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(false);
    // A folder where the file should be: no write can succeed, whoever runs the test.
    const QString file = platform::settingsFilePath();
    QFile::remove(file);
    // mkpath puts a directory at the settings file's path, so opening that path as a file fails.
    QVERIFY(QDir().mkpath(file));
    child<QCheckBox>(*w, "chkAutoClear")->click();
    // The folder is removed before the checks, so a failed comparison cannot leave it in the way
    // of later tests.
    QVERIFY(QDir(file).removeRecursively());
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().icon, platform::MessageIcon::Critical);
    // The box names the file and says what could not be saved.
    QVERIFY2(boxes.last().text.contains(file), qPrintable(boxes.last().text));
    QVERIFY2(boxes.last().text.contains("clearing of counters"), qPrintable(boxes.last().text));
}

void TestAdjustCommands::closeWithoutSetWritesNothing()
{
    QVERIFY(m_fx->writeRecord({{"ip", kRecorder}, {"sfn", "1"}, {"dly", "7"}, {"srv", "0"}}));
    // Snapshot of the ini bytes, compared after close to show that neither the moved scroll bar
    // nor the servo click was stored.
    const QString before = readTextFile(m_fx->iniPath());
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(false);
    child<QScrollBar>(*w, "scrlAdditionalDelay")->setValue(300);
    child<QCheckBox>(*w, "chkAutoServo")->click();
    w->close();
    QVERIFY(!w->isVisible());
    QCOMPARE(readTextFile(m_fx->iniPath()), before);
    QVERIFY(boxes.isEmpty());
}

void TestAdjustCommands::closeRightAfterSetStillClears()
{
    DelayPortPeer device(kRecorder, kDelayPort);
    QVERIFY(device.bind());
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(true);
    QVERIFY(device.waitFor(1));
    device.clear();
    child<QCheckBox>(*w, "chkAutoClear")->click();
    child<QPushButton>(*w, "cmdSet")->click();
    w->close(); // before the clear's pause is over
    // Closing does not cancel the pending clear: the Set and RstStats both arrive, in that order,
    // and the reminder is shown once.
    QVERIFY(device.waitFor(2));
    QCOMPARE(device.received().at(0).at(0), 'S');
    QCOMPARE(device.received().at(1), QByteArray("RstStats"));
    QCOMPARE(boxes.texts(), QStringList{"There are unsaved parameters. Don't forget to click the 'Save' button."});
}

void TestAdjustCommands::closeAfterSetStoresAndReminds()
{
    QVERIFY(m_fx->writeRecord({{"ip", kRecorder}, {"sfn", "1"}, {"dly", "7"}, {"srv", "0"}}));
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(false);
    child<QScrollBar>(*w, "scrlAdditionalDelay")->setValue(12);
    child<QCheckBox>(*w, "chkAutoServo")->click();
    child<QPushButton>(*w, "cmdSet")->click();
    child<QScrollBar>(*w, "scrlAdditionalDelay")->setValue(30); // moved again after the Set
    QVERIFY(boxes.isEmpty());
    w->close();
    // The values go under the selected element's encoded MAC section.
    QCOMPARE(m_fx->section(), store::Encode_MAC(kMac));
    // The position at close, 30, is stored rather than the 12 that Set sent.
    QCOMPARE(m_fx->stored("dly"), QStringLiteral("30"));
    QCOMPARE(m_fx->stored("srv"), QStringLiteral("1"));
    QCOMPARE(boxes.texts(), QStringList{"There are unsaved parameters. Don't forget to click the 'Save' button."});
    QCOMPARE(boxes.last().icon, platform::MessageIcon::Information);
    QCOMPARE(boxes.last().buttons, platform::MessageButtons::Ok);
    QVERIFY(boxes.last().title.isEmpty()); // the program's title
    // Once storing on close has happened, the window no longer holds unsaved parameters.
    QVERIFY(!w->hasUnsavedParameters());
}

void TestAdjustCommands::setReachesSimulatedDeviceAndComesBack()
{
    devsim::Simulator &sim = m_fx->simulator();
    devsim::DeviceConfig config;
    config.role = devsim::Role::Decoder;
    config.address = kDeviceAgent;
    config.audioAddress = kDeviceAudio;
    config.values = {{"name", "TX-HILLTOP"}, {"sfn", "1"}};
    const auto added = sim.addDevice(config);
    QVERIFY2(added.device, qPrintable(added.error));
    // The record points at the device's audio address, not its agent, and that is where the
    // window's delay datagrams reach the simulator.
    QVERIFY(m_fx->writeRecord({{"ip", kDeviceAudio}, {"role", "2"}, {"sfn", "1"}}));
    MessageBoxRecorder &boxes = m_fx->boxes();
    auto w = openWindow(true);
    QVERIFY(w);

    // The query sent at open is answered: every measurement label is filled.
    QVERIFY(QTest::qWaitFor([&] { return text(*w, "lblDelaySumAVG") != QLatin1String("-"); }, 3000));
    for (const char *label : kMeasurementLabels)
        QVERIFY2(text(*w, label) != QLatin1String("-"), label);
    // The servo box starts unticked, as the device reports.
    QVERIFY(!child<QCheckBox>(*w, "chkAutoServo")->isChecked());

    child<QScrollBar>(*w, "scrlAdditionalDelay")->setValue(12);
    child<QCheckBox>(*w, "chkAutoServo")->click();
    child<QPushButton>(*w, "cmdSet")->click();
    // Set must reach the simulated device's model: scroll value 12 becomes 1200 ns and the servo
    // turns on.
    QVERIFY(QTest::qWaitFor([&] { return added.device->model().additionalDelayNs() == 1200; }, 3000));
    QVERIFY(added.device->model().autoServo());

    // What the device now reports is shown again, whatever the window held meanwhile.
    child<QScrollBar>(*w, "scrlAdditionalDelay")->setValue(0);
    child<QCheckBox>(*w, "chkAutoServo")->click();
    // Refresh sends a fresh query, and its reply restores 12 and the ticked servo box.
    child<QPushButton>(*w, "cmdRefresh")->click();
    QVERIFY(QTest::qWaitFor([&] { return child<QScrollBar>(*w, "scrlAdditionalDelay")->value() == 12; }, 3000));
    QVERIFY(child<QCheckBox>(*w, "chkAutoServo")->isChecked());
    // The servo box's text gains a bracketed part from the reply; only its start is fixed.
    QVERIFY(child<QCheckBox>(*w, "chkAutoServo")->text().startsWith(QLatin1String("Auto s&ervo (")));
    QVERIFY(boxes.isEmpty());
}

void TestAdjustCommands::portTakenClosesOnlyThisWindow()
{
    QUdpSocket occupier;
    // Holding the delay port on the station address makes the window's own bind fail.
    QVERIFY(occupier.bind(QHostAddress(kStation), kDelayPort));
    MessageBoxRecorder &boxes = m_fx->boxes();
    bool windowOpened = false;
    // Any modal window that appears within 2000 ms sets the flag, and none may appear.
    whenModalOpens([&](QWidget *) { windowOpened = true; }, 2000);

    diagnostics::showAdjust(m_fx->station(), nullptr);

    QVERIFY(!windowOpened);
    QCOMPARE(boxes.texts(), QStringList{"Unable to use UDP port 2978: occupied."});
    QCOMPARE(boxes.last().icon, platform::MessageIcon::Critical);
    QCOMPARE(boxes.last().buttons, platform::MessageButtons::Ok);
    // Only this window is given up; the application does not start closing down.
    QVERIFY(!QCoreApplication::closingDown());

    // The station carries on: once the port is free the window opens as usual.
    occupier.close();
    // The first watcher's 2000 ms must run out, so it cannot react to the next window.
    QTest::qWait(2100); // let the first watcher run out
    boxes.clear();
    QString shownTitle;
    // This watcher records the title of the modal window that the second showAdjust opens.
    whenModalOpens([&](QWidget *modal) { shownTitle = modal->windowTitle(); });
    diagnostics::showAdjust(m_fx->station(), nullptr);
    QCOMPARE(shownTitle, QStringLiteral("SFN Adjustment"));
    QVERIFY(boxes.isEmpty());
}

QTEST_MAIN(TestAdjustCommands)
#include "tst_adjust_commands.moc"
