#include "dialogs/frmdiscover.h"
#include "provisioning/elementprobe.h"
#include "store/elementdatabase.h"

#include "stationfixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The discovery window keeps to 127.0.87.x.
constexpr char kStation[] = "127.0.87.1";
constexpr quint16 kSnmpPort = 16287;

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
    m_fx = std::make_unique<StationFixture>(QString::fromLatin1(kStation), kSnmpPort, 0);
    QVERIFY(m_fx->isValid());
}

void TestDiscoverDialog::cleanup()
{
    m_fx.reset();
}

// Two devices: one new (checked, enrolled on Enrol) and one the database has (shown, not offered).
void TestDiscoverDialog::listsAndEnrolsTheChosen()
{
    for (const char *spec : {"decoder@127.0.87.2,mac=2E:8B:F2:00:87:02,name=NEW ONE",
                             "encoder@127.0.87.3,mac=2E:8B:F2:00:87:03,name=KNOWN"}) {
        const auto added = m_fx->simulator().addDevice(QString::fromLatin1(spec));
        QVERIFY2(added.device, qPrintable(added.error));
    }
    m_fx->selectElement(QStringLiteral("2E:8B:F2:00:87:03"), store::Role::Encoder);
    QVERIFY(m_fx->writeRecord({{"snmpip", "127.0.87.3"}, {"role", "1"}, {"snmpro", "mossgate"}, {"name", "KNOWN"}}));

    dialogs::frmDiscover w(m_fx->station());
    w.findChild<QLineEdit *>("txtRange")->setText(QStringLiteral("127.0.87.2-127.0.87.6"));
    auto *list = w.findChild<QTreeWidget *>("lstDevices");
    auto *enrol = w.findChild<QPushButton *>("cmdEnrol");
    QVERIFY(!enrol->isEnabled());
    w.findChild<QPushButton *>("cmdDiscover")->click();
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 2, 5000);

    QTreeWidgetItem *fresh = list->topLevelItem(0);
    QTreeWidgetItem *known = list->topLevelItem(1);
    QCOMPARE(fresh->text(0) + ' ' + fresh->text(2) + ' ' + fresh->text(3) + ' ' + fresh->text(4),
             QStringLiteral("127.0.87.2 DECODER NEW ONE new"));
    QCOMPARE(fresh->checkState(0), Qt::Checked);
    QCOMPARE(known->text(4), QStringLiteral("enrolled"));
    QVERIFY(!(known->flags() & Qt::ItemIsEnabled));
    QVERIFY(enrol->isEnabled());

    enrol->click();
    QCOMPARE(fresh->text(4), QStringLiteral("enrolled"));
    QVERIFY(w.findChild<QLabel *>("lblStatus")->text().endsWith(QString::fromLatin1(provisioning::kProbeSuccess)));
    const store::Element enrolled = store::ElementDatabase(m_fx->iniPath()).element(QStringLiteral("2E8BF2008702"));
    QCOMPARE(enrolled.snmpAddressText(), QStringLiteral("127.0.87.2"));
    QCOMPARE(enrolled.role, store::Role::Decoder);
    QVERIFY(!enrol->isEnabled()); // nothing left to enrol
}

void TestDiscoverDialog::refusedRanges_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("reason");
    QTest::newRow("one address") << "127.0.87.9" << "not a block";
    QTest::newRow("wider than /16") << "10.0.0.0/8" << "more than a /16";
    QTest::newRow("backwards") << "127.0.87.9-127.0.87.2" << "comes after";
}

void TestDiscoverDialog::refusedRanges()
{
    QFETCH(QString, range);
    QFETCH(QString, reason);
    dialogs::frmDiscover w(m_fx->station());
    w.findChild<QLineEdit *>("txtRange")->setText(range);
    w.findChild<QPushButton *>("cmdDiscover")->click();
    QVERIFY2(w.findChild<QLabel *>("lblStatus")->text().contains(reason),
             qPrintable(w.findChild<QLabel *>("lblStatus")->text()));
    QVERIFY(w.findChild<QPushButton *>("cmdDiscover")->isEnabled()); // nothing started
}

QTEST_MAIN(TestDiscoverDialog)
#include "tst_discoverdialog.moc"
