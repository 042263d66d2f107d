// The operator's marks in the station's window, against simulated devices on loopback: the
// element's Acknowledge... and Maintenance... write the file beside the database, the real
// `tramelon-snmp status` reads the same file, a `tramelon-snmp ack` from a shell shows up in the
// tree, an acknowledgement ends by itself once its element is OK, each change is an event line,
// and a damaged file is told once and left as it is.
#include "inifixture.h"
#include "modalcloser.h"
#include "serveprocess.h"
#include "stationfixture.h"

#include "mainwindow/eventpane.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/problemsdock.h"
#include "mainwindow/problemsmodel.h"
#include "platform/settingsstore.h"
#include "platform/timing.h"
#include "store/elementrecord.h"
#include "store/operatorstate.h"

#include <QAction>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

namespace {

const char kStation[] = "127.0.124.1";
constexpr quint16 kSnmpPort = 16421;
constexpr quint16 kDelayPort = 16422;
const QString kHill = QStringLiteral("2E:8B:F2:00:7C:0A");   // 127.0.124.10, answers: OK
const QString kValley = QStringLiteral("2E:8B:F2:00:7C:0B"); // 127.0.124.11, audio stopped
const QString kIsland = QStringLiteral("2E:8B:F2:00:7C:0C"); // 127.0.124.12, nothing there: DOWN

void writeFleet(StationFixture &fx)
{
    for (const char *spec : {"decoder@127.0.124.10,name=HILL", "decoder@127.0.124.11,name=VALLEY,audiostop=1"}) {
        const auto added = fx.simulator().addDevice(QString::fromLatin1(spec));
        if (!added.device)
            qFatal("simulator: %s", qPrintable(added.error));
    }
    IniFixture ini;
    ini.element(store::Encode_MAC(kHill), "HILL", 2, "127.0.124.10");
    ini.element(store::Encode_MAC(kValley), "VALLEY", 2, "127.0.124.11");
    ini.element(store::Encode_MAC(kIsland), "ISLAND", 2, "127.0.124.12");
    if (!ini.write(fx.iniPath()))
        qFatal("cannot write nms.ini");
}

bool waitRounds(mainwindow::MainWindow &w, int rounds, int timeoutMs = 15000)
{
    QSignalSpy spy(&w.fleetMonitor(), &fleet::FleetMonitor::roundFinished);
    return QTest::qWaitFor([&] { return spy.size() >= rounds; }, timeoutMs);
}

QModelIndex nodeOf(mainwindow::MainWindow &w, const QString &mac, int column)
{
    return w.tree()->nodeOf(mac).siblingAtColumn(column);
}

QString stateText(mainwindow::MainWindow &w, const QString &mac)
{
    return nodeOf(w, mac, 1).data().toString();
}

QStringList eventLines(mainwindow::MainWindow &w)
{
    QStringList lines;
    QListWidget *list = w.eventPane()->list();
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// The problems dock's "seen to" text of an element (acknowledgement or maintenance); "absent" when not listed.
QString dockSeenTo(mainwindow::MainWindow &w, const QString &mac)
{
    const mainwindow::ProblemsModel &model = *w.problemsDock()->model();
    const int row = model.rowOf(mac);
    return row < 0 ? QStringLiteral("absent") : model.index(row, mainwindow::ProblemsModel::AcknowledgedColumn).data().toString();
}

QString lastAction(mainwindow::MainWindow &w)
{
    return w.findChild<QLabel *>("lblStatusAction")->text();
}

void load(mainwindow::MainWindow &w, const QString &mac)
{
    w.tree()->setCurrentIndex(w.tree()->nodeOf(mac));
    w.Load_Element(w.tree()->nodeOf(mac));
}

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The real command-line tool, while this process's event loop serves the devices and the window.
Run runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(ServeProcess::toolPath(), arguments);
    if (!tool.waitForStarted() || !QTest::qWaitFor([&tool] { return tool.state() == QProcess::NotRunning; }, 30000)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError())};
}

} // namespace

class TestMainWindowOperator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        platform::setIntervalDivisor(2);
        QVERIFY(platform::saveSetting(QString::fromLatin1(platform::kSettingMonitorInterval), QStringLiteral("2")));
        QVERIFY(QFile::exists(ServeProcess::toolPath()));
    }
    void cleanupTestCase() { platform::setIntervalDivisor(1); }

    void marksFromTheWindowAndTheShell()
    {
        StationFixture fx(kStation, kSnmpPort, kDelayPort);
        QVERIFY(fx.isValid());
        writeFleet(fx);
        const QString marksPath = store::operatorStatePath(fx.iniPath());
        mainwindow::MainWindow w{store::ElementDatabase(fx.iniPath())};
        fx.configure(w.station());
        w.show();
        w.Load_Config();
        w.startMonitoring();
        QVERIFY(waitRounds(w, 2));
        QCOMPARE(stateText(w, kValley), QString("AUDIO LOST"));
        const QColor plainTone = nodeOf(w, kValley, 1).data(Qt::BackgroundRole).value<QColor>();

        // Acknowledge... on the loaded element, with a note that tries to forge lines.
        const QString note = QStringLiteral("crew on the way\nVALLEY OK\t\x1b[2J");
        load(w, kValley);
        whenModalOpens([&note](QWidget *modal) {
            modal->findChild<QPlainTextEdit *>("txtNote")->setPlainText(note);
            static_cast<QDialog *>(modal)->accept();
        });
        w.findChild<QAction *>("actAcknowledge")->trigger();
        QVERIFY2(lastAction(w).contains("VALLEY [2E:8B:F2:00:7C:0B] acknowledged"), qPrintable(lastAction(w)));
        store::OperatorStateRead read = store::readOperatorState(marksPath);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QVERIFY(read.state.acknowledgement(kValley));
        QCOMPARE(read.state.acknowledgement(kValley)->note, note);
        QCOMPARE(QFile::permissions(marksPath) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // Muted in the tree, who and the note (on one line) in the tooltip, a line in the event pane.
        QCOMPARE(stateText(w, kValley), QString("AUDIO LOST \u00b7 ACK"));
        QVERIFY(nodeOf(w, kValley, 1).data(Qt::BackgroundRole).value<QColor>() != plainTone);
        QVERIFY(nodeOf(w, kValley, 1).data(mainwindow::ElementModel::AcknowledgedRole).toBool());
        const QString tip = nodeOf(w, kValley, 1).data(Qt::ToolTipRole).toString();
        QVERIFY2(tip.contains("Acknowledged by ") && tip.contains("crew on the way\\nVALLEY OK\\t\\x1b[2J"), qPrintable(tip));
        QVERIFY(!tip.contains(QChar(0x1b)));
        QVERIFY2(eventLines(w).first().contains("acknowledged by ") && eventLines(w).first().contains("crew on the way\\n"),
                 qPrintable(eventLines(w).first()));
        // The problems dock says so too, at once, the note on one line.
        QVERIFY2(dockSeenTo(w, kValley).startsWith("Acknowledged by ") && dockSeenTo(w, kValley).contains("crew on the way\\n"),
                 qPrintable(dockSeenTo(w, kValley)));
        QCOMPARE(dockSeenTo(w, kIsland), QString());

        // The real status reads the very file the window wrote.
        const QStringList status{"status", "--database", fx.iniPath(), "--local", kStation, "--port",
                                 QString::number(kSnmpPort), "--interval", "1", "--format", "json"};
        Run run = runTool(status);
        QVERIFY2(run.exitCode == 2, qPrintable(run.out + run.err));
        QJsonObject valley;
        for (const QJsonValue &row : QJsonDocument::fromJson(run.out.toUtf8()).array()) {
            if (row.toObject().value("mac").toString() == kValley)
                valley = row.toObject();
        }
        QCOMPARE(valley.value("acknowledged").toObject().value("note").toString(), note);

        // A shell acknowledges another element: the station shows it within a check of the file.
        run = runTool({"ack", "--database", fx.iniPath(), kIsland, "from the shell"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QTRY_COMPARE_WITH_TIMEOUT(stateText(w, kIsland), QString("DOWN \u00b7 ACK"), 5000);
        QVERIFY(eventLines(w).first().contains("ISLAND") && eventLines(w).first().contains("from the shell"));
        QVERIFY2(dockSeenTo(w, kIsland).endsWith(": from the shell"), qPrintable(dockSeenTo(w, kIsland)));

        // Maintenance... for two hours on the OK element: MAINTENANCE beside the live state.
        load(w, kHill);
        whenModalOpens([](QWidget *modal) {
            modal->findChild<QRadioButton *>("optFor")->setChecked(true);
            modal->findChild<QSpinBox *>("spnFor")->setValue(2);
            modal->findChild<QPlainTextEdit *>("txtNote")->setPlainText("mast work");
            static_cast<QDialog *>(modal)->accept();
        });
        w.findChild<QAction *>("actMaintenance")->trigger();
        QVERIFY2(stateText(w, kHill).startsWith("OK \u00b7 MAINTENANCE until "), qPrintable(stateText(w, kHill)));
        QVERIFY(eventLines(w).first().contains("maintenance started until "));
        QVERIFY(nodeOf(w, kHill, 0).data(Qt::ToolTipRole).toString().contains("In maintenance until"));
        run = runTool(QStringList(status).replaceInStrings("json", "text"));
        QVERIFY2(run.out.contains("MAINTENANCE until"), qPrintable(run.out));
        // End maintenance: the live state alone again.
        w.findChild<QAction *>("actEndMaintenance")->trigger();
        QCOMPARE(stateText(w, kHill), QString("OK"));
        QVERIFY2(eventLines(w).first().contains("maintenance ended by the operator"), qPrintable(eventLines(w).first()));

        // Clear acknowledgement on the loaded element.
        load(w, kIsland);
        w.findChild<QAction *>("actClearAcknowledgement")->trigger();
        QCOMPARE(stateText(w, kIsland), QString("DOWN"));
        QVERIFY(eventLines(w).first().contains("acknowledgement cleared by the operator"));
        QCOMPARE(dockSeenTo(w, kIsland), QString());

        // An acknowledgement of an element that is OK ends by itself after the next round.
        QVERIFY(store::editOperatorState(marksPath, [](store::OperatorState &state) {
            state.acknowledge({kHill, "ana", QDateTime::currentDateTimeUtc(), "stale"});
            return true;
        }));
        QTRY_VERIFY_WITH_TIMEOUT(!store::readOperatorState(marksPath).state.acknowledgement(kHill), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(eventLines(w).join('\n').contains("acknowledgement ended by itself"), 5000);
        QVERIFY(store::readOperatorState(marksPath).state.acknowledgement(kValley)); // still a problem
        w.close();
    }

    // A file the station cannot read: the status line and the event log name it and the reason,
    // once; the marks last read stay; the window's commands refuse to replace it.
    void damagedFileIsToldAndKept()
    {
        StationFixture fx(kStation, kSnmpPort, kDelayPort);
        QVERIFY(fx.isValid());
        writeFleet(fx);
        const QString marksPath = store::operatorStatePath(fx.iniPath());
        mainwindow::MainWindow w{store::ElementDatabase(fx.iniPath())};
        fx.configure(w.station());
        w.Load_Config();
        w.startMonitoring();
        QVERIFY(waitRounds(w, 1));
        const QByteArray damaged("{\"format\": \"tramelon-operator-state\", \"version\": 1, \"acknowledgements\": [{\"mac\"");
        QVERIFY(writeTextFile(marksPath, QString::fromLatin1(damaged)));
        QTRY_VERIFY_WITH_TIMEOUT(lastAction(w).contains(marksPath), 5000);
        QVERIFY2(lastAction(w).contains("damaged"), qPrintable(lastAction(w)));
        QTest::qWait(2500); // more checks of the file: still told once
        QCOMPARE(eventLines(w).filter(marksPath).size(), 1);

        QVERIFY(waitRounds(w, 1));
        load(w, kValley);
        whenModalOpens([](QWidget *modal) { static_cast<QDialog *>(modal)->accept(); });
        w.findChild<QAction *>("actAcknowledge")->trigger();
        QVERIFY2(lastAction(w).contains("left as it is"), qPrintable(lastAction(w)));
        QCOMPARE(readTextFile(marksPath).toLatin1(), damaged);
    }
};

QTEST_MAIN(TestMainWindowOperator)
#include "tst_mainwindow_operator.moc"
