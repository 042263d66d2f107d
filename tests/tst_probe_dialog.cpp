// The probe as the operator starts it: the add-element dialog (fields, progress, closing, the status
// line) and tramelon-snmp probe.
#include "widgets/fieldvalidity.h"
#include "dialogs/frmaddnewsnmp.h"
#include "platform/timing.h"
#include "provisioning/elementprobe.h"
#include "station/station.h"
#include "store/elementrecord.h"

#include "stationfixture.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <memory>

using provisioning::ElementProbe;
using provisioning::ProbeOutcome;

namespace {

// Provisioning tests keep to 127.0.30-39.x; this one to 127.0.33.x and 127.0.31.x.
constexpr char kStationAddress[] = "127.0.33.1";
// Passed to the tool as `--local`. The "local port in use" row binds port 2979 on this same
// address, and the expected status line names this address.
constexpr char kToolStationAddress[] = "127.0.31.1";
// Given both to the fixture and to the tool's `--port`, so the tool reaches the devices the
// fixture's simulator serves.
constexpr quint16 kSnmpPort = 16230;
// Given only to the fixture; no test here uses it directly.
constexpr quint16 kDelayPort = 16231;

QString deviceAddress(int n)
{
    return QStringLiteral("127.0.33.%1").arg(n);
}

} // namespace

// One test object covers the add-element dialog and the command-line probe. `init` and `cleanup`
// bracket every test function and every data row, so each one starts with a fresh station,
// simulator and database file.
class TestProbeDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialogOpens();
    void dialogFieldRules_data();
    void dialogFieldRules();
    void dialogProbeGrowsAndReports();
    void dialogCloseWaitsForProbe();
    void dialogKeepsFocusOnProbe();
    void dialogToldStoreFailureInStatusLine();

    void commandLine_data();
    void commandLine();

private:
    devsim::Device *startDevice(const QString &deviceText);
    QString stored(const QString &section, const char *key) const;

    // Built again in `init` and dropped in `cleanup`, so no station, device or database outlives
    // one test function or data row.
    std::unique_ptr<StationFixture> m_fx;
    // The fixture's database file; `stored()` reads it and `commandLine` hands it to the tool with
    // `--database`.
    QString m_path;
};

void TestProbeDialog::initTestCase()
{
    platform::setIntervalDivisor(10); // a silent parameter costs 100 ms instead of a second
}

// Runs before every test function and every data row. A failed `QVERIFY` here ends that test
// before it touches the fixture.
void TestProbeDialog::init()
{
    m_fx = std::make_unique<StationFixture>(QString::fromLatin1(kStationAddress), kSnmpPort, kDelayPort);
    QVERIFY(m_fx->isValid());
    m_path = m_fx->iniPath();
}

// Destroys the fixture before the next `init` builds a new one on the same addresses and ports.
void TestProbeDialog::cleanup()
{
    m_fx.reset();
}

// Returns null when the simulator refuses the device text, after logging the simulator's reason.
// Every caller checks the pointer with `QVERIFY`.
devsim::Device *TestProbeDialog::startDevice(const QString &deviceText)
{
    const auto added = m_fx->simulator().addDevice(deviceText);
    if (!added.device)
        qWarning("device not started: %s", qPrintable(added.error));
    return added.device;
}

// Reads one key of one section from the fixture's database file. "<missing>" is passed as the
// fallback, so an absent key shows up as that text in a failed comparison.
QString TestProbeDialog::stored(const QString &section, const char *key) const
{
    return store::ReadFromINI(section, QString::fromLatin1(key), m_path, QStringLiteral("<missing>"));
}

void TestProbeDialog::dialogOpens()
{
    dialogs::frmAddNewSNMP dialog(m_fx->station());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add new element"));
    auto *ip = dialog.findChild<QLineEdit *>(QStringLiteral("txtSNMPIpAddress"));
    auto *community = dialog.findChild<QLineEdit *>(QStringLiteral("txtSNMPReadOnlyCommunity"));
    auto *probe = dialog.findChild<QPushButton *>(QStringLiteral("cmdProbe"));
    auto *close = dialog.findChild<QPushButton *>(QStringLiteral("cmdCancel"));
    auto *status = dialog.findChild<QLabel *>(QStringLiteral("lblStatus"));
    auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("pgBar1"));
    // `findChild` gives null for a name the dialog lacks, so all six widgets are checked before
    // any of them is used.
    QVERIFY(ip && community && probe && close && status && bar);
    QCOMPARE(ip->text(), QStringLiteral("192.168.1.15"));
    QCOMPARE(ip->toolTip(), QStringLiteral("IP address of the management interface of Tramelon device to probe."));
    QCOMPARE(community->text(), QStringLiteral("mossgate"));
    QCOMPARE(community->toolTip(), QStringLiteral("Read-Only community. Must be exactly 8 chars."));
    QCOMPARE(probe->text(), QStringLiteral("&Probe"));
    QCOMPARE(close->text(), QStringLiteral("&Close"));
    QCOMPARE(status->text(), QStringLiteral("Status: Starting..."));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 26);
    QCOMPARE(bar->value(), 0);
    QVERIFY(probe->isEnabled());
    // The dialog must be shown for the next check to mean anything, because `isVisible` is false
    // for every child of a window that is not shown.
    dialog.show();
    QVERIFY(!dialog.findChild<QGroupBox *>(QStringLiteral("fraProgress"))->isVisible());
}

// Each row sets the three fields and states which ones must be marked invalid and whether Probe is
// enabled. An empty address is not marked and leaves Probe enabled. A group with outer blanks is
// accepted, while '=' or a tab marks the group and disables Probe.
void TestProbeDialog::dialogFieldRules_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("community");
    QTest::addColumn<bool>("ipRed");
    QTest::addColumn<bool>("communityRed");
    QTest::addColumn<bool>("probeEnabled");
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("groupRed");
    QTest::newRow("valid") << "127.0.33.20" << "mossgate" << false << false << true << "" << false;
    QTest::newRow("empty address") << "" << "mossgate" << false << false << true << "" << false;
    QTest::newRow("address 300") << "192.168.1.300" << "mossgate" << true << false << false << "" << false;
    QTest::newRow("trailing dot") << "10.0.0.1." << "mossgate" << true << false << false << "" << false;
    QTest::newRow("community of 7") << "127.0.33.20" << "mossgat" << false << true << false << "" << false;
    QTest::newRow("community of 9") << "127.0.33.20" << "mossgates" << false << true << false << "" << false;
    QTest::newRow("both wrong") << "x" << "" << true << true << false << "" << false;
    QTest::newRow("a group") << "127.0.33.20" << "mossgate" << false << false << true << " Site North " << false;
    QTest::newRow("a group with '='") << "127.0.33.20" << "mossgate" << false << false << false << "a=b" << true;
    QTest::newRow("a group with a tab") << "127.0.33.20" << "mossgate" << false << false << false << "a\tb" << true;
}

// All three fields are set before any check, so the expectations describe the dialog after the
// last edit.
void TestProbeDialog::dialogFieldRules()
{
    QFETCH(QString, ip);
    QFETCH(QString, community);
    QFETCH(bool, ipRed);
    QFETCH(bool, communityRed);
    QFETCH(bool, probeEnabled);
    QFETCH(QString, group);
    QFETCH(bool, groupRed);
    dialogs::frmAddNewSNMP dialog(m_fx->station());
    auto *ipField = dialog.findChild<QLineEdit *>(QStringLiteral("txtSNMPIpAddress"));
    auto *communityField = dialog.findChild<QLineEdit *>(QStringLiteral("txtSNMPReadOnlyCommunity"));
    auto *groupField = dialog.findChild<QLineEdit *>(QStringLiteral("txtGroup"));
    auto *probe = dialog.findChild<QPushButton *>(QStringLiteral("cmdProbe"));
    ipField->setText(ip);
    communityField->setText(community);
    groupField->setText(group);
    QCOMPARE(widgets::showsInvalid(ipField), ipRed);
    QCOMPARE(widgets::showsInvalid(communityField), communityRed);
    QCOMPARE(widgets::showsInvalid(groupField), groupRed);
    QCOMPARE(probe->isEnabled(), probeEnabled);
    // Typing back to valid texts restores the colours and the button.
    ipField->setText(QStringLiteral("127.0.33.20"));
    communityField->setText(QStringLiteral("mossgate"));
    groupField->clear();
    QVERIFY(!widgets::showsInvalid(ipField));
    QVERIFY(!widgets::showsInvalid(communityField));
    QVERIFY(!widgets::showsInvalid(groupField));
    QVERIFY(probe->isEnabled());
}

// The status is checked right after the click, so the click returns only once the probe has ended.
// The same dialog then runs a second, failing probe.
void TestProbeDialog::dialogProbeGrowsAndReports()
{
    devsim::Device *device = startDevice(QStringLiteral("decoder@127.0.33.21"));
    QVERIFY(device);
    MessageBoxRecorder &boxes = m_fx->boxes();
    dialogs::frmAddNewSNMP dialog(m_fx->station());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Taken after the window is exposed, so this is the laid-out height while the progress group
    // is still hidden.
    const int compactHeight = dialog.height();
    dialog.findChild<QLineEdit *>(QStringLiteral("txtSNMPIpAddress"))->setText(device->address());
    // Outer blanks and a doubled inner blank go in; the stored group is "Site North", so the
    // blanks are trimmed and the inner run is folded to one.
    dialog.findChild<QLineEdit *>(QStringLiteral("txtGroup"))->setText(QStringLiteral(" Site  North "));
    auto *probe = dialog.findChild<QPushButton *>(QStringLiteral("cmdProbe"));
    QTest::mouseClick(probe, Qt::LeftButton);

    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblStatus"))->text(),
             QStringLiteral("Status: Finished with SUCCESS!"));
    // Filed once enrolled, as the group command would.
    QCOMPARE(stored(store::Encode_MAC(device->mac()), "group"), QStringLiteral("Site North"));
    QCOMPARE(dialog.findChild<QProgressBar *>(QStringLiteral("pgBar1"))->value(), 26);
    QVERIFY(dialog.findChild<QGroupBox *>(QStringLiteral("fraProgress"))->isVisible());
    // `QTRY_VERIFY` polls, because the taller layout may only take effect after further events.
    QTRY_VERIFY(dialog.height() > compactHeight);
    QVERIFY(probe->isEnabled());
    QVERIFY(boxes.isEmpty());
    // The decoder device's record is expected to hold role "2"; the encoder in
    // `dialogCloseWaitsForProbe` gives "1".
    QCOMPARE(stored(store::Encode_MAC(device->mac()), store::key::role), QStringLiteral("2"));

    // A failed probe enables Probe again as well.
    dialog.findChild<QLineEdit *>(QStringLiteral("txtSNMPIpAddress"))->setText(deviceAddress(22));
    QTest::mouseClick(probe, Qt::LeftButton);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblStatus"))->text(),
             QStringLiteral("Status: FAIL - No, or invalid response! (no answer from 127.0.33.22)"));
    // Against an address with no device, the bar stops at 1 of its 26 steps, and the status line
    // names the silent address.
    QCOMPARE(dialog.findChild<QProgressBar *>(QStringLiteral("pgBar1"))->value(), 1);
    QVERIFY(probe->isEnabled());
}

// The encoder answers slowly (`delay=5`), so the probe is still running when the timer fires 40 ms
// after the click starts it.
void TestProbeDialog::dialogCloseWaitsForProbe()
{
    devsim::Device *device = startDevice(QStringLiteral("encoder@127.0.33.23,delay=5"));
    QVERIFY(device);
    dialogs::frmAddNewSNMP dialog(m_fx->station());
    dialog.show();
    dialog.findChild<QLineEdit *>(QStringLiteral("txtSNMPIpAddress"))->setText(device->address());
    bool probingWhenClosed = false;
    bool visibleAfterClose = false;
    // The timer can only fire while the click is still inside the probe, because the probe keeps
    // processing events. `visibleAfterClose` being true shows that Close waits for the probe to
    // end.
    QTimer::singleShot(40, &dialog, [&] {
        probingWhenClosed = dialog.isProbing();
        dialog.findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
        visibleAfterClose = dialog.isVisible();
    });
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("cmdProbe")), Qt::LeftButton);

    QVERIFY(probingWhenClosed); // the window handled the click while the probe ran
    QVERIFY(visibleAfterClose);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The probe ran to its end before the window went.
    QCOMPARE(stored(store::Encode_MAC(device->mac()), store::key::role), QStringLiteral("1"));
}

// The window must be active, because focus checks mean nothing in an inactive window. Space on the
// focused button starts the probe just as a click would.
void TestProbeDialog::dialogKeepsFocusOnProbe()
{
    devsim::Device *device = startDevice(QStringLiteral("decoder@127.0.33.24"));
    QVERIFY(device);
    dialogs::frmAddNewSNMP dialog(m_fx->station());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.findChild<QLineEdit *>(QStringLiteral("txtSNMPIpAddress"))->setText(device->address());
    auto *probe = dialog.findChild<QPushButton *>(QStringLiteral("cmdProbe"));
    probe->setFocus();
    QTest::keyClick(probe, Qt::Key_Space);

    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblStatus"))->text(),
             QStringLiteral("Status: Finished with SUCCESS!"));
    // Enter now probes the next device rather than closing the window.
    QVERIFY(probe->hasFocus());
}

// The database file is made read-only for its owner, so enrolling the answering encoder cannot
// write. The failure must appear only in the status line, and must clear after the next good
// probe.
void TestProbeDialog::dialogToldStoreFailureInStatusLine()
{
    devsim::Device *device = startDevice(QStringLiteral("encoder@127.0.33.25"));
    QVERIFY(device);
    // Writes an unrelated record first, so the file exists and has content before its permissions
    // are narrowed.
    QVERIFY(store::WriteToINI(QStringLiteral("2E8BF2AAAAAA"), QStringLiteral("name"), QStringLiteral("X"), m_path).ok);
    QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner));
    MessageBoxRecorder &boxes = m_fx->boxes();
    dialogs::frmAddNewSNMP dialog(m_fx->station());
    dialog.show();
    dialog.findChild<QLineEdit *>(QStringLiteral("txtSNMPIpAddress"))->setText(device->address());
    auto *probe = dialog.findChild<QPushButton *>(QStringLiteral("cmdProbe"));
    QTest::mouseClick(probe, Qt::LeftButton);

    auto *status = dialog.findChild<QLabel *>(QStringLiteral("lblStatus"));
    QCOMPARE(status->text(), QStringLiteral("Status: FAIL - Cannot write the local database."));
    QVERIFY2(status->toolTip().contains(m_path), qPrintable(status->toolTip()));
    QVERIFY(boxes.isEmpty()); // this window tells everything in its status line
    QVERIFY(probe->isEnabled());

    // The next probe that writes clears the stale reason.
    QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QTest::mouseClick(probe, Qt::LeftButton);
    QCOMPARE(status->text(), QStringLiteral("Status: Finished with SUCCESS!"));
    QVERIFY(status->toolTip().isEmpty());
}

// Rows cover a successful decoder, a device that answers every request (no role can be chosen), a
// wrong community (no answer), a held local port and a missing community. The missing-community
// row expects exit code 2 and leaves `lastLine` empty, because `commandLine` stops before reading
// any lines for it.
void TestProbeDialog::commandLine_data()
{
    QTest::addColumn<QString>("deviceText");
    QTest::addColumn<QStringList>("arguments"); // HOST and COMMUNITY
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<bool>("portTaken"); // another program holds the tool's local port 2979
    QTest::newRow("decoder") << "decoder@127.0.33.24" << QStringList{"127.0.33.24", "mossgate"} << 0
                             << "Status: Finished with SUCCESS!" << false;
    QTest::newRow("answers everything") << "any@127.0.33.25" << QStringList{"127.0.33.25", "mossgate"} << 1
                                        << "Status: FAIL - Problem determing role." << false;
    QTest::newRow("wrong community") << "decoder@127.0.33.26" << QStringList{"127.0.33.26", "badcomm!"} << 1
                                     << "Status: FAIL - No, or invalid response! (no answer from 127.0.33.26)"
                                     << false;
    // Nothing was sent: the line must say so rather than blame the device.
    // The holder is named as the kernel knows it: this program's name cut to 15 characters.
    QTest::newRow("local port in use")
        << "decoder@127.0.33.28" << QStringList{"127.0.33.28", "mossgate"} << 1
        << QStringLiteral("Status: FAIL - No, or invalid response! (local port 2979 on %1 is in use by %2 "
                          "(process %3))")
               .arg(QString::fromLatin1(kToolStationAddress))
               .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15))
               .arg(QCoreApplication::applicationPid())
        << true;
    // With only one argument, the tool must exit with 2 without sending anything; no output line
    // is checked.
    QTest::newRow("missing community") << "decoder@127.0.33.27" << QStringList{"127.0.33.27"} << 2 << QString()
                                       << false;
}

// Runs the built `tramelon-snmp` as a child process against the fixture's database and SNMP port,
// then checks its exit code, its first and last output lines and what reached the simulated
// device.
void TestProbeDialog::commandLine()
{
    QFETCH(QString, deviceText);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, lastLine);
    QFETCH(bool, portTaken);
    devsim::Device *device = startDevice(deviceText);
    QVERIFY(device);
    // Bound only for the port-taken row. It lives until this function returns, so it holds port
    // 2979 for the tool's whole run.
    QUdpSocket squatter;
    if (portTaken)
        QVERIFY(squatter.bind(QHostAddress(QString::fromLatin1(kToolStationAddress)), 2979));

    QProcess tool;
    tool.setProgram(QStringLiteral(TRAMELON_BINARY_DIR "/tools/snmp/tramelon-snmp"));
    tool.setArguments(QStringList{"--database", m_path, "--port", QString::number(kSnmpPort), "--local",
                                  QString::fromLatin1(kToolStationAddress), "probe"}
                      + arguments);
    // The simulated device answers from this thread's event loop, so wait without blocking it.
    QEventLoop loop;
    connect(&tool, &QProcess::finished, &loop, &QEventLoop::quit);
    connect(&tool, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // Bounds the wait to 30 s. If the timer ends the loop first, the tool is still running and the
    // `NotRunning` check fails.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    tool.start();
    loop.exec();
    QCOMPARE(tool.state(), QProcess::NotRunning);
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), exitCode);
    // Empty parts are skipped, so the trailing newline adds no empty last line for `lines.last()`
    // to pick up.
    const QStringList lines = QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Exit code 2 is checked only by the absence of any request at the device; the output lines
    // are not looked at.
    if (exitCode == 2) {
        QCOMPARE(device->snmpRequestsReceived(), 0);
        return;
    }
    QCOMPARE(lines.first(), QStringLiteral("Status: Starting..."));
    QCOMPARE(lines.last(), lastLine);
    // A held local port means the tool sent nothing, so the device must not have counted a single
    // request.
    if (portTaken)
        QCOMPARE(device->snmpRequestsReceived(), 0);
    if (exitCode == 0) {
        // A successful run prints 26 lines, the same count as the dialog's progress bar maximum.
        QCOMPARE(lines.size(), 26);
        QCOMPARE(stored(store::Encode_MAC(device->mac()), store::key::role), QStringLiteral("2"));
    }
}

QTEST_MAIN(TestProbeDialog)
#include "tst_probe_dialog.moc"
