// The push to a device as it proceeds: a step that fails and why, a device that verifies but
// cannot be stored or that follows a failed set, addresses in plain form, the pause after each set
// and the progress window. What is sent, by role and by what changed, is in tst_sendconfiguration.
#include "mainwindow/frmsendsnmp.h"
#include "mainwindow/sendconfiguration.h"
#include "platform/timing.h"
#include "provisioning/pushplan.h"
#include "provisioning/remotesavesnmp.h"
#include "station/station.h"
#include "store/elementrecord.h"

#include "modalcloser.h"
#include "pushtestbase.h"
#include "stationfixture.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QtTest>

#include <memory>

using namespace mainwindow;
using namespace station;
using namespace provisioning;
using platform::MessageAnswer;
using platform::MessageIcon;

Q_DECLARE_METATYPE(provisioning::PanelValues)

namespace {

// Provisioning tests keep to 127.0.30-39.x; this one to 127.0.36.x.
constexpr char kStationAddress[] = "127.0.36.1";
constexpr char kDeviceAddress[] = "127.0.36.10";
constexpr quint16 kSnmpPort = 16232;
constexpr quint16 kDelayPort = 16233;

} // namespace

class TestSendConfigurationProgress : public PushTestBase
{
    Q_OBJECT
public:
    TestSendConfigurationProgress() : PushTestBase(kStationAddress, kDeviceAddress, kSnmpPort, kDelayPort) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failedStep_data();
    void failedStep();
    void secondOfThreeSilenced();
    void verifiedButNotStored();
    void failedSetFollowsTheDevice_data();
    void failedSetFollowsTheDevice();
    void addressesInPlainForm_data();
    void addressesInPlainForm();
    void pauseAfterEachSet_data();
    void pauseAfterEachSet();
    void progressWindow();
    void progressCount();
    void timeLeft_data();
    void timeLeft();
};

void TestSendConfigurationProgress::initTestCase()
{
    // The 6 s pause becomes 300 ms and the reply timeout 50 ms: loopback answers in well under that.
    platform::setIntervalDivisor(20);
}

void TestSendConfigurationProgress::init()
{
    setUpPushTest();
}

void TestSendConfigurationProgress::cleanup()
{
    tearDownPushTest();
}

void TestSendConfigurationProgress::failedStep_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("kept"); // the name the device and the record hold afterwards
    const QString failed = QStringLiteral("Failed setting Device name!\n");
    // The device took the name without its trailing blank: the echo differs, the record follows.
    QTest::newRow("trailing space") << QString() << "STUDIO B "
                                    << failed + "the device answered \"STUDIO B\"\n"
                                                "The device holds \"STUDIO B\" now; the local database now holds it too."
                                    << "STUDIO B";
    QTest::newRow("no answer") << "silent=35" << "STUDIO B" << failed + "no answer from 127.0.36.10" << "STUDIO A";
    QTest::newRow("error reply") << "error=35:5" << "STUDIO B" << failed + "refused by the device (genErr)"
                                 << "STUDIO A";
    QTest::newRow("bad value reply") << "error=35:3" << "STUDIO B" << failed + "refused by the device (badValue)"
                                     << "STUDIO A";
    // The read back finds what the record already holds: nothing more to say.
    QTest::newRow("other echo") << "wrong=35" << "STUDIO B" << failed + "the device answered \"XTUDIO B\"" << "STUDIO A";
}

void TestSendConfigurationProgress::failedStep()
{
    QFETCH(QString, fault);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QString, kept);
    QString extra = QStringLiteral("name=STUDIO A");
    if (!fault.isEmpty())
        extra += QLatin1Char(',') + fault;
    devsim::Device *device = startDevice(QStringLiteral("encoder"), extra);
    QVERIFY(device);
    m_panel = encoderPanel();
    writeRecord(m_panel);
    m_panel.name = name;
    MessageBoxRecorder &boxes = m_fx->boxes();
    int pauses = -1;
    pushInWindow(&pauses);
    QCOMPARE(boxes.texts(),
             (QStringList{message, QStringLiteral("Some errors occured. Only 0 of 1 parameters changes applied.")}));
    QCOMPARE(boxes.boxes().first().icon, MessageIcon::Critical);
    QCOMPARE(boxes.last().icon, MessageIcon::Critical);
    QCOMPARE(pauses, 0);
    QCOMPARE(device->valueText(35), kept);
    QCOMPARE(stored(store::key::name), kept);
}

void TestSendConfigurationProgress::secondOfThreeSilenced()
{
    devsim::Device *device = startDevice(QStringLiteral("decoder"), QStringLiteral("silent=18"));
    QVERIFY(device);
    m_panel = decoderPanel();
    writeRecord(m_panel);
    m_panel.name = QStringLiteral("NEW NAME");
    m_panel.mask = QStringLiteral("255.255.0.0");
    m_panel.sfn = 1;
    MessageBoxRecorder &boxes = m_fx->boxes();
    int pauses = -1;
    const PushOutcome outcome = pushInWindow(&pauses);

    QCOMPARE(pauses, 2);
    QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("Failed setting ETH network mask!\nno answer from 127.0.36.10"),
                                         QStringLiteral("Some errors occured. Only 2 of 3 parameters changes applied.")}));
    QCOMPARE(outcome.sent, 3);
    QCOMPARE(outcome.succeeded, 2);
    QCOMPARE(stored(store::key::name), QStringLiteral("NEW NAME"));
    QCOMPARE(stored(store::key::mask), QStringLiteral("255.255.255.0"));
    QCOMPARE(stored(store::key::sfn), QStringLiteral("1"));
}

void TestSendConfigurationProgress::verifiedButNotStored()
{
    devsim::Device *device = startDevice(QStringLiteral("encoder"));
    QVERIFY(device);
    m_panel = encoderPanel();
    writeRecord(m_panel);
    QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    m_panel.name = QStringLiteral("KEPT NOWHERE");
    MessageBoxRecorder &boxes = m_fx->boxes();
    const PushOutcome outcome = pushInWindow();

    QCOMPARE(device->valueText(35), QStringLiteral("KEPT NOWHERE"));
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(boxes.boxes().first().icon, MessageIcon::Critical);
    QVERIFY2(boxes.boxes().first().text.contains(m_path), qPrintable(boxes.boxes().first().text));
    QCOMPARE(boxes.last().text, QStringLiteral("Some errors occured. Only 0 of 1 parameters changes applied."));
    QCOMPARE(outcome.succeeded, 0);
    QCOMPARE(stored(store::key::name), QStringLiteral("STUDIO A"));
}

// A set that fails may still have changed the device: the record ends holding what the device
// answers to one read after the failure, or what it held when the device stays silent.
void TestSendConfigurationProgress::failedSetFollowsTheDevice_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<QString>("deviceAfter"); // what the device holds in the end
    QTest::addColumn<QString>("message");
    const QString failed = QStringLiteral("Failed setting ETH network mask!\n");
    // The reply wait is 100 ms here: a pause of 150 ms outlasts the set's wait, not the read's.
    QTest::newRow("paused mid-save, answers the read back")
        << "stall=18:150" << "255.255.0.0" << "255.255.0.0"
        << failed + "no answer from 127.0.36.10\nThe device holds \"255.255.0.0\" now; the local database now holds it too.";
    // Applied once the read back has given up too: nothing told the station, the record stays.
    QTest::newRow("paused past the read back") << "stall=18:600" << "255.255.255.0" << "255.255.0.0"
                                               << failed + "no answer from 127.0.36.10";
    // The device holds a mask the record never knew of, and refuses the new one.
    QTest::newRow("another echo, record behind the device")
        << "wrong=18,mask=255.255.254.0" << "255.255.254.0" << "255.255.254.0"
        << failed + "the device answered \"255.255.0.1\"\n"
                    "The device holds \"255.255.254.0\" now; the local database now holds it too.";
    QTest::newRow("silent") << "silent=18" << "255.255.255.0" << "255.255.255.0" << failed + "no answer from 127.0.36.10";
}

void TestSendConfigurationProgress::failedSetFollowsTheDevice()
{
    QFETCH(QString, fault);
    QFETCH(QString, storedAfter);
    QFETCH(QString, deviceAfter);
    QFETCH(QString, message);
    // The device starts with the record's mask, as after its enrolment (a later key wins).
    devsim::Device *device = startDevice(QStringLiteral("decoder"), QStringLiteral("mask=255.255.255.0,") + fault);
    QVERIFY(device);
    m_panel = decoderPanel();
    writeRecord(m_panel);
    m_panel.mask = QStringLiteral("255.255.0.0");
    MessageBoxRecorder &boxes = m_fx->boxes();
    int pauses = -1;
    const PushOutcome outcome = pushInWindow(&pauses);

    QCOMPARE(boxes.texts(),
             (QStringList{message, QStringLiteral("Some errors occured. Only 0 of 1 parameters changes applied.")}));
    QCOMPARE(outcome.steps.size(), 1);
    QCOMPARE(outcome.steps.first().result, PushStepOutcome::Result::Failed);
    QCOMPARE(pauses, 0);
    QCOMPARE(stored(store::key::mask), storedAfter);
    QTRY_COMPARE_WITH_TIMEOUT(device->valueText(18), deviceAfter, 2000);

    // The next push sends again exactly when the record and the panel still differ.
    boxes.clear();
    QCOMPARE(pushInWindow().sent, storedAfter == m_panel.mask ? 0 : 1);
}

// An address typed with leading zeros is sent, compared and stored in its plain form, which is
// what the device echoes.
void TestSendConfigurationProgress::addressesInPlainForm_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("message");
    const QString one = QStringLiteral("SUCCESS! 1 parameter changes applied.");
    QTest::newRow("gateway with leading zeros") << "gw" << "127.000.36.253" << QList<int>{13} << "127.0.36.253" << one;
    QTest::newRow("mask with leading zeros") << "mask" << "255.255.000.000" << QList<int>{18} << "255.255.0.0" << one;
    QTest::newRow("multicast with blanks and zeros") << "multi" << " 239.001.2.3" << QList<int>{} << "239.1.2.3"
                                                     << "No changes found. Nothing to apply.";
    QTest::newRow("the stored gateway with leading zeros")
        << "gw" << "127.0.36.0254" << QList<int>{} << "127.0.36.254" << "No changes found. Nothing to apply.";
}

void TestSendConfigurationProgress::addressesInPlainForm()
{
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QList<int>, sent);
    QFETCH(QString, plain);
    QFETCH(QString, message);
    devsim::Device *device = startDevice(QStringLiteral("decoder"), QStringLiteral("gw=127.0.36.254,multi=239.1.2.3"));
    QVERIFY(device);
    m_panel = decoderPanel();
    writeRecord(m_panel);
    QString &field = key == QLatin1String("gw") ? m_panel.gw : key == QLatin1String("mask") ? m_panel.mask : m_panel.remoteIp;
    field = typed;
    QVERIFY(validatePanel(m_panel, store::ElementDatabase(m_path)) == std::nullopt);
    MessageBoxRecorder &boxes = m_fx->boxes();
    pushInWindow();

    QList<int> parameters;
    for (const devsim::SetEvent &event : device->setLog())
        parameters << event.parameter;
    QCOMPARE(parameters, sent);
    QCOMPARE(boxes.texts(), QStringList{message});
    QCOMPARE(stored(key.toLatin1().constData()), plain);
    if (!sent.isEmpty())
        QCOMPARE(device->valueText(sent.first()), plain);
}

// The pause after a verified set is the device's: 6 s as the program asks for it (tests only
// shorten the wait), after every set the device took, stored or not, and after no other.
void TestSendConfigurationProgress::pauseAfterEachSet_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("readOnlyDatabase");
    QTest::addColumn<QList<int>>("requested");
    QTest::newRow("two taken and stored") << QString() << false << QList<int>{6000, 6000};
    QTest::newRow("taken, the database not written") << QString() << true << QList<int>{6000, 6000};
    QTest::newRow("name not taken") << "silent=35" << false << QList<int>{6000};
    QTest::newRow("neither taken") << "silent=35:2" << false << QList<int>{};
}

void TestSendConfigurationProgress::pauseAfterEachSet()
{
    QFETCH(QString, fault);
    QFETCH(bool, readOnlyDatabase);
    QFETCH(QList<int>, requested);
    devsim::Device *device = startDevice(QStringLiteral("decoder"), fault);
    QVERIFY(device);
    m_panel = decoderPanel();
    writeRecord(m_panel);
    if (readOnlyDatabase)
        QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    m_panel.name = QStringLiteral("PAUSED");
    m_panel.buffer = 7;
    QList<int> pauses;
    platform::setPauseWatcher([&pauses](int ms) { pauses << ms; });
    m_fx->boxes().queueAnswer(MessageAnswer::Yes);
    // The program's own path: the confirmation, the progress window and its push.
    mainwindow::Send_Configuration(m_fx->station(), hooks(), nullptr);

    QCOMPARE(pauses, requested);
    QCOMPARE(device->setLog().size(), requested.size());
}

void TestSendConfigurationProgress::progressWindow()
{
    devsim::Device *device = startDevice(QStringLiteral("decoder"));
    QVERIFY(device);
    m_panel = decoderPanel();
    writeRecord(m_panel);
    m_panel.name = QStringLiteral("SECOND");
    m_panel.buffer = 7;

    QString labelAtOpen;
    QString titleAtOpen;
    QString labelAtTally;
    QStringList labelsAtPauses;
    int refreshesAtTally = -1;
    MessageBoxRecorder &boxes = m_fx->boxes();
    boxes.queueAnswer(MessageAnswer::Yes);
    boxes.setOnBox([&](const platform::MessageRequest &box) {
        if (box.icon == MessageIcon::Question) {
            whenModalOpens([&](QWidget *modal) {
                titleAtOpen = modal->windowTitle();
                auto *label = modal->findChild<QLabel *>(QStringLiteral("lblStatus"));
                labelAtOpen = label->text();
                if (auto *window = qobject_cast<mainwindow::frmSendSNMP *>(modal))
                    connect(&window->push(), &RemoteSaveSnmp::pauseStarted, label,
                            [&labelsAtPauses, label] { labelsAtPauses << label->text(); });
            });
            return;
        }
        auto *window = qobject_cast<mainwindow::frmSendSNMP *>(QApplication::activeModalWidget());
        if (window)
            labelAtTally = window->findChild<QLabel *>(QStringLiteral("lblStatus"))->text();
        refreshesAtTally = m_refreshes;
    });
    mainwindow::Send_Configuration(m_fx->station(), hooks(), nullptr);

    QCOMPARE(titleAtOpen, QStringLiteral("Please wait..."));
    QCOMPARE(labelAtOpen, QStringLiteral("Preparing..."));
    // The count follows each verified step as it is judged, before the pause after it.
    QCOMPARE(labelsAtPauses, (QStringList{"1 parameter(s) successful", "2 parameter(s) successful"}));
    QCOMPARE(labelAtTally, QStringLiteral("2 parameter(s) successful"));
    QCOMPARE(boxes.last().text, QStringLiteral("SUCCESS! 2 parameter changes applied."));
    QCOMPARE(refreshesAtTally, 0); // the refresh follows the tally
    QCOMPARE(m_refreshes, 1);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(stored(store::key::buf), QStringLiteral("7"));
}

void TestSendConfigurationProgress::progressCount()
{
    // Three changes, the second unanswered: the count names the one under way, the bar fills as
    // each ends, whether the device took it or not.
    devsim::Device *device = startDevice(QStringLiteral("decoder"), QStringLiteral("silent=18"));
    QVERIFY(device);
    m_panel = decoderPanel();
    writeRecord(m_panel);
    m_panel.name = QStringLiteral("NEW NAME");
    m_panel.mask = QStringLiteral("255.255.0.0");
    m_panel.sfn = 1;

    QStringList atSends;
    QString atTally;
    QString timeAtFirstSend;
    MessageBoxRecorder &boxes = m_fx->boxes();
    boxes.queueAnswer(MessageAnswer::Yes);
    const auto seen = [](QWidget *window) {
        auto *bar = window->findChild<QProgressBar *>(QStringLiteral("pgSendProgress"));
        // Whole changes finished, of how many (the bar creeps within a change's pause).
        return QStringLiteral("%1 | %2/%3")
            .arg(window->findChild<QLabel *>(QStringLiteral("lblSendCount"))->text())
            .arg(bar->value() / mainwindow::frmSendSNMP::kBarStepsPerChange)
            .arg(bar->maximum() / mainwindow::frmSendSNMP::kBarStepsPerChange);
    };
    boxes.setOnBox([&](const platform::MessageRequest &box) {
        if (box.icon == MessageIcon::Question) {
            whenModalOpens([&](QWidget *modal) {
                auto *window = qobject_cast<mainwindow::frmSendSNMP *>(modal);
                QVERIFY(window);
                connect(&window->push(), &RemoteSaveSnmp::stepSent, window, [&, window] {
                    atSends << seen(window);
                    if (timeAtFirstSend.isEmpty())
                        timeAtFirstSend = window->findChild<QLabel *>(QStringLiteral("lblTimeLeft"))->text();
                });
            });
            return;
        }
        if (box.text.startsWith(QLatin1String("Some errors")))
            atTally = seen(QApplication::activeModalWidget());
    });
    mainwindow::Send_Configuration(m_fx->station(), hooks(), nullptr);

    QCOMPARE(atSends, (QStringList{"Parameter 1 of 3 | 0/3", "Parameter 2 of 3 | 1/3", "Parameter 3 of 3 | 2/3"}));
    QCOMPARE(atTally, QStringLiteral("Parameter 3 of 3 | 3/3"));
    // Three changes ahead, each followed by a pause of 6 s: about 18 s at the start.
    QVERIFY2(timeAtFirstSend == "About 18 s left" || timeAtFirstSend == "About 17 s left", qPrintable(timeAtFirstSend));
    QCOMPARE(boxes.last().text, QStringLiteral("Some errors occured. Only 2 of 3 parameters changes applied."));
}

void TestSendConfigurationProgress::timeLeft_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("finished");
    QTest::addColumn<int>("msIntoStep");
    QTest::addColumn<QString>("text");
    QTest::newRow("three ahead") << 3 << 0 << 0 << "About 18 s left";
    QTest::newRow("into the first pause") << 3 << 0 << 2500 << "About 16 s left";
    QTest::newRow("last under way") << 3 << 2 << 5500 << "About 1 s left";
    QTest::newRow("all finished") << 3 << 3 << 4000 << "Finishing...";
    QTest::newRow("a step that overran its pause") << 2 << 1 << 9000 << "Finishing...";
    QTest::newRow("minutes") << 16 << 5 << 0 << "About 1 min 6 s left";
}

void TestSendConfigurationProgress::timeLeft()
{
    QFETCH(int, total);
    QFETCH(int, finished);
    QFETCH(int, msIntoStep);
    QFETCH(QString, text);
    QCOMPARE(timeLeftText(pushSecondsLeft(total, finished, msIntoStep, 6000)), text);
}

QTEST_MAIN(TestSendConfigurationProgress)
#include "tst_sendconfiguration_progress.moc"
