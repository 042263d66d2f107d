// The agent settings dialog changing a device's addressing: staged then applied, refused, failed
// and read back, and how the addresses are stored. Opening the dialog and its trap destination
// are in tst_snmpproperties.
#include "widgets/fieldvalidity.h"
#include "dialogs/frmsnmpproperties.h"
#include "platform/timing.h"
#include "provisioning/agentsettings.h"
#include "station/station.h"
#include "store/elementrecord.h"

#include "agenttestbase.h"
#include "stationfixture.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

using provisioning::AgentFields;
using platform::MessageIcon;

// Lets AgentFields travel in QtTest data columns and QVariant, as in the opening tests.
Q_DECLARE_METATYPE(AgentFields)

namespace {

// Provisioning tests keep to 127.0.30-39.x; this one to 127.0.35.x.
constexpr char kStationAddress[] = "127.0.35.1";
constexpr char kDeviceAddress[] = "127.0.35.10";
// The same two ports as the opening tests, paired with the 127.0.35 addresses.
constexpr quint16 kSnmpPort = 16234;
constexpr quint16 kDelayPort = 16235;

} // namespace

// Each private slot is a test function run between init and cleanup, once per data row where a
// _data slot exists.
class TestSnmpPropertiesAddressing : public AgentTestBase
{
    Q_OBJECT
public:
    TestSnmpPropertiesAddressing() : AgentTestBase(kStationAddress, kDeviceAddress, kSnmpPort, kDelayPort) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addressingStagedThenApplied();
    void communityOfTheClickStart();
    void addressingFails_data();
    void addressingFails();
    void emptiedAddressRefused_data();
    void emptiedAddressRefused();
    void verifiedButNotStored();
    void failedSetFollowsTheDevice_data();
    void failedSetFollowsTheDevice();
    void addressesInPlainForm_data();
    void addressesInPlainForm();
    void storedAddressWithLeadingZerosIsNoChange();
};

void TestSnmpPropertiesAddressing::initTestCase()
{
    // Shortens the timed waits for the whole run.
    platform::setIntervalDivisor(10); // the status line clears after 300 ms
}

void TestSnmpPropertiesAddressing::init()
{
    // Gives every test function and row a new setup from the base.
    setUpAgentTest();
}

void TestSnmpPropertiesAddressing::cleanup()
{
    // Runs after each test function or row, even a failing one.
    tearDownAgentTest();
}

void TestSnmpPropertiesAddressing::addressingStagedThenApplied()
{
    devsim::Device *device = startDevice();
    QVERIFY(device);
    MessageBoxRecorder &boxes = m_fx->boxes();
    dialogs::frmSNMPProperties dialog(m_fx->station());
    field(dialog, "txtSNMPAgentMask")->setText(QStringLiteral("255.255.0.0"));
    field(dialog, "txtSNMPAgentIP")->setText(QStringLiteral("127.0.35.11"));
    clickModify(dialog);

    // Only the mask and IP changed, yet all four staged sets go out: 48, 46, 47 and 49, in the IP,
    // Mask, GW, DNS order the failure messages use. Parameter 50 then applies them, so the gateway
    // and DNS are resent from the record.
    QCOMPARE(setParameters(device), (QList<int>{48, 46, 47, 49, 50}));
    QCOMPARE(boxes.texts(),
             QStringList{QStringLiteral("Success! Please wait a minute, while remote SNMP engine is restarting.")});
    // A successful apply reports through an Information box, unlike the green status line used for
    // trap changes.
    QCOMPARE(boxes.last().icon, MessageIcon::Information);
    QCOMPARE(stored(store::key::snmpip), QStringLiteral("127.0.35.11"));
    QCOMPARE(stored(store::key::snmpnm), QStringLiteral("255.255.0.0"));
    QCOMPARE(stored(store::key::snmpgw), QStringLiteral("127.0.35.254"));
    QCOMPARE(stored(store::key::snmpdn), QStringLiteral("127.0.35.253"));
    // After its restart the agent answers on the new address with the new mask in force.
    QTRY_VERIFY_WITH_TIMEOUT(m_fx->simulator().device(QStringLiteral("127.0.35.11")), 3000);
    // Reads parameter 42 with "mossgate", the record's read community, to confirm the new mask is
    // in force.
    QCOMPARE(m_fx->station().engine().GetSNMP(QStringLiteral("127.0.35.11"), QStringLiteral("mossgate"), 42),
             QStringLiteral("255.255.0.0"));
}

void TestSnmpPropertiesAddressing::communityOfTheClickStart()
{
    devsim::Device *device = startDevice();
    QVERIFY(device);
    MessageBoxRecorder &boxes = m_fx->boxes();
    dialogs::frmSNMPProperties dialog(m_fx->station());
    // Changes the write community and the DNS in one click, so a community set and the addressing
    // group go together.
    field(dialog, "txtSNMPRWCommunity")->setText(QStringLiteral("newwrite"));
    field(dialog, "txtSNMPAgentDNS")->setText(QStringLiteral("127.0.35.252"));
    clickModify(dialog);

    // 41 changed the device's community; the staged sets still went with the one stored at the
    // start of the click, which the device no longer takes.
    QCOMPARE(setParameters(device), QList<int>{41});
    QCOMPARE(device->model().writeCommunity(), QStringLiteral("newwrite"));
    QCOMPARE(stored(store::key::snmprw), QStringLiteral("newwrite"));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("An error occured while setting SNMP settings to remote device.\n"
                                                       "Agent IP: no answer from 127.0.35.10\n"
                                                       "Agent Mask: no answer from 127.0.35.10\n"
                                                       "Agent GW: no answer from 127.0.35.10\n"
                                                       "Agent DNS: no answer from 127.0.35.10")});
    // The failed staged sets leave the DNS at its old value, while the write community stored
    // above already holds the new one.
    QCOMPARE(stored(store::key::snmpdn), QStringLiteral("127.0.35.253"));

    // The next click goes with the new community and applies.
    boxes.clear();
    clickModify(dialog);
    // The second click sends no 41, because "newwrite" is now stored. The list shows 41 once, from
    // the first click, followed by the four staged sets and the apply.
    QCOMPARE(setParameters(device), (QList<int>{41, 48, 46, 47, 49, 50}));
    QCOMPARE(stored(store::key::snmpdn), QStringLiteral("127.0.35.252"));
}

void TestSnmpPropertiesAddressing::addressingFails_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("answeredSets");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("kept");
    // All four staged sets go out whatever their results; no apply follows a failed one.
    QTest::newRow("staged set") << "silent=47" << "txtSNMPAgentMask" << "255.255.0.0" << QList<int>{48, 46, 49} << 4
                                << "An error occured while setting SNMP settings to remote device.\n"
                                   "Agent GW: no answer from 127.0.35.10"
                                << "snmpnm" << "255.0.0.0";
    // The refused 46 is missing from the answered sets, yet four requests still arrive. The box
    // quotes badValue and names the Mask field.
    QTest::newRow("staged set refused") << "error=46:3" << "txtSNMPAgentMask" << "255.255.0.0" << QList<int>{48, 47, 49}
                                        << 4
                                        << "An error occured while setting SNMP settings to remote device.\n"
                                           "Agent Mask: refused by the device (badValue)"
                                        << "snmpnm" << "255.0.0.0";
    // All four staged sets are answered, and the silent apply makes a fifth request. The message
    // switches to "applying" and names no field.
    QTest::newRow("apply") << "silent=50" << "txtSNMPAgentGW" << "127.0.35.200" << QList<int>{48, 46, 47, 49} << 5
                           << "An error occured while applying SNMP settings to remote device.\n"
                              "no answer from 127.0.35.10"
                           << "snmpgw" << "127.0.35.254";
}

void TestSnmpPropertiesAddressing::addressingFails()
{
    QFETCH(QString, fault);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QList<int>, answeredSets);
    QFETCH(int, requests);
    QFETCH(QString, message);
    QFETCH(QString, key);
    QFETCH(QString, kept);
    devsim::Device *device = startDevice(fault);
    QVERIFY(device);
    MessageBoxRecorder &boxes = m_fx->boxes();
    dialogs::frmSNMPProperties dialog(m_fx->station());
    field(dialog, name.toLatin1().constData())->setText(text);
    clickModify(dialog);
    QCOMPARE(setParameters(device), answeredSets);
    QCOMPARE(device->snmpRequestsReceived(), requests);
    QCOMPARE(boxes.texts(), QStringList{message});
    // Every addressing failure, staged or apply, uses a Critical box, and the record keeps its old
    // value.
    QCOMPARE(boxes.last().icon, MessageIcon::Critical);
    QCOMPARE(stored(key.toLatin1().constData()), kept);
}

void TestSnmpPropertiesAddressing::emptiedAddressRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::newRow("dns") << "txtSNMPAgentDNS" << "Agent DNS:";
    QTest::newRow("agent ip") << "txtSNMPAgentIP" << "Agent IP:";
    QTest::newRow("trap") << "txtSNMPTrapIP" << "SNMP Trap IP:";
}

void TestSnmpPropertiesAddressing::emptiedAddressRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    devsim::Device *device = startDevice();
    QVERIFY(device);
    MessageBoxRecorder &boxes = m_fx->boxes();
    dialogs::frmSNMPProperties dialog(m_fx->station());
    // A valid community change that would go out with the emptied address. The refusal must stop
    // it too.
    field(dialog, "txtSNMPROCommunity")->setText(QStringLiteral("readonly")); // would be sent too
    field(dialog, name.toLatin1().constData())->setText(QString());
    clickModify(dialog);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().icon, MessageIcon::Critical);
    QVERIFY2(boxes.last().text.contains(QLatin1Char('"') + label + QLatin1Char('"')), qPrintable(boxes.last().text));
    // A refusal happens before any request, so the device gets nothing and the read community
    // stays "mossgate".
    QCOMPARE(device->snmpRequestsReceived(), 0);
    QCOMPARE(stored(store::key::snmpro), QStringLiteral("mossgate"));
}

void TestSnmpPropertiesAddressing::verifiedButNotStored()
{
    devsim::Device *device = startDevice();
    QVERIFY(device);
    // The record file is made read-only for its owner, so the device accepts the set but the
    // record write fails afterwards.
    QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner));
    MessageBoxRecorder &boxes = m_fx->boxes();
    dialogs::frmSNMPProperties dialog(m_fx->station());
    field(dialog, "txtSNMPTrapIP")->setText(QStringLiteral("127.0.35.3"));
    clickModify(dialog);
    QCOMPARE(device->valueText(39), QStringLiteral("127.0.35.3"));
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().icon, MessageIcon::Critical);
    // The box names the record file's path, and the status line gives its own failure text.
    QVERIFY2(boxes.last().text.contains(m_path), qPrintable(boxes.last().text));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblStatus"))->text(),
             QStringLiteral("FAILED... the local database could not be written"));
    // The record keeps the old trap even though the device now holds 127.0.35.3.
    QCOMPARE(stored(store::key::snmptr), QStringLiteral("127.0.35.1"));
}

// A trap or community set that fails may still have changed the device: the record ends holding
// what the device answers to one read after the failure, or what it held when the device is silent.
void TestSnmpPropertiesAddressing::failedSetFollowsTheDevice_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<QString>("deviceAfter");
    QTest::addColumn<QString>("status");
    const QString silent = QStringLiteral("FAILED... no answer from 127.0.35.10");
    // The reply wait is 100 ms here: a pause of 150 ms outlasts the set's wait, not the read's.
    QTest::newRow("paused, answers the read back") << "stall=39:150" << "txtSNMPTrapIP" << "127.0.35.2" << 39
                                                   << "snmptr" << "127.0.35.2" << "127.0.35.2" << silent;
    QTest::newRow("paused past the read back") << "stall=39:600" << "txtSNMPTrapIP" << "127.0.35.2" << 39 << "snmptr"
                                               << "127.0.35.1" << "127.0.35.2" << silent;
    QTest::newRow("another echo, record behind the device")
        << "wrong=39,snmptr=127.0.35.9" << "txtSNMPTrapIP" << "127.0.35.2" << 39 << "snmptr" << "127.0.35.9"
        << "127.0.35.9" << "FAILED... the device answered \"127.0.35.3\"";
    // The device pads its communities with "!" to 8; the record keeps them as typed.
    QTest::newRow("read community, another echo") << "wrong=40,ro=abc" << "txtSNMPROCommunity" << "readonly" << 40
                                                  << "snmpro" << "abc" << "abc!!!!!"
                                                  << "FAILED... the device answered \"Xeadonly\"";
}

void TestSnmpPropertiesAddressing::failedSetFollowsTheDevice()
{
    QFETCH(QString, fault);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, parameter);
    QFETCH(QString, key);
    QFETCH(QString, storedAfter);
    QFETCH(QString, deviceAfter);
    QFETCH(QString, status);
    devsim::Device *device = startDevice(fault);
    QVERIFY(device);
    MessageBoxRecorder &boxes = m_fx->boxes();
    dialogs::frmSNMPProperties dialog(m_fx->station());
    field(dialog, name.toLatin1().constData())->setText(text);
    clickModify(dialog);
    // Failed trap and community sets report only on the status line; no message box opens.
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblStatus"))->text(), status);
    QVERIFY(boxes.isEmpty());
    QCOMPARE(stored(key.toLatin1().constData()), storedAfter);
    // A stalled device may apply the set after the dialog has stopped waiting, so the test polls
    // the device value for up to 2000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(device->valueText(parameter), deviceAfter, 2000);
}

// Addresses typed with leading zeros are sent, compared and stored in their plain form.
void TestSnmpPropertiesAddressing::addressesInPlainForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("plain");
    QTest::newRow("trap destination") << "txtSNMPTrapIP" << "127.000.035.002" << QList<int>{39} << "snmptr"
                                      << "127.0.35.2";
    QTest::newRow("the stored trap destination") << "txtSNMPTrapIP" << "127.0.35.001" << QList<int>{} << "snmptr"
                                                 << "127.0.35.1";
    // "0200" becomes 200, and any gateway change sends the full staged group and the apply.
    QTest::newRow("agent gateway") << "txtSNMPAgentGW" << "127.0.35.0200" << QList<int>{48, 46, 47, 49, 50}
                                   << "snmpgw" << "127.0.35.200";
}

void TestSnmpPropertiesAddressing::addressesInPlainForm()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QList<int>, sent);
    QFETCH(QString, key);
    QFETCH(QString, plain);
    devsim::Device *device = startDevice();
    QVERIFY(device);
    MessageBoxRecorder &boxes = m_fx->boxes();
    dialogs::frmSNMPProperties dialog(m_fx->station());
    field(dialog, name.toLatin1().constData())->setText(typed);
    clickModify(dialog);
    QCOMPARE(setParameters(device), sent);
    QCOMPARE(stored(key.toLatin1().constData()), plain);
    // Counts only Critical boxes, because a successful addressing change still opens an
    // Information box.
    const auto failures = std::count_if(boxes.boxes().begin(), boxes.boxes().end(),
                                        [](const platform::MessageRequest &box) { return box.icon == MessageIcon::Critical; });
    QCOMPARE(failures, 0);
}

// A record holding an address with leading zeros (enrolled so, or edited by hand) means the same
// address: changing the trap destination alone must not stage and apply the addressing again.
void TestSnmpPropertiesAddressing::storedAddressWithLeadingZerosIsNoChange()
{
    devsim::Device *device = startDevice();
    QVERIFY(device);
    AgentFields record = storedFields();
    // Writes the gateway with a leading zero, as a record enrolled or edited that way would hold
    // it.
    record.agentGw = QStringLiteral("127.0.35.0254");
    writeRecord(record);
    MessageBoxRecorder &boxes = m_fx->boxes();
    dialogs::frmSNMPProperties dialog(m_fx->station());
    // The dialog shows the stored text as it is, without rewriting it into plain form.
    QCOMPARE(field(dialog, "txtSNMPAgentGW")->text(), QStringLiteral("127.0.35.0254"));
    field(dialog, "txtSNMPTrapIP")->setText(QStringLiteral("127.0.35.2"));
    clickModify(dialog);
    // Only the trap goes out. The zero-padded gateway counts as unchanged, so no staged sets and
    // no apply follow.
    QCOMPARE(setParameters(device), QList<int>{39});
    QVERIFY(boxes.isEmpty());
    // The addressing was not touched, so the record keeps the zero-padded gateway as written.
    QCOMPARE(stored(store::key::snmpgw), QStringLiteral("127.0.35.0254"));
}

// Runs the addressing slots as a separate test program. The moc include serves the Q_OBJECT class
// in this file.
QTEST_MAIN(TestSnmpPropertiesAddressing)
#include "tst_snmpproperties_addressing.moc"
