/*
 * Drives the discovery dialog against a simulated station, with a fresh StationFixture made in
 * init and destroyed in cleanup so that each case starts with its own simulator and database file.
 * One case plants three devices, writes a database that already holds two of them, scans a range
 * typed into the dialog, and checks the rows, which rows can be checked, and that Enrol writes
 * only the new device. The other case types ranges the dialog must refuse and checks the reason
 * shown. Widgets are looked up by object name, so renaming them in the form breaks these tests.
 */
#include "dialogs/frmdiscover.h"
#include "provisioning/elementprobe.h"
#include "store/elementdatabase.h"

#include "inifixture.h"
#include "stationfixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The discovery window keeps to 127.0.150.x.
constexpr char kStation[] = "127.0.150.1";
// Port the fixture's simulator answers SNMP on; it is given to the fixture together with kStation
// in init.
constexpr quint16 kSnmpPort = 16450;

} // namespace

class TestDiscoverDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsAndEnrolsTheChosen();
    void refusedRanges_data();
    void refusedRanges();

private:
    std::unique_ptr<StationFixture> m_fx;
};

void TestDiscoverDialog::init()
{
    // Built again for every case; the isValid check stops the case before any widget is touched if
    // setup failed.
    m_fx = std::make_unique<StationFixture>(QString::fromLatin1(kStation), kSnmpPort, 0);
    QVERIFY(m_fx->isValid());
}

void TestDiscoverDialog::cleanup()
{
    // Destroying the fixture here keeps one case's devices and database file out of the next case.
    m_fx.reset();
}

// Three devices among silent addresses: one new (checked, enrolled on Enrol), one the database has
// at that address and one it has at another (both shown, not offered).
void TestDiscoverDialog::listsAndEnrolsTheChosen()
{
    for (const char *spec : {"decoder@127.0.150.2,mac=2E:8B:F2:00:87:02,name=NEW ONE",
                             "encoder@127.0.150.3,mac=2E:8B:F2:00:87:03,name=KNOWN",
                             "decoder@127.0.150.4,mac=2E:8B:F2:00:87:04,name=MOVED"}) {
        const auto added = m_fx->simulator().addDevice(QString::fromLatin1(spec));
        QVERIFY2(added.device, qPrintable(added.error));
    }
    // Sections are the MACs without colons: 87:03 is stored at the address it answers from, and
    // 87:04 at .9, which lies outside the scanned range, giving the "enrolled" and "moved" rows
    // below.
    QVERIFY(IniFixture()
                .element(QStringLiteral("2E8BF2008703"), "KNOWN", 1, "127.0.150.3")
                .element(QStringLiteral("2E8BF2008704"), "MOVED", 2, "127.0.150.9")
                .write(m_fx->iniPath()));

    dialogs::frmDiscover w(m_fx->station());
    w.findChild<QLineEdit *>("txtRange")->setText(QStringLiteral("127.0.150.2-127.0.150.8"));
    auto *list = w.findChild<QTreeWidget *>("lstDevices");
    auto *enrol = w.findChild<QPushButton *>("cmdEnrol");
    // Enrol starts disabled because nothing is listed yet.
    QVERIFY(!enrol->isEnabled());
    w.findChild<QPushButton *>("cmdDiscover")->click();
    // The scan runs while events are processed, so the count is polled for up to 5000 ms; the
    // silent addresses .5 to .8 add no rows.
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 3, 5000);

    // Joins the address, MAC, role caption, name and status columns into one comparable line.
    const auto row = [](const QTreeWidgetItem *item) {
        return QStringList{item->text(0), item->text(1), item->text(2), item->text(3), item->text(4)}.join(" | ");
    };
    QTreeWidgetItem *fresh = list->topLevelItem(0);
    QCOMPARE(row(fresh), QStringLiteral("127.0.150.2 | 2E:8B:F2:00:87:02 | DECODER | NEW ONE | new"));
    QCOMPARE(row(list->topLevelItem(1)), QStringLiteral("127.0.150.3 | 2E:8B:F2:00:87:03 | ENCODER | KNOWN | enrolled"));
    QCOMPARE(row(list->topLevelItem(2)),
             QStringLiteral("127.0.150.4 | 2E:8B:F2:00:87:04 | DECODER | MOVED | moved (enrolled at 127.0.150.9)"));
    QCOMPARE(fresh->checkState(0), Qt::Checked);
    // Rows the database already knows are disabled, so they cannot be checked for enrolment.
    for (int known : {1, 2})
        QVERIFY(!(list->topLevelItem(known)->flags() & Qt::ItemIsEnabled));
    QVERIFY(enrol->isEnabled());

    enrol->click();
    // The row's status column is updated in place after enrolment.
    QCOMPARE(fresh->text(4), QStringLiteral("enrolled"));
    QVERIFY(w.findChild<QLabel *>("lblStatus")->text().endsWith(QString::fromLatin1(provisioning::kProbeSuccess)));
    // A new ElementDatabase reads the file back, so the check sees what was written to disk and
    // not the dialog's own state.
    const store::Element enrolled = store::ElementDatabase(m_fx->iniPath()).element(QStringLiteral("2E8BF2008702"));
    QCOMPARE(enrolled.snmpAddressText(), QStringLiteral("127.0.150.2"));
    QCOMPARE(enrolled.role, store::Role::Decoder);
    // The moved one keeps its record: enrolling again from here would not be the operator's choice.
    QCOMPARE(store::ElementDatabase(m_fx->iniPath()).element(QStringLiteral("2E8BF2008704")).snmpAddressText(),
             QStringLiteral("127.0.150.9"));
    QVERIFY(!enrol->isEnabled()); // nothing left to enrol
}

void TestDiscoverDialog::refusedRanges_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("reason");
    // Each reason only needs to appear somewhere in the status text.
    QTest::newRow("one address") << "127.0.150.9" << "not a block";
    QTest::newRow("wider than /16") << "10.0.0.0/8" << "more than a /16";
    QTest::newRow("backwards") << "127.0.150.9-127.0.150.2" << "comes after";
}

void TestDiscoverDialog::refusedRanges()
{
    QFETCH(QString, range);
    QFETCH(QString, reason);
    dialogs::frmDiscover w(m_fx->station());
    w.findChild<QLineEdit *>("txtRange")->setText(range);
    w.findChild<QPushButton *>("cmdDiscover")->click();
    // On failure the actual status text is printed.
    QVERIFY2(w.findChild<QLabel *>("lblStatus")->text().contains(reason),
             qPrintable(w.findChild<QLabel *>("lblStatus")->text()));
    QVERIFY(w.findChild<QPushButton *>("cmdDiscover")->isEnabled()); // nothing started
}

QTEST_MAIN(TestDiscoverDialog)
#include "tst_discoverdialog.moc"
