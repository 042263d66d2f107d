// The main window receiving traps: a simulated device pointed at the station with the agent
// settings' button restarts on an apply and its coldStart shows in the event pane; a trap port
// that cannot be bound is said once in the status bar and the pane. Addresses 127.0.100.60-69,
// trap port 19170.
#include "inifixture.h"
#include "stationfixture.h"

#include "dialogs/frmsnmpproperties.h"
#include "mainwindow/eventpane.h"
#include "mainwindow/mainwindow.h"
#include "platform/settingsstore.h"
#include "platform/timing.h"
#include "store/elementrecord.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUdpSocket>
#include <QtTest>

namespace {

// The station's address is the one the trap receiver must bind to. The device sits next to it in
// the same 127.0.100.x range, so both stay on loopback.
const char kStation[] = "127.0.100.60";
const char kDevice[] = "127.0.100.61";
// The device's agent answers on this port, and it is also the source port the received trap must
// report ("from device:16320").
constexpr quint16 kSnmpPort = 16320;
constexpr quint16 kDelayPort = 16321;
// The simulator sends its traps to this port and the receiver listens on it. In portInUseSaidOnce
// a test socket takes the same port first, so the receiver cannot bind it.
constexpr quint16 kTrapPort = 19170;

// Copies the event pane's rows in display order. portInUseSaidOnce finds its one new report at row
// 0, so the tests take first() as the newest entry.
QStringList paneLines(mainwindow::MainWindow &w)
{
    QStringList lines;
    for (int i = 0; i < w.eventPane()->list()->count(); ++i)
        lines << w.eventPane()->list()->item(i)->text();
    return lines;
}

} // namespace

class TestMainWindowTraps : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Every test in this class runs with the platform's intervals divided by 10.
        // cleanupTestCase sets the divisor back to 1.
        platform::setIntervalDivisor(10);
        // Points the state directory at m_state, so anything written there goes into a temporary
        // directory that is removed with the test object.
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    }
    void cleanupTestCase() { platform::setIntervalDivisor(1); }

    void restartTrapAfterApplyInThePane()
    {
        StationFixture fx(kStation, kSnmpPort, kDelayPort);
        QVERIFY(fx.isValid());
        fx.simulator().setTrapPort(kTrapPort);
        // With the agent restarting 50 ms after the apply, the coldStart comes well inside the
        // 5000 ms poll below.
        fx.simulator().setRestartDelayMs(50);
        // addDevice yields either a device or an error text. The error text is printed when the
        // device is missing.
        const auto added = fx.simulator().addDevice(QStringLiteral("decoder@%1,name=TX-HILLTOP").arg(kDevice));
        QVERIFY2(added.device, qPrintable(added.error));
        // The INI section for an element is named by its MAC in the form Encode_MAC gives.
        const QString key = store::Encode_MAC(added.device->mac());
        IniFixture ini;
        ini.element(key, "TX-HILLTOP", 2, kDevice)
            .key("snmpip", kDevice)
            .key("snmpnm", "255.0.0.0")
            .key("snmpgw", "127.0.100.254")
            .key("snmpdn", "127.0.100.253")
            .key("snmptr", "0.0.0.0")
            .key("snmpro", "mossgate")
            .key("snmprw", "wrenfold");
        QVERIFY(ini.write(fx.iniPath()));

        // fx.configure has to run before Load_Config so the station is set up by the time elements
        // are read and loaded.
        mainwindow::MainWindow w{store::ElementDatabase(fx.iniPath())};
        fx.configure(w.station());
        w.Load_Config();
        // Passing a port here takes the place of --trap-port on the command line.
        w.startTraps(kTrapPort);
        QVERIFY2(w.trapReceiver().isListening(), qPrintable(w.trapReceiver().failure()));
        // The receiver binds to the station's own address, not to every interface.
        QCOMPARE(w.trapReceiver().address(), QString::fromLatin1(kStation));
        // Loading node 0 makes TX-HILLTOP the current element, which is the one the properties
        // dialog edits.
        w.Load_Element(w.tree()->node(0));

        // The operator points the device at this station and changes its DNS, which restarts the agent.
        dialogs::frmSNMPProperties dialog(w.station());
        QTest::mouseClick(dialog.findChild<QPushButton *>("cmdTrapIPStation"), Qt::LeftButton);
        QCOMPARE(dialog.findChild<QLineEdit *>("txtSNMPTrapIP")->text(), QString::fromLatin1(kStation));
        dialog.findChild<QLineEdit *>("txtSNMPAgentDNS")->setText(QStringLiteral("127.0.100.252"));
        QTest::mouseClick(dialog.findChild<QPushButton *>("cmdModify"), Qt::LeftButton);
        // The device's value 39 now holds the station address, so the modify reached the simulated
        // agent before the restart.
        QCOMPARE(added.device->valueText(39), QString::fromLatin1(kStation));
        QVERIFY2(fx.boxes().texts().join('|').contains("Success!"), qPrintable(fx.boxes().texts().join('|')));

        // The coldStart arrives asynchronously after the restart, so the pane is polled until its
        // top line shows it.
        QTRY_VERIFY_WITH_TIMEOUT(!paneLines(w).isEmpty() && paneLines(w).first().contains("trap: coldStart"), 5000);
        const QString line = paneLines(w).first();
        QVERIFY2(line.contains(QStringLiteral("TX-HILLTOP [%1] trap: coldStart (v1 trap from %2:%3")
                                   .arg(added.device->mac(), kDevice)
                                   .arg(kSnmpPort)),
                 qPrintable(line));
        QVERIFY(line.contains("parameter 35 (device name)"));
        // The whole line, however wide, and the trap's every field.
        const QString tip = w.eventPane()->list()->item(0)->toolTip();
        QVERIFY2(tip.startsWith(line + "\n\n"), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("\nFrom: %1:%2 (v1 trap, community ").arg(kDevice).arg(kSnmpPort)), qPrintable(tip));
        // Exactly one trap is counted against the device's MAC: the coldStart is not counted
        // twice.
        QCOMPARE(w.trapReceiver().trapsFor(added.device->mac()), quint64(1));
        QCOMPARE(w.eventLog().recent().back().kind, QStringLiteral("trap"));
    }

    void portInUseSaidOnce_data()
    {
        QTest::addColumn<bool>("fromSetting"); // the port from the setting, not the command line
        QTest::newRow("--trap-port") << false;
        QTest::newRow("Trap Port setting") << true;
    }

    void portInUseSaidOnce()
    {
        QFETCH(bool, fromSetting);
        StationFixture fx(kStation, kSnmpPort, kDelayPort);
        QVERIFY(fx.isValid());
        // The occupier takes the address and port with DontShareAddress, so the receiver's own
        // bind must fail with "address already in use".
        QUdpSocket occupier;
        QVERIFY(occupier.bind(QHostAddress(QString::fromLatin1(kStation)), kTrapPort, QAbstractSocket::DontShareAddress));
        // In the command-line row the setting holds 162. The failure still names 19170, so the
        // explicit port wins over the setting.
        QVERIFY(platform::saveSetting(QString::fromLatin1(platform::kSettingTrapPort),
                                      fromSetting ? QString::number(kTrapPort) : QStringLiteral("162")));

        mainwindow::MainWindow w{store::ElementDatabase(fx.iniPath())};
        fx.configure(w.station());
        w.Load_Config();
        const int before = paneLines(w).size();
        // std::nullopt tells startTraps to take the port from the saved setting.
        w.startTraps(fromSetting ? std::nullopt : std::optional<quint16>(kTrapPort));
        const QString expected = QStringLiteral("Traps: cannot listen on %1: address already in use").arg(kTrapPort);
        QCOMPARE(w.findChild<QLabel *>("lblStatusAction")->text(), expected);
        // Waiting lets any repeated report arrive. A count of before + 1 then shows the failure
        // was written to the pane only once.
        QTest::qWait(200);
        const QStringList lines = paneLines(w);
        QCOMPARE(lines.size(), before + 1);
        QVERIFY2(lines.first().endsWith(expected), qPrintable(lines.first()));
        QVERIFY(!w.trapReceiver().isListening());
    }

    void trapPortOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // A port of 0 stands for both "no port" and "rejected", because value_or(0) maps an absent
        // port to 0.
        QTest::addColumn<int>("port"); // 0: none given
        QTest::addColumn<bool>("error");
        // A lone argument that is not the option leaves trapPort empty and gives no error.
        QTest::newRow("absent") << QStringList{"GPS"} << 0 << false;
        QTest::newRow("separate value") << QStringList{"--trap-port", "19170"} << 19170 << false;
        QTest::newRow("joined value") << QStringList{"--trap-port=162"} << 162 << false;
        // Port 0 is refused even though it parses as a number.
        QTest::newRow("zero") << QStringList{"--trap-port", "0"} << 0 << true;
        QTest::newRow("not a number") << QStringList{"--trap-port=trap"} << 0 << true;
        // The option at the end with nothing after it is an error rather than a port of 0.
        QTest::newRow("missing value") << QStringList{"--trap-port"} << 0 << true;
    }

    void trapPortOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, port);
        QFETCH(bool, error);
        const station::StartupOptions options = station::parseCommandLine(arguments);
        // Any non-empty error text counts as a parse failure.
        QCOMPARE(!options.error.isEmpty(), error);
        QCOMPARE(options.trapPort.value_or(0), quint16(port));
        QVERIFY(station::usageText().contains("--trap-port P"));
    }

private:
    // The temporary directory lives as long as the test object, so XDG_STATE_HOME stays valid for
    // every test.
    QTemporaryDir m_state;
};

QTEST_MAIN(TestMainWindowTraps)
#include "tst_mainwindow_traps.moc"
