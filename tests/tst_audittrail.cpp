/*
 * Checks that each SNMP set the station pushes leaves one entry in the audit log and a matching
 * "change" line in the fleet event log. The audit log is read back with readAuditLog from the path
 * AuditLog::pathFor derives from the database path. A data-driven case covers a device that takes
 * the value, refuses it, or stays silent. Other cases make the log path unusable, as a directory
 * or a dangling link, and expect no request to reach the device and the record to stay as it was.
 * Agent-settings changes must be audited with no community strings in the file, and AuditView must
 * filter by element, list newest first and count a truncated line as skipped.
 */
#include "pushtestbase.h"

#include "device.h"
#include "fleet/eventlog.h"
#include "mainwindow/auditview.h"
#include "provisioning/agentsettings.h"
#include "provisioning/auditlog.h"
#include "station/fleetservices.h"
#include "station/station.h"
#include "store/elementrecord.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTableWidget>
#include <QFile>
#include <QTest>

using provisioning::AuditEntry;
using provisioning::AuditLog;
using provisioning::PushOutcome;

namespace {

// Provisioning tests keep to 127.0.30-39.x; this one to 127.0.37.x.
constexpr char kStationAddress[] = "127.0.37.1";
constexpr char kDeviceAddress[] = "127.0.37.10";
// The simulated device's SNMP and delay ports, passed to PushTestBase with the two addresses so
// this test's devices stay apart from the other provisioning tests.
constexpr quint16 kSnmpPort = 16370;
constexpr quint16 kDelayPort = 16371;

} // namespace

// Every set the station sends is a line in the audit log beside the database and a line in the
// event pane; a log that cannot be written keeps the change from going out at all.
class TestAuditTrail : public PushTestBase
{
    Q_OBJECT
public:
    TestAuditTrail() : PushTestBase(kStationAddress, kDeviceAddress, kSnmpPort, kDelayPort) {}

private slots:
    void init() { setUpPushTest(); }
    void cleanup() { tearDownPushTest(); }
    void pushIsAudited_data();
    void pushIsAudited();
    void unwritableLogStopsThePush();
    void agentSettingsAreAuditedWithoutCommunities();
    void unwritableLogStopsTheAgentSettings();
    void viewShowsOneElementNewestFirst();

private:
    // Reads the whole log that sits beside the database at m_path; skipped counts the lines that
    // could not be read as whole entries.
    provisioning::AuditReading reading() const
    {
        return provisioning::readAuditLog(AuditLog::pathFor(m_path));
    }
};

// fault is appended to the device spec; storedAfter is what the record holds after the push;
// detail must be a substring of the entry's detail. An empty detail passes for any text, because
// QString::contains of an empty string is true. Only "taken" moves the record to 7; a refused or
// unanswered set leaves it at 5.
void TestAuditTrail::pushIsAudited_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<QString>("detail");
    QTest::newRow("taken") << "" << "done" << "7" << "";
    QTest::newRow("refused") << "error=2:3" << "refused by the device" << "5" << "badValue";
    QTest::newRow("silent") << "silent=2" << "no answer" << "5" << "no answer from 127.0.37.10";
}

void TestAuditTrail::pushIsAudited()
{
    QFETCH(QString, fault);
    QFETCH(QString, outcome);
    QFETCH(QString, storedAfter);
    QFETCH(QString, detail);
    // The spec becomes "buf=5" for the taken row and, for example, "buf=5,error=2:3" for the
    // refused row.
    QVERIFY(startDevice(QStringLiteral("decoder"), QStringLiteral("buf=5") + (fault.isEmpty() ? QString() : QLatin1Char(',') + fault)));
    m_panel = decoderPanel();
    writeRecord(m_panel);
    // The record was written from the same panel, so the buffer is the only difference and exactly
    // one set is expected.
    m_panel.buffer = 7;
    const PushOutcome push = pushInWindow();
    // sent counts the set that went out, so it is 1 even when the device refused it or never
    // answered.
    QCOMPARE(push.sent, 1);
    QCOMPARE(stored(store::key::buf), storedAfter);

    const provisioning::AuditReading log = reading();
    QCOMPARE(log.skipped, 0);
    QCOMPARE(log.entries.size(), 1);
    const AuditEntry &e = log.entries.first();
    QCOMPARE(e.mac, QStringLiteral("2E:8B:F2:00:20:0A"));
    QCOMPARE(e.name, QStringLiteral("STUDIO A"));
    QCOMPARE(e.address, QString::fromLatin1(kDeviceAddress));
    // Parameter 2 is the buffer size, as the meaning checked below shows.
    QCOMPARE(e.parameter, std::optional<int>(2));
    QCOMPARE(e.meaning, QStringLiteral("buffer size"));
    QCOMPARE(e.oldValue, QStringLiteral("5"));
    QCOMPARE(e.newValue, QStringLiteral("7"));
    QCOMPARE(provisioning::auditOutcomeText(e.outcome), outcome);
    QVERIFY2(e.detail.contains(detail), qPrintable(e.detail));
    QCOMPARE(e.program, QCoreApplication::applicationName());
    QVERIFY(!e.user.isEmpty());
    // The time must be within a minute of now and in UTC, not local time.
    QVERIFY(qAbs(e.time.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    QCOMPARE(e.time.timeSpec(), Qt::UTC);

    // The event pane tells the same change.
    const auto &events = m_fx->station().fleet().eventLog().recent();
    QVERIFY(!events.empty());
    QCOMPARE(events.back().kind, QStringLiteral("change"));
    QCOMPARE(events.back().mac, e.mac);
    // The event text repeats the old value, the new value and the same outcome text that the audit
    // entry uses, for example "buffer size 5 -> 7: done".
    QVERIFY2(events.back().text.startsWith(QStringLiteral("buffer size 5 -> 7: ") + outcome), qPrintable(events.back().text));
}

void TestAuditTrail::unwritableLogStopsThePush()
{
    devsim::Device *device = startDevice(QStringLiteral("decoder"), QStringLiteral("buf=5"));
    QVERIFY(device);
    m_panel = decoderPanel();
    writeRecord(m_panel);
    m_panel.buffer = 7;
    const QString path = AuditLog::pathFor(m_path);
    // A directory at the log path makes the open fail with "Is a directory", which the message box
    // must show.
    QVERIFY(QDir().mkdir(path));
    const PushOutcome push = pushInWindow();
    QCOMPARE(push.sent, 0);
    // No request reached the device, so the log is opened before any set is sent, and a failure
    // there stops the whole push.
    QCOMPARE(device->snmpRequestsReceived(), 0);
    QCOMPARE(device->valueText(2), QStringLiteral("5"));
    QCOMPARE(stored(store::key::buf), QStringLiteral("5"));
    const QString box = m_fx->boxes().last().text;
    QVERIFY2(box.contains(path) && box.contains(QStringLiteral("Is a directory")), qPrintable(box));
    QCOMPARE(m_fx->boxes().last().icon, platform::MessageIcon::Critical);
}

void TestAuditTrail::agentSettingsAreAuditedWithoutCommunities()
{
    QVERIFY(startDevice(QStringLiteral("decoder"), QStringLiteral("snmptr=127.0.37.2")));
    m_panel = decoderPanel();
    writeRecord(m_panel);
    // The record carries both communities and the current trap address, so the dialog fields read
    // from it hold known values.
    QVERIFY(m_fx->writeRecord({{store::key::name, QStringLiteral("STUDIO A")}, {store::key::role, QStringLiteral("2")},
                               {store::key::snmpip, QString::fromLatin1(kDeviceAddress)},
                               {store::key::snmprw, QStringLiteral("wrenfold")}, {store::key::snmpro, QStringLiteral("mossgate")},
                               {store::key::snmptr, QStringLiteral("127.0.37.2")}}));
    station::Station &station = m_fx->station();
    provisioning::AgentSettingsModify modify(station.engine(), station.database());
    modify.setAuditLog(AuditLog::forStation(station));
    provisioning::AgentFields fields = provisioning::readStoredAgentFields(m_fx->section(), station.database());
    fields.trapIp = QStringLiteral("127.0.37.3");
    fields.roCommunity = QStringLiteral("cobalt77");
    const provisioning::AgentModifyOutcome outcome = modify.modify(m_fx->section(), fields);
    QVERIFY(outcome.refusal.isEmpty());
    // Two changed fields give two items: the trap address and the read-only community.
    QCOMPARE(outcome.items.size(), 2);

    const provisioning::AuditReading log = reading();
    QCOMPARE(log.entries.size(), 2);
    QCOMPARE(log.entries[0].meaning, QStringLiteral("trap destination address"));
    QCOMPARE(log.entries[0].oldValue, QStringLiteral("127.0.37.2"));
    QCOMPARE(log.entries[0].newValue, QStringLiteral("127.0.37.3"));
    QCOMPARE(log.entries[0].outcome, provisioning::AuditOutcome::Done);
    // The community entry is checked only by its parameter number, because none of its values may
    // appear in the file.
    QCOMPARE(log.entries[1].parameter, std::optional<int>(40));
    QCOMPARE(log.entries[1].outcome, provisioning::AuditOutcome::Done);
    QFile file(AuditLog::pathFor(m_path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Each new and old community is searched in the raw bytes, so no field of any entry can carry
    // one.
    for (const char *community : {"cobalt77", "mossgate", "wrenfold"})
        QVERIFY2(!bytes.contains(community), community);
}

void TestAuditTrail::unwritableLogStopsTheAgentSettings()
{
    devsim::Device *device = startDevice(QStringLiteral("decoder"));
    QVERIFY(device);
    m_panel = decoderPanel();
    writeRecord(m_panel);
    // A link to a missing target makes the log path unwritable without any audit log being
    // attached to modify.
    QVERIFY(QFile::link(QStringLiteral("/nonexistent"), AuditLog::pathFor(m_path)));
    station::Station &station = m_fx->station();
    provisioning::AgentSettingsModify modify(station.engine(), station.database());
    provisioning::AgentFields fields = provisioning::readStoredAgentFields(m_fx->section(), station.database());
    fields.trapIp = QStringLiteral("127.0.37.3");
    const provisioning::AgentModifyOutcome outcome = modify.modify(m_fx->section(), fields);
    // The refusal must name the log path, no item may be reported, and the device must get no
    // request at all.
    QVERIFY2(outcome.refusal.contains(AuditLog::pathFor(m_path)), qPrintable(outcome.refusal));
    QVERIFY(outcome.items.isEmpty());
    QCOMPARE(device->snmpRequestsReceived(), 0);
}

void TestAuditTrail::viewShowsOneElementNewestFirst()
{
    m_panel = decoderPanel();
    writeRecord(m_panel);
    // This AuditLog writes to the same file as the station's log, recording "tramelon-nms" as its
    // program.
    const AuditLog log(m_fx->station().database(), QStringLiteral("tramelon-nms"));
    const store::Element element = m_fx->station().database().element(m_fx->section());
    store::Element other = element;
    other.mac = QStringLiteral("2E:8B:F2:00:25:0B");
    other.name = QStringLiteral("ELSEWHERE");
    // entryFor builds an entry for parameter 2 with the given new value; record returns an empty
    // string on success.
    const auto add = [&](const store::Element &e, const QString &value, provisioning::AuditOutcome outcome) {
        AuditEntry entry = log.entryFor(e, 2, value);
        entry.outcome = outcome;
        QVERIFY(log.record(entry).isEmpty());
    };
    // Two entries for the selected element around one for another element, so both the filter and
    // the order are tested.
    add(element, QStringLiteral("6"), provisioning::AuditOutcome::Done);
    add(other, QStringLiteral("8"), provisioning::AuditOutcome::Done);
    add(element, QStringLiteral("7"), provisioning::AuditOutcome::Refused);
    QFile file(log.path());
    QVERIFY(file.open(QIODevice::Append));
    // Appended without a closing brace or newline, this line must be skipped and counted, not
    // shown as a row.
    file.write("{\"time\":\"2026-12-13T"); // a line a crash cut short
    file.close();

    mainwindow::AuditView view(m_fx->station(), element.mac);
    QTableWidget *table = view.table();
    // Only the selected element's two entries are shown, the refused "7" first because it was
    // written last.
    QCOMPARE(table->rowCount(), 2);
    // Columns: time, element, parameter, old, new, outcome.
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("7"));
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("refused by the device"));
    QCOMPARE(table->item(1, 4)->text(), QStringLiteral("6"));
    // The parameter column shows the meaning followed by the parameter number in parentheses.
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("buffer size (2)"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("STUDIO A [2E:8B:F2:00:20:0A]"));
    const QString summary = view.findChild<QLabel *>(QStringLiteral("lblAuditSummary"))->text();
    QVERIFY2(summary.contains(QStringLiteral("1 line(s) that are not whole entries skipped")), qPrintable(summary));

    // Index 0 of the filter lists all elements, so the other element's "8" appears between its two
    // neighbours in time order.
    view.elementFilter()->setCurrentIndex(0); // all elements
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(1, 4)->text(), QStringLiteral("8"));
}

QTEST_MAIN(TestAuditTrail)
#include "tst_audittrail.moc"
