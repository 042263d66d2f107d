/*
 * Checks that one element record, written byte for byte into a temporary database, is read the
 * same way by the properties panel loader, the fleet monitor, the statistics plan, the trap sender
 * index and the tool's `status` command. One simulator serves the whole test case with a single
 * SFN decoder whose PTP syncs have stopped. Each data row spells the section differently: leading
 * zeros, fractional or quoted SFN values, lower-case keys, or missing and damaged fields. Every
 * reader's view is compared with the row's expected role caption, SFN option and problem text, and
 * `status` also reports its state and exit code while this process serves the device.
 */
#include "fleet/fleethealth.h"
#include "fleet/fleetmonitor.h"
#include "fleet/trapevent.h"
#include "measurement/statisticsplan.h"
#include "platform/dottedquad.h"
#include "provisioning/elementrecordview.h"
#include "snmp/catalogue.h"
#include "store/elementdatabase.h"

#include "simulator.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// The same record fed to every reader of the station: the properties panel's loading, the fleet
// monitor, the trap sender index, the statistics plan and `tramelon-snmp status` against a
// simulated device. They must agree on the device, its role and its SFN option.
namespace {

// Built from the build directory; `initTestCase` fails the test case at once if the binary is
// absent.
const QString kTool = QStringLiteral(TRAMELON_BINARY_DIR "/tools/snmp/tramelon-snmp");
const QString kStation = QStringLiteral("127.0.88.1");
const QString kDevice = QStringLiteral("127.0.88.21");
constexpr quint16 kSnmpPort = 16881;
constexpr quint16 kDelayPort = 16882;
const char kSection[] = "2E8BF2005815"; // the simulator's MAC for 127.0.88.21

// status as a scheduler runs it, while this process's event loop serves the simulated device.
QJsonObject statusRow(const QString &database, int *exitCode)
{
    // Starts the tool with JSON output and waits with `qWait` rather than a blocking wait, so the
    // simulated device can answer. After 30 s the tool is killed and an empty object is returned.
    // `exitCode` is written only when the tool ends in time.
    QProcess tool;
    tool.start(kTool, {QStringLiteral("status"), QStringLiteral("--database"), database, QStringLiteral("--local"),
                       kStation, QStringLiteral("--port"), QString::number(kSnmpPort), QStringLiteral("--format"),
                       QStringLiteral("json")});
    if (!tool.waitForStarted())
        return {};
    QDeadlineTimer deadline(30000);
    while (tool.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    *exitCode = tool.exitCode();
    const QJsonArray rows = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    // Anything other than exactly one row yields an empty object, which `readersAgree` rejects.
    return rows.size() == 1 ? rows.first().toObject() : QJsonObject();
}

} // namespace

class TestRecordAgreement : public QObject
{
    Q_OBJECT
private slots:
    // The simulator's ports match the ones given to the tool. Its MAC is checked so that
    // `kSection` names this device's section.
    void initTestCase()
    {
        QVERIFY(QFile::exists(kTool));
        m_simulator = std::make_unique<devsim::Simulator>();
        m_simulator->setSnmpPort(kSnmpPort);
        m_simulator->setDelayPort(kDelayPort);
        // An SFN DECODER whose PTP syncs stopped: SYNC to a reader that sees its role and option.
        const auto added = m_simulator->addDevice(QStringLiteral("decoder@127.0.88.21,name=TX-HILLTOP,sfn=1,syncstop=1"));
        QVERIFY2(added.device, qPrintable(added.error));
        QCOMPARE(added.device->mac(), QStringLiteral("2E:8B:F2:00:58:15"));
    }
    void cleanupTestCase() { m_simulator.reset(); }

    // The leading zero, "1.0", "1e0" and a quoted " 1" must all read as an SFN DECODER in SYNC,
    // with exit code 1. "SFN=0" gives OK with exit 0. A missing ROLE, or a ROLE of "2.0", gives
    // UNKNOWN and INCOMPLETE with the listed reason.
    void readersAgree_data()
    {
        QTest::addColumn<QByteArray>("record"); // the lines of the section after its header
        QTest::addColumn<QString>("role");      // caption every reader shows
        QTest::addColumn<bool>("sfn");
        QTest::addColumn<QString>("state");  // what status says
        QTest::addColumn<QString>("reason"); // status's reason, checked for INCOMPLETE
        QTest::addColumn<int>("exitCode");

        const QByteArray agent = "SNMPRO=mossgate\nSNMPRW=wrenfold\n";
        QTest::newRow("as enrolled") << "NAME=TX-HILLTOP\nROLE=2\nSFN=1\nSNMPIP=127.0.88.21\n" + agent << "DECODER"
                                     << true << "SYNC" << "" << 1;
        QTest::newRow("address with a leading zero")
            << "NAME=TX-HILLTOP\nROLE=2\nSFN=1\nSNMPIP=127.0.88.021\n" + agent << "DECODER" << true << "SYNC" << "" << 1;
        QTest::newRow("sfn 1.0") << "NAME=TX-HILLTOP\nROLE=2\nSFN=1.0\nSNMPIP=127.0.88.21\n" + agent << "DECODER" << true
                                 << "SYNC" << "" << 1;
        QTest::newRow("sfn 1e0") << "NAME=TX-HILLTOP\nROLE=2\nSFN=1e0\nSNMPIP=127.0.88.21\n" + agent << "DECODER" << true
                                 << "SYNC" << "" << 1;
        QTest::newRow("sfn quoted with a blank")
            << "NAME=TX-HILLTOP\nROLE=2\nSFN=\" 1\"\nSNMPIP=127.0.88.21\n" + agent << "DECODER" << true << "SYNC" << ""
            << 1;
        // This row has no SNMPRW line and still reads as complete.
        QTest::newRow("blanks and lower-case keys")
            << QByteArray("  name = TX-HILLTOP \n\trole = 2\nsfn =  1 \nsnmpip =  127.0.88.21 \nsnmpro = mossgate\n")
            << "DECODER"
            << true << "SYNC" << "" << 1;
        QTest::newRow("sfn off: no PTP counters, healthy")
            << "NAME=TX-HILLTOP\nROLE=2\nSFN=0\nSNMPIP=127.0.88.21\n" + agent << "DECODER" << false << "OK" << "" << 0;
        QTest::newRow("enrolment cut before the role")
            << "NAME=TX-HILLTOP\nSFN=1\nSNMPIP=127.0.88.21\n" + agent << "UNKNOWN" << true << "INCOMPLETE"
            << "missing ROLE" << 1;
        QTest::newRow("cut before role and read community")
            << QByteArray("NAME=TX-HILLTOP\nSFN=1\nSNMPIP=127.0.88.21\n") << "UNKNOWN" << true << "INCOMPLETE"
            << "missing ROLE, SNMPRO" << 1;
        QTest::newRow("role written as a fraction")
            << "NAME=TX-HILLTOP\nROLE=2.0\nSFN=1\nSNMPIP=127.0.88.21\n" + agent << "UNKNOWN" << true << "INCOMPLETE"
            << "damaged ROLE \"2.0\"" << 1;
    }
    void readersAgree()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, role);
        QFETCH(bool, sfn);
        QFETCH(QString, state);
        QFETCH(QString, reason);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nms.ini"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Written by hand, so the exact bytes of each row are what every reader parses.
            file.write(QByteArray("[") + kSection + "]\n" + record);
        }
        const QString section = QString::fromLatin1(kSection);

        // Panel loading.
        const provisioning::ElementRecordView panel =
            provisioning::readElementRecord(section, store::ElementDatabase(path), 22, 0);
        QCOMPARE(panel.roleCaption(), role);
        QCOMPARE(panel.sfn, sfn ? 1 : 0);
        // Any damaged entry the panel lists must concern another key, so each SFN spelling counts
        // as valid.
        for (const provisioning::DamagedValue &d : panel.damaged)
            QVERIFY2(qstrcmp(d.key, "sfn") != 0, qPrintable(d.stored));

        // The fleet monitor's own view of the list.
        fleet::FleetMonitor monitor;
        monitor.setDatabasePath(path);
        monitor.reloadElements();
        QCOMPARE(monitor.elements().size(), 1);
        const fleet::ElementHealth &watched = monitor.elements().first();
        QCOMPARE(watched.target.mac, QStringLiteral("2E:8B:F2:00:58:15"));
        QCOMPARE(store::roleCaption(watched.target.role), role);
        QCOMPARE(watched.target.sfn, sfn);
        QVERIFY(watched.target.ipv4);
        QCOMPARE(platform::dottedQuadText(*watched.target.ipv4), kDevice);
        // The monitor's problem text must equal the reason `status` gives: empty for a complete
        // record, or for example "missing ROLE, SNMPRO".
        QCOMPARE(watched.problems, reason);

        // The statistics window reads every counter the monitor polls, by the same plan.
        const auto plan = measurement::statisticsPlan(panel.role, panel.sfn == 1);
        QSet<int> read;
        for (const auto &row : plan)
            read.insert(row.byteOID);
        for (const int parameter : fleet::pollParameters(watched.target))
            QVERIFY2(parameter == snmp::catalogue::MacAddress || read.contains(parameter), qPrintable(QString::number(parameter)));
        QCOMPARE(read.contains(snmp::catalogue::PtpSyncGood), sfn);

        // A trap from the device's address is the element's.
        fleet::TrapSenderIndex senders(path);
        const auto sender = senders.find(kDevice);
        QVERIFY(sender);
        QCOMPARE(sender->mac, watched.target.mac);
        QCOMPARE(sender->name, QStringLiteral("TX-HILLTOP"));

        // status, polling the simulated device.
        int code = -1;
        const QJsonObject row = statusRow(path, &code);
        QVERIFY(!row.isEmpty());
        QCOMPARE(row.value("state").toString(), state);
        QCOMPARE(row.value("address").toString(), kDevice);
        // The reason is compared only for rows that expect one.
        if (!reason.isEmpty())
            QCOMPARE(row.value("reason").toString(), reason);
        QCOMPARE(code, exitCode);
    }

private:
    std::unique_ptr<devsim::Simulator> m_simulator;
};

QTEST_MAIN(TestRecordAgreement)
#include "tst_recordagreement.moc"
