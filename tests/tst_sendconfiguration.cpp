// Save changes as a push plan and its run: field validation, the steps by role, what counts as
// changed against the record, and what each step sends. How a push proceeds and fails is in
// tst_sendconfiguration_progress.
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

// This registers PanelValues with the meta-type system, so it can be a QTest data column.
Q_DECLARE_METATYPE(provisioning::PanelValues)

namespace {

// Provisioning tests keep to 127.0.30-39.x; this one to 127.0.32.x.
constexpr char kStationAddress[] = "127.0.32.1";
// The device address that PushTestBase gets, in this file's own 127.0.32.x range.
constexpr char kDeviceAddress[] = "127.0.32.10";
// The two ports passed to PushTestBase along with the addresses.
constexpr quint16 kSnmpPort = 16232;
constexpr quint16 kDelayPort = 16233;

} // namespace

// Each test works through PushTestBase's helpers: startDevice for the simulated device,
// writeRecord for the local record, m_panel for the panel, pushInWindow for the push, and stored
// for reading keys back.
class TestSendConfiguration : public PushTestBase
{
    Q_OBJECT
public:
    TestSendConfiguration() : PushTestBase(kStationAddress, kDeviceAddress, kSnmpPort, kDelayPort) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void validation_data();
    void validation();
    void stoppedBeforeSending_data();
    void stoppedBeforeSending();
    void stepsByRole_data();
    void stepsByRole();
    void storedComparison_data();
    void storedComparison();

    void nothingChanged();
    void encoderDestination_data();
    void encoderDestination();
    void decoderSendsOnlyItsSteps();
    void nameStoredUpperCase();
};

// This runs once before every test in the class, so all pushes here use the shortened intervals.
void TestSendConfiguration::initTestCase()
{
    // The 6 s pause becomes 300 ms and the reply timeout 50 ms: loopback answers in well under that.
    platform::setIntervalDivisor(20);
}

// Each test function starts from a fresh push setup, which cleanup tears down afterwards.
void TestSendConfiguration::init()
{
    setUpPushTest();
}

void TestSendConfiguration::cleanup()
{
    tearDownPushTest();
}

void TestSendConfiguration::validation_data()
{
    QTest::addColumn<provisioning::PanelValues>("panel");
    QTest::addColumn<bool>("databaseExists");
    QTest::addColumn<QString>("reason"); // empty: accepted

    const QString audio = QStringLiteral("Please verify that all audio fields are correct!");
    const QString name = QStringLiteral("Please verify that the name field is correct!");
    const QString ip = QStringLiteral("Please verify that all IP fields are correct!");
    // with() takes the panel by value and returns the changed copy, so each row starts from an
    // unchanged encoderPanel() or decoderPanel().
    const auto with = [](provisioning::PanelValues p, auto change) {
        change(p);
        return p;
    };
    QTest::newRow("encoder") << encoderPanel() << true << QString();
    QTest::newRow("decoder without audio source") << decoderPanel() << true << QString();
    QTest::newRow("no element") << with(encoderPanel(), [](provisioning::PanelValues &p) { p.elementMac = "<Unknown>"; })
                                << true << QStringLiteral("No Network Element selected!");
    QTest::newRow("encoder without TX type") << with(encoderPanel(), [](provisioning::PanelValues &p) { p.audioTx = -1; })
                                             << true << audio;
    QTest::newRow("encoder without source") << with(encoderPanel(), [](provisioning::PanelValues &p) { p.audioInput = -1; })
                                            << true << audio;
    QTest::newRow("decoder without format") << with(decoderPanel(), [](provisioning::PanelValues &p) { p.audioType = -1; })
                                            << true << audio;
    QTest::newRow("empty name") << with(encoderPanel(), [](provisioning::PanelValues &p) { p.name.clear(); }) << true << name;
    // Each character of CAFÉ, and of its upper case, fits in one Latin-1 byte, so the name is
    // accepted.
    QTest::newRow("latin-1 name") << with(encoderPanel(), [](provisioning::PanelValues &p) { p.name = QStringLiteral("CAFÉ"); })
                                  << true << QString();
    // The euro sign has no Latin-1 byte, so the name is refused.
    QTest::newRow("name beyond one byte")
        << with(encoderPanel(), [](provisioning::PanelValues &p) { p.name = QStringLiteral("STUDIO \u20AC"); }) << true << name;
    // ÿ fits in one byte, but its upper case does not, so the check is made on the upper-cased
    // name.
    QTest::newRow("name whose upper case is beyond one byte")
        << with(encoderPanel(), [](provisioning::PanelValues &p) { p.name = QStringLiteral("\u00FF"); }) << true << name;
    QTest::newRow("name with a control code")
        << with(encoderPanel(), [](provisioning::PanelValues &p) { p.name = QStringLiteral("A\tB"); }) << true << name;
    // 17 characters are refused. nameStoredUpperCase shows the record keeping names padded to 16.
    QTest::newRow("name of 17") << with(encoderPanel(), [](provisioning::PanelValues &p) { p.name = QString(17, 'N'); })
                                << true << name;
    QTest::newRow("ip 300") << with(encoderPanel(), [](provisioning::PanelValues &p) { p.ip = "192.168.1.300"; }) << true << ip;
    QTest::newRow("empty mask") << with(encoderPanel(), [](provisioning::PanelValues &p) { p.mask.clear(); }) << true << ip;
    QTest::newRow("gateway of three") << with(encoderPanel(), [](provisioning::PanelValues &p) { p.gw = "10.0.0"; }) << true << ip;
    // A decoder's remote address is validated too, with the same IP message.
    QTest::newRow("decoder remote checked too")
        << with(decoderPanel(), [](provisioning::PanelValues &p) { p.remoteIp = "x"; }) << true << ip;
    // With databaseExists false, validation() writes no record, so no file exists at m_path.
    QTest::newRow("no database") << encoderPanel() << false
                                 << QStringLiteral("The local database in your computer, is corrupted!");
}

// validatePanel returns an empty optional when it accepts, and value_or maps that to the empty
// reason.
void TestSendConfiguration::validation()
{
    QFETCH(provisioning::PanelValues, panel);
    QFETCH(bool, databaseExists);
    QFETCH(QString, reason);
    if (databaseExists)
        writeRecord(encoderPanel());
    const auto refused = validatePanel(panel, store::ElementDatabase(m_path));
    QCOMPARE(refused.value_or(QString()), reason);
}

// Two ways Send_Configuration stops before any SNMP traffic: the panel is refused, or the user
// declines to confirm.
void TestSendConfiguration::stoppedBeforeSending_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<MessageIcon>("icon");
    QTest::addColumn<platform::MessageButtons>("buttons");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // The refusal text is the validation reason followed by a line with "Cannot save.".
    QTest::newRow("refused panel") << QStringLiteral("\u041C\u0418\u0420") // Cyrillic: not one byte per character
                                   << MessageIcon::Critical << platform::MessageButtons::Ok << "Error!"
                                   << "Please verify that the name field is correct!\nCannot save.";
    // The recorder answers No, the default.
    QTest::newRow("declined confirmation") << "CHANGED" << MessageIcon::Question << platform::MessageButtons::YesNo
                                           << "Send configuration"
                                           << "This configuration will be sent to selected Network Element and\n"
                                              "will also be saved to local database in your computer. \n"
                                              "Are you sure?";
}

// The record is written before the name changes, so it keeps STUDIO A. Each row must then show
// exactly one box, no request at the device, no refresh, and an unchanged record.
void TestSendConfiguration::stoppedBeforeSending()
{
    QFETCH(QString, name);
    QFETCH(MessageIcon, icon);
    QFETCH(platform::MessageButtons, buttons);
    QFETCH(QString, title);
    QFETCH(QString, text);
    devsim::Device *device = startDevice(QStringLiteral("encoder"));
    QVERIFY(device);
    m_panel = encoderPanel();
    writeRecord(m_panel);
    m_panel.name = name;
    MessageBoxRecorder &boxes = m_fx->boxes();
    mainwindow::Send_Configuration(m_fx->station(), hooks(), nullptr);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().icon, icon);
    QCOMPARE(boxes.last().buttons, buttons);
    QCOMPARE(boxes.last().title, title);
    QCOMPARE(boxes.last().text, text);
    QCOMPARE(device->snmpRequestsReceived(), 0);
    QCOMPARE(m_refreshes, 0);
    QCOMPARE(stored(store::key::name), QStringLiteral("STUDIO A"));
}

// The labels are the push steps in the order sent. An encoder's transmit type picks 8b for 0 and
// 8a for 1. A decoder adds 9 and 12 to 16 but drops 5 and 7. The unknown role keeps only the steps
// common to both roles.
void TestSendConfiguration::stepsByRole_data()
{
    QTest::addColumn<store::Role>("role");
    QTest::addColumn<int>("tx");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("encoder unicast") << store::Role::Encoder << 0
                                     << QStringList{"1", "2", "3", "4", "5", "6", "7", "8b", "10", "11"};
    QTest::newRow("encoder multicast") << store::Role::Encoder << 1
                                       << QStringList{"1", "2", "3", "4", "5", "6", "7", "8a", "10", "11"};
    QTest::newRow("decoder") << store::Role::Decoder << 1
                             << QStringList{"1", "2", "3", "4", "6", "9", "10", "11", "12", "13", "14", "15", "16"};
    QTest::newRow("unknown") << store::Role::Unknown << 0 << QStringList{"1", "2", "3", "4", "6", "10", "11"};
}

void TestSendConfiguration::stepsByRole()
{
    QFETCH(store::Role, role);
    QFETCH(int, tx);
    QFETCH(QStringList, labels);
    provisioning::PanelValues panel = encoderPanel();
    panel.role = role;
    panel.audioTx = tx;
    // A record unlike the panel everywhere: what is sent is decided by role alone.
    const auto steps = changedSteps(panel, [](const PushStep &) { return QStringLiteral("not stored"); });
    QStringList sent;
    // Each label is a byte string read as Latin-1 to compare as text.
    for (const PushStep *step : steps)
        sent << QString::fromLatin1(step->label);
    QCOMPARE(sent, labels);
}

// How differsFromStored compares one step's panel text with the stored text, row by row.
void TestSendConfiguration::storedComparison_data()
{
    QTest::addColumn<int>("parameter");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("differs");
    // Numbers compare by value, so "05" equals "5".
    QTest::newRow("number with leading zero") << int(snmp::catalogue::BufferSize) << "5" << "05" << false;
    QTest::newRow("number changed") << int(snmp::catalogue::BufferSize) << "6" << "5" << true;
    // An empty stored value counts as changed.
    QTest::newRow("missing number") << int(snmp::catalogue::AudioSource) << "0" << "" << true;
    QTest::newRow("number not a number") << int(snmp::catalogue::TxType) << "0" << "abc" << true;
    // fromLatin1 with length 3 keeps the NUL and the trailing x. The stored text then is not a
    // plain number and differs.
    QTest::newRow("number then a NUL byte") << int(snmp::catalogue::BufferSize) << "5"
                                            << QString::fromLatin1("5\0x", 3) << true;
    QTest::newRow("name same") << int(snmp::catalogue::DeviceName) << "STUDIO" << "STUDIO" << false;
    // The name compares case-sensitively, so lower case differs from the stored upper case.
    QTest::newRow("name in lower case") << int(snmp::catalogue::DeviceName) << "studio" << "STUDIO" << true;
    // Here the address strings are compared as given, so a leading zero in the stored text makes
    // them differ.
    QTest::newRow("address") << int(snmp::catalogue::IpAddress) << "10.0.0.1" << "10.0.0.01" << true;
}

void TestSendConfiguration::storedComparison()
{
    QFETCH(int, parameter);
    QFETCH(QString, panel);
    QFETCH(QString, stored);
    QFETCH(bool, differs);
    const auto steps = pushSteps();
    // The step is found by catalogue number. The QVERIFY below keeps the dereference off end().
    const auto step = std::find_if(steps.begin(), steps.end(), [&](const PushStep &s) { return s.number == parameter; });
    QVERIFY(step != steps.end());
    QCOMPARE(differsFromStored(*step, panel, stored), differs);
}

// The record is written from the panel itself, so no step differs. The user is told so with an
// information box, and nothing is sent.
void TestSendConfiguration::nothingChanged()
{
    devsim::Device *device = startDevice(QStringLiteral("decoder"));
    QVERIFY(device);
    m_panel = decoderPanel();
    writeRecord(m_panel);
    MessageBoxRecorder &boxes = m_fx->boxes();
    // The -1 start proves that pushInWindow wrote the pause count, which must come out as 0.
    int pauses = -1;
    const PushOutcome outcome = pushInWindow(&pauses);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("No changes found. Nothing to apply.")});
    QCOMPARE(boxes.last().icon, MessageIcon::Information);
    QCOMPARE(device->snmpRequestsReceived(), 0);
    QCOMPARE(pauses, 0);
    QCOMPARE(outcome.sent, 0);
}

// Unicast writes parameter 11 and the "remote" key; multicast writes parameter 10 and "multi". The
// other key must stay absent from the record.
void TestSendConfiguration::encoderDestination_data()
{
    QTest::addColumn<int>("tx");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<QString>("writtenKey");
    QTest::addColumn<QString>("untouchedKey");
    QTest::newRow("unicast") << 0 << 11 << "remote" << "multi";
    QTest::newRow("multicast") << 1 << 10 << "multi" << "remote";
}

// The record is written before the destination changes, so the destination is the only difference
// and exactly one set goes out.
void TestSendConfiguration::encoderDestination()
{
    QFETCH(int, tx);
    QFETCH(int, parameter);
    QFETCH(QString, writtenKey);
    QFETCH(QString, untouchedKey);
    devsim::Device *device = startDevice(QStringLiteral("encoder"), QStringLiteral("tx=%1").arg(tx));
    QVERIFY(device);
    m_panel = encoderPanel();
    m_panel.audioTx = tx;
    writeRecord(m_panel);
    // The multicast row uses a 239.x group. The unicast destination stays in this file's
    // 127.0.32.x range.
    const QString destination = tx == 1 ? QStringLiteral("239.10.20.30") : QStringLiteral("127.0.32.77");
    m_panel.remoteIp = destination;
    MessageBoxRecorder &boxes = m_fx->boxes();
    pushInWindow();

    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("SUCCESS! 1 parameter changes applied.")});
    QCOMPARE(device->setLog().size(), 1);
    QCOMPARE(device->setLog().first().parameter, parameter);
    QCOMPARE(device->valueText(parameter), destination);
    QCOMPARE(stored(writtenKey.toLatin1().constData()), destination);
    QCOMPARE(stored(untouchedKey.toLatin1().constData()), QStringLiteral("<missing>"));
}

// All panel fields change, yet only the 13 decoder steps are sent. Each set is followed by one
// pause, which gives 13.
void TestSendConfiguration::decoderSendsOnlyItsSteps()
{
    devsim::Device *device = startDevice(QStringLiteral("decoder"));
    QVERIFY(device);
    m_panel = decoderPanel();
    writeRecord(m_panel);
    // Every field changed, also the encoder's lists a decoder's panel still holds.
    m_panel.name = QStringLiteral("HILLTOP");
    m_panel.ip = QStringLiteral("127.0.32.11");
    m_panel.mask = QStringLiteral("255.255.0.0");
    m_panel.gw = QStringLiteral("127.0.32.253");
    m_panel.audioInput = 1;
    m_panel.audioTx = 1;
    m_panel.audioType = 1;
    m_panel.remoteIp = QStringLiteral("239.4.5.6");
    m_panel.sfn = 1;
    m_panel.lowLatency = 1;
    m_panel.atten = 100;
    m_panel.buffer = 9;
    m_panel.silDetLevel = 60;
    m_panel.silDetTime = 100;
    m_panel.silDetMode = 2;
    MessageBoxRecorder &boxes = m_fx->boxes();
    int pauses = -1;
    pushInWindow(&pauses);

    QList<int> sent;
    for (const devsim::SetEvent &event : device->setLog())
        sent << event.parameter;
    // This order is the decoder's step order, sent by parameter number.
    QCOMPARE(sent, (QList<int>{35, 14, 18, 13, 8, 10, 30, 9, 1, 2, 33, 34, 32}));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("SUCCESS! 13 parameter changes applied.")});
    QCOMPARE(pauses, 13);
    QCOMPARE(stored(store::key::multi), QStringLiteral("239.4.5.6"));
    QCOMPARE(stored(store::key::sdm), QStringLiteral("2"));
    // The encoder-only fields were never sent, so their keys stay absent from the record.
    QCOMPARE(stored(store::key::input), QStringLiteral("<missing>"));
    QCOMPARE(stored(store::key::tx), QStringLiteral("<missing>"));
}

// The device receives the name as typed, while the record keeps it in upper case.
void TestSendConfiguration::nameStoredUpperCase()
{
    devsim::Device *device = startDevice(QStringLiteral("encoder"));
    QVERIFY(device);
    m_panel = encoderPanel();
    writeRecord(m_panel);
    m_panel.name = QStringLiteral("studio b");
    MessageBoxRecorder &boxes = m_fx->boxes();
    pushInWindow();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("SUCCESS! 1 parameter changes applied.")});
    QCOMPARE(device->valueText(35), QStringLiteral("studio b")); // sent as typed
    QCOMPARE(stored(store::key::name), QStringLiteral("STUDIO B"));
    // Kept in its 16-character form.
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // "STUDIO B" is 8 characters, padded with 8 blanks to 16.
    QVERIFY(file.readAll().contains("STUDIO B        "));
}

// QTEST_MAIN creates a QApplication, which the progress window and modal dialogs need.
QTEST_MAIN(TestSendConfiguration)
#include "tst_sendconfiguration.moc"
