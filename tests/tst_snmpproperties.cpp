// The agent settings dialog as it opens: the plan of requests, its field rules, the trap
// destination and a busy local port. Its addressing changes are in tst_snmpproperties_addressing.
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

// Registers AgentFields with Qt's meta-type system so that plan_data can hold whole AgentFields
// records in a column and plan can read them back with QFETCH.
Q_DECLARE_METATYPE(AgentFields)

namespace {

// Provisioning tests keep to 127.0.30-39.x; this one to 127.0.34.x.
constexpr char kStationAddress[] = "127.0.34.1";
constexpr char kDeviceAddress[] = "127.0.34.10";
// Both ports go to AgentTestBase together with the two addresses. The addressing tests pass the
// same two ports and differ only in their 127.0.x range.
constexpr quint16 kSnmpPort = 16234;
constexpr quint16 kDelayPort = 16235;

} // namespace

// QtTest runs every private slot as a test function, wrapped in init and cleanup. A slot with a
// _data partner runs once per row that the partner adds.
class TestSnmpProperties : public AgentTestBase
{
    Q_OBJECT
public:
    TestSnmpProperties() : AgentTestBase(kStationAddress, kDeviceAddress, kSnmpPort, kDelayPort) {}

private slots:
    // Runs once, before the first test function.
    void initTestCase();
    void init();
    void cleanup();

    void plan_data();
    void plan();

    void dialogLoads();
    void fieldRules_data();
    void fieldRules();

    void trapAlone();
    void trapToThisStation_data();
    void trapToThisStation();
    void modifyKeepsTheFocus();
    void trapRefused_data();
    void trapRefused();
    void localPortInUse();
};

void TestSnmpProperties::initTestCase()
{
    // The interval setting holds for the whole run. trapAlone waits at most 2000 ms for the status
    // line to clear, so it relies on this shortened interval.
    platform::setIntervalDivisor(10); // the status line clears after 300 ms
}

void TestSnmpProperties::init()
{
    // Runs before every test function and before each data row, so each row starts from the setup
    // the base builds rather than from the previous row's record or device.
    setUpAgentTest();
}

void TestSnmpProperties::cleanup()
{
    // QtTest still calls this after a failed QCOMPARE or QVERIFY, so a failing row does not leave
    // its device or record behind for the next one.
    tearDownAgentTest();
}

void TestSnmpProperties::plan_data()
{
    QTest::addColumn<AgentFields>("fields");
    // The letters must appear in the order t, r, w, a, because plan() appends them in that order.
    // Changing both communities therefore expects "rw", not "wr".
    QTest::addColumn<QString>("expected"); // t r w a for trap, read, write, addressing
    QTest::addColumn<QString>("refusalNames"); // the field a refusal names, empty when none

    // Copies the stored record and applies one edit to the copy, so each row differs from what is
    // stored only in the fields its lambda touches.
    const auto with = [this](auto change) {
        AgentFields f = storedFields();
        change(f);
        return f;
    };
    // Identical fields on both sides must yield an empty plan and no refusal.
    QTest::newRow("nothing") << storedFields() << "" << "";
    QTest::newRow("trap") << with([](AgentFields &f) { f.trapIp = "127.0.34.2"; }) << "t" << "";
    QTest::newRow("communities") << with([](AgentFields &f) {
        f.roCommunity = "readonly";
        f.rwCommunity = "writable";
    }) << "rw" << "";
    // A mask change flags only the addressing group, with no trap or community set.
    QTest::newRow("mask") << with([](AgentFields &f) { f.agentMask = "255.255.0.0"; }) << "a" << "";
    // Emptying the DNS still counts as an addressing change, but the plan refuses it and quotes
    // that field's label.
    QTest::newRow("dns emptied") << with([](AgentFields &f) { f.agentDns.clear(); }) << "a" << "Agent DNS:";
    QTest::newRow("trap emptied") << with([](AgentFields &f) { f.trapIp.clear(); }) << "t" << "SNMP Trap IP:";
    QTest::newRow("the same addresses with leading zeros") << with([](AgentFields &f) {
        f.agentIp = "127.0.34.010";
        f.agentGw = "127.000.034.254";
        f.trapIp = "127.0.34.001";
    }) << "" << "";
    // The gateway is what changed, yet the refusal names the emptied IP. Any empty field in a
    // group that will be sent blocks the whole plan.
    QTest::newRow("gateway changed, ip empty") << with([](AgentFields &f) {
        f.agentGw = "127.0.34.200";
        f.agentIp.clear();
    }) << "a" << "Agent IP:";
}

void TestSnmpProperties::plan()
{
    QFETCH(AgentFields, fields);
    QFETCH(QString, expected);
    QFETCH(QString, refusalNames);
    // The plan is built from the edited fields and the stored ones, in that order; each flag in it
    // marks a group of settings that would be sent.
    const auto plan = provisioning::planAgentChange(fields, storedFields());
    QString got;
    got += plan.trap ? "t" : "";
    got += plan.readCommunity ? "r" : "";
    got += plan.writeCommunity ? "w" : "";
    got += plan.addressing ? "a" : "";
    QCOMPARE(got, expected);
    // A refusal must exist exactly when the row names a field. The text is only searched for the
    // quoted label, for example "\"Agent DNS:\"", so any wording around it is allowed.
    QCOMPARE(plan.refusal.isEmpty(), refusalNames.isEmpty());
    if (!refusalNames.isEmpty())
        QVERIFY2(plan.refusal.contains(QLatin1Char('"') + refusalNames + QLatin1Char('"')), qPrintable(plan.refusal));

    // An empty field that stays as stored is not sent, so it is no reason to refuse.
    AgentFields emptyTrap = storedFields();
    // This check does not depend on the row and runs for each one. Unlike the "trap emptied" row,
    // the stored side is empty here as well, so nothing would be sent.
    emptyTrap.trapIp.clear();
    QVERIFY(provisioning::planAgentChange(emptyTrap, emptyTrap).refusal.isEmpty());
}

void TestSnmpProperties::dialogLoads()
{
    // startDevice gives a device pointer that the test checks before use; later checks read its
    // counters and values.
    devsim::Device *device = startDevice();
    QVERIFY(device);
    dialogs::frmSNMPProperties dialog(m_fx->station());
    // The title is built from the running device's MAC, so it can only be checked against the
    // device started above.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("STUDIO [") + device->mac() + QLatin1Char(']'));
    const AgentFields f = storedFields();
    QCOMPARE(field(dialog, "txtSNMPAgentIP")->text(), f.agentIp);
    QCOMPARE(field(dialog, "txtSNMPAgentMask")->text(), f.agentMask);
    QCOMPARE(field(dialog, "txtSNMPAgentGW")->text(), f.agentGw);
    QCOMPARE(field(dialog, "txtSNMPAgentDNS")->text(), f.agentDns);
    QCOMPARE(field(dialog, "txtSNMPTrapIP")->text(), f.trapIp);
    QCOMPARE(field(dialog, "txtSNMPROCommunity")->text(), f.roCommunity);
    QCOMPARE(field(dialog, "txtSNMPRWCommunity")->text(), f.rwCommunity);
    QCOMPARE(field(dialog, "txtSNMPRWCommunity")->toolTip(),
             QStringLiteral("Read/Write community. Must be exactly 8 chars"));
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("cmdModify"))->isEnabled());
    QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("cmdModify"))->text(), QStringLiteral("&Modify"));
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("lblStatus"))->text().isEmpty());
    // Opening fills every field from the stored record without querying the device.
    QCOMPARE(device->snmpRequestsReceived(), 0);

    // A record with a missing trap address still opens with Modify usable: empty counts as valid.
    QVERIFY(store::DeleteIniKey(m_fx->section(), QStringLiteral("snmptr"), m_path).ok);
    dialogs::frmSNMPProperties again(m_fx->station());
    QVERIFY(again.findChild<QPushButton *>(QStringLiteral("cmdModify"))->isEnabled());
}

void TestSnmpProperties::fieldRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("red");
    // The RW tooltip asks for exactly 8 characters, so a community of 7 or 9 turns the field red.
    // An emptied IP stays uncoloured, and "dns.local" is rejected because it is not a dotted
    // address.
    QTest::newRow("community of 7") << "txtSNMPRWCommunity" << "wrenfol" << true;
    QTest::newRow("community of 9") << "txtSNMPROCommunity" << "mossgates" << true;
    QTest::newRow("ip emptied") << "txtSNMPAgentIP" << "" << false;
    QTest::newRow("mask 300") << "txtSNMPAgentMask" << "255.255.255.300" << true;
    QTest::newRow("dns letters") << "txtSNMPAgentDNS" << "dns.local" << true;
    QTest::newRow("trap valid") << "txtSNMPTrapIP" << "127.0.34.9" << false;
}

void TestSnmpProperties::fieldRules()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, red);
    QVERIFY(startDevice());
    dialogs::frmSNMPProperties dialog(m_fx->station());
    // The row's object name is turned into Latin-1 bytes because field() takes a C string.
    QLineEdit *edit = field(dialog, name.toLatin1().constData());
    const QString original = edit->text();
    edit->setText(text);
    // A red field and a disabled Modify button must go together.
    QCOMPARE(widgets::showsInvalid(edit), red);
    QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("cmdModify"))->isEnabled(), !red);
    // Typing the original text back must clear the mark and re-enable Modify, which shows the rule
    // is checked on every edit rather than once.
    edit->setText(original);
    QVERIFY(!widgets::showsInvalid(edit));
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("cmdModify"))->isEnabled());
}

void TestSnmpProperties::trapAlone()
{
    devsim::Device *device = startDevice();
    QVERIFY(device);
    MessageBoxRecorder &boxes = m_fx->boxes();
    dialogs::frmSNMPProperties dialog(m_fx->station());
    field(dialog, "txtSNMPTrapIP")->setText(QStringLiteral("127.0.34.2"));
    clickModify(dialog);

    // setParameters lists the parameter numbers the device accepted a set for. Changing only the
    // trap sends parameter 39 alone.
    QCOMPARE(setParameters(device), QList<int>{39});
    QCOMPARE(stored(store::key::snmptr), QStringLiteral("127.0.34.2"));
    auto *status = dialog.findChild<QLabel *>(QStringLiteral("lblStatus"));
    QCOMPARE(status->text(), QStringLiteral("SUCCESS!"));
    // Success shows green, (0, 192, 0); the failure tests expect red, (255, 0, 0).
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(0, 192, 0));
    QVERIFY(boxes.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(status->text().isEmpty(), 2000);

    // Stored now, so the next click sends nothing.
    clickModify(dialog);
    // The list accumulates over the test, so an unchanged {39} proves the second click sent no
    // set.
    QCOMPARE(setParameters(device), QList<int>{39});
}

void TestSnmpProperties::trapToThisStation_data()
{
    QTest::addColumn<QString>("interface"); // the chosen NMS interface
    QTest::addColumn<QString>("filled");    // empty: the button stays grey and fills nothing
    QTest::newRow("station's address") << kStationAddress << kStationAddress;
    QTest::newRow("another address of the station") << "127.0.34.77" << "127.0.34.77";
    QTest::newRow("every address") << "0.0.0.0" << "";
    QTest::newRow("no address") << "" << "";
}

void TestSnmpProperties::trapToThisStation()
{
    QFETCH(QString, interface);
    QFETCH(QString, filled);
    devsim::Device *device = startDevice();
    QVERIFY(device);
    // A trap destination that none of the rows can produce, so any fill by the button is visible.
    writeRecord([this] {
        AgentFields f = storedFields();
        f.trapIp = QStringLiteral("127.0.34.250");
        return f;
    }());
    // Set before the dialog is built; the button's enabled state is checked right after
    // construction.
    m_fx->station().setLocalNmsIpAddress(interface);
    dialogs::frmSNMPProperties dialog(m_fx->station());
    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("cmdTrapIPStation"));
    QVERIFY(button);
    QCOMPARE(button->isEnabled(), !filled.isEmpty());
    // The click happens in every row, including those where the button is disabled.
    QTest::mouseClick(button, Qt::LeftButton);
    if (filled.isEmpty()) {
        QCOMPARE(field(dialog, "txtSNMPTrapIP")->text(), QStringLiteral("127.0.34.250"));
        return;
    }
    QCOMPARE(field(dialog, "txtSNMPTrapIP")->text(), filled);
    QVERIFY(button->toolTip().contains(filled));
    m_fx->station().setLocalNmsIpAddress(QString::fromLatin1(kStationAddress)); // Modify talks from here
    clickModify(dialog);
    QCOMPARE(setParameters(device), QList<int>{39});
    // The device now holds the filled address under parameter 39, and the record matches it.
    QCOMPARE(device->valueText(39), filled);
    QCOMPARE(stored(store::key::snmptr), filled);
}

void TestSnmpProperties::modifyKeepsTheFocus()
{
    devsim::Device *device = startDevice();
    QVERIFY(device);
    MessageBoxRecorder &boxes = m_fx->boxes();
    dialogs::frmSNMPProperties dialog(m_fx->station());
    // Keyboard focus needs an active window, so the dialog is shown and the test waits until it is
    // active.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    field(dialog, "txtSNMPTrapIP")->setText(QStringLiteral("127.0.34.3"));
    auto *modify = dialog.findChild<QPushButton *>(QStringLiteral("cmdModify"));
    modify->setFocus();
    // The button is pressed with the keyboard, the path where a lost focus would let a later Enter
    // go elsewhere.
    QTest::keyClick(modify, Qt::Key_Space);

    QCOMPARE(setParameters(device), QList<int>{39});
    // Disabled while it worked, the button gets the focus back: Enter must not close the window.
    QVERIFY(modify->hasFocus());
    QVERIFY(boxes.isEmpty());
}

void TestSnmpProperties::trapRefused_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("status");
    QTest::newRow("no answer") << "silent=39" << "FAILED... no answer from 127.0.34.10";
    // Error status 3 is SNMP's badValue, and the status line quotes it by that name.
    QTest::newRow("refused") << "error=39:3" << "FAILED... refused by the device (badValue)";
    // The device holds the record's destination, so the read back changes nothing.
    QTest::newRow("other echo") << "wrong=39,snmptr=127.0.34.1" << "FAILED... the device answered \"127.0.34.3\"";
}

void TestSnmpProperties::trapRefused()
{
    QFETCH(QString, fault);
    QFETCH(QString, status);
    devsim::Device *device = startDevice(fault);
    QVERIFY(device);
    MessageBoxRecorder &boxes = m_fx->boxes();
    dialogs::frmSNMPProperties dialog(m_fx->station());
    field(dialog, "txtSNMPTrapIP")->setText(QStringLiteral("127.0.34.2"));
    clickModify(dialog);
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("lblStatus"));
    QCOMPARE(label->text(), status);
    // Every refused row shows red on the status line, and none of them opens a message box.
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QVERIFY(boxes.isEmpty());
    // In all three rows the record keeps the destination it held before the click.
    QCOMPARE(stored(store::key::snmptr), QStringLiteral("127.0.34.1"));
}

// The station's own port held by another program: nothing leaves, and the status line says so.
void TestSnmpProperties::localPortInUse()
{
    devsim::Device *device = startDevice();
    QVERIFY(device);
    // The socket stays bound until the test returns, so the station's port is taken for the whole
    // click.
    QUdpSocket squatter;
    QVERIFY(squatter.bind(QHostAddress(QString::fromLatin1(kStationAddress)), m_fx->station().engine().localPort()));
    dialogs::frmSNMPProperties dialog(m_fx->station());
    field(dialog, "txtSNMPTrapIP")->setText(QStringLiteral("127.0.34.2"));
    clickModify(dialog);
    const QString status = dialog.findChild<QLabel *>(QStringLiteral("lblStatus"))->text();
    // Only the start is checked, so more text may follow the port and address.
    QVERIFY2(status.startsWith(QStringLiteral("FAILED... local port %1 on %2 is in use")
                                   .arg(m_fx->station().engine().localPort())
                                   .arg(QString::fromLatin1(kStationAddress))),
             qPrintable(status));
    // No request reaches the device when the local port cannot be used.
    QCOMPARE(device->snmpRequestsReceived(), 0);
}

// Creates the application object and runs the slots. The moc include is needed because Q_OBJECT
// sits in a .cpp file.
QTEST_MAIN(TestSnmpProperties)
#include "tst_snmpproperties.moc"
