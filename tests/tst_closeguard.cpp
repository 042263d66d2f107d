/*
 * For each of four windows that run a blocking SNMP exchange (add element, agent settings,
 * statistics and send configuration), asks the window to close by close() or by Escape. The
 * request to close is made from the simulated device's trace callback as the first request
 * arrives, while the station waits inside the exchange. The window must still be open right after
 * that, finish the exchange (checked by each case's done function), and only then go, with
 * Rejected, or Accepted for the push. open builds each window together with its start action and
 * its done check. init gives each data row a fresh station with one simulated encoder selected.
 */
#include "diagnostics/frmstatistics.h"
#include "dialogs/frmaddnewsnmp.h"
#include "dialogs/frmsnmpproperties.h"
#include "mainwindow/frmsendsnmp.h"
#include "platform/timing.h"
#include "provisioning/panelvalues.h"
#include "provisioning/sendconfigurationhooks.h"
#include "station/station.h"
#include "store/elementrecord.h"
#include "store/inistore.h"
#include "widgets/busydialog.h"

#include "stationfixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const QString kStation = QStringLiteral("127.0.48.1");
const QString kDevice = QStringLiteral("127.0.48.10");
constexpr quint16 kDeviceSnmpPort = 16148;
// The trap address the agent-settings case types in; finding it stored proves the modify went
// through.
const QString kNewTrapIp = QStringLiteral("127.0.48.99");

// The panel of an ENCODER whose record matches it, so a push of it changes only what a test changes.
provisioning::PanelValues encoderPanel(const QString &mac)
{
    provisioning::PanelValues p;
    p.elementMac = mac;
    p.role = store::Role::Encoder;
    p.name = QStringLiteral("STUDIO A");
    p.ip = kDevice;
    p.mask = QStringLiteral("255.255.255.0");
    p.gw = QStringLiteral("127.0.48.254");
    p.remoteIp = QStringLiteral("127.0.48.20");
    p.audioInput = 1;
    p.audioType = 0;
    p.audioTx = 0;
    return p;
}

QList<QPair<QString, QString>> encoderRecord(const provisioning::PanelValues &p)
{
    namespace k = store::key;
    // The name is stored encoded, and the SNMP fields hold fixed values that no panel field sets.
    return {{k::name, store::Encode_Name(p.name)},
            {k::ip, p.ip},
            {k::mask, p.mask},
            {k::gw, p.gw},
            {k::type, QString::number(p.audioType)},
            {k::sfn, QString::number(p.sfn)},
            {k::llo, QString::number(p.lowLatency)},
            {k::role, store::storedRoleText(store::Role::Encoder)},
            {k::snmpip, kDevice},
            {k::snmpro, QStringLiteral("mossgate")},
            {k::snmprw, QStringLiteral("wrenfold")},
            {k::snmpnm, QStringLiteral("255.0.0.0")},
            {k::snmpgw, QStringLiteral("127.0.48.254")},
            {k::snmpdn, QStringLiteral("127.0.48.253")},
            {k::snmptr, QStringLiteral("127.0.48.1")},
            {k::input, QString::number(p.audioInput)},
            {k::tx, QString::number(p.audioTx)},
            {k::remote, p.remoteIp}};
}

} // namespace

// Each window that runs blocking exchanges, asked to close while its exchange waits for the
// device: it stays open, the exchange runs to its end, and the window goes once it has returned.
class TestCloseGuard : public QObject
{
    Q_OBJECT

private slots:
    // Set once in initTestCase, before any fixture exists, so it holds for every row.
    void initTestCase() { platform::setIntervalDivisor(5); }
    void init();
    void cleanup() { m_fx.reset(); }

    void closeWaitsForExchange_data();
    void closeWaitsForExchange();

private:
    // The window, what starts its exchange (it may return only when the exchange is over), and
    // whether the exchange did its work.
    struct Opened
    {
        std::unique_ptr<widgets::BusyDialog> window;
        std::function<void()> start;
        std::function<bool()> done;
    };
    // Returns an Opened with no window when writing the record fails, which the caller's
    // QVERIFY(o.window) reports.
    Opened open(const QString &which);

    std::unique_ptr<StationFixture> m_fx;
    devsim::Device *m_device = nullptr;
    // Counts calls to refreshAfterPush; the push case is done only after exactly one.
    int m_refreshes = 0;
};

void TestCloseGuard::init()
{
    m_fx = std::make_unique<StationFixture>(kStation, kDeviceSnmpPort);
    QVERIFY(m_fx->isValid());
    const auto added = m_fx->simulator().addDevice(QStringLiteral("encoder@") + kDevice);
    QVERIFY2(added.device, qPrintable(added.error));
    m_device = added.device;
    m_fx->selectElement(m_device->mac(), store::Role::Encoder);
    m_refreshes = 0;
}

TestCloseGuard::Opened TestCloseGuard::open(const QString &which)
{
    station::Station &station = m_fx->station();
    Opened o;
    if (which == QLatin1String("add element")) {
        auto *w = new dialogs::frmAddNewSNMP(station);
        o.window.reset(w);
        w->findChild<QLineEdit *>(QStringLiteral("txtSNMPIpAddress"))->setText(kDevice);
        // Probing the typed address is what contacts the device.
        o.start = [w] { w->findChild<QPushButton *>(QStringLiteral("cmdProbe"))->click(); };
        o.done = [this] {
            // Done once the probed element's section holds the encoder role.
            return store::ReadFromINI(store::Encode_MAC(m_device->mac()), QString::fromLatin1(store::key::role),
                                      m_fx->iniPath(), {})
                   == store::storedRoleText(store::Role::Encoder);
        };
    } else if (which == QLatin1String("agent settings")) {
        // The record is written before the dialog is built, so the dialog shows these values and
        // the trap address is the only change.
        if (!m_fx->writeRecord(encoderRecord(encoderPanel(m_device->mac()))))
            return o;
        auto *w = new dialogs::frmSNMPProperties(station);
        o.window.reset(w);
        w->findChild<QLineEdit *>(QStringLiteral("txtSNMPTrapIP"))->setText(kNewTrapIp);
        o.start = [w] { w->findChild<QPushButton *>(QStringLiteral("cmdModify"))->click(); };
        o.done = [this] { return m_fx->stored(QString::fromLatin1(store::key::snmptr)) == kNewTrapIp; };
    } else if (which == QLatin1String("statistics")) {
        if (!m_fx->writeRecord(encoderRecord(encoderPanel(m_device->mac()))))
            return o;
        o.window = std::make_unique<diagnostics::frmStatistics>(station);
        o.start = [] {}; // the first refresh starts by itself shortly after opening
        o.done = [this] { return !m_fx->station().engine().isWaiting(); };
    } else {
        const provisioning::PanelValues stored = encoderPanel(m_device->mac());
        if (!m_fx->writeRecord(encoderRecord(stored)))
            return o;
        provisioning::SendConfigurationHooks hooks;
        // The panel differs from the stored record only in its name, so the push sends that one
        // change.
        hooks.readPanel = [stored] {
            provisioning::PanelValues changed = stored;
            changed.name = QStringLiteral("SECOND");
            return changed;
        };
        hooks.refreshAfterPush = [this] { ++m_refreshes; };
        o.window = std::make_unique<mainwindow::frmSendSNMP>(station, hooks);
        o.start = [] {}; // the push starts by itself a second after the window shows
        o.done = [this] {
            return m_refreshes == 1
                   && m_fx->stored(QString::fromLatin1(store::key::name)) == QLatin1String("SECOND");
        };
    }
    return o;
}

void TestCloseGuard::closeWaitsForExchange_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result"); // once the window has gone
    // Four windows, each closed in two ways, give eight rows.
    for (const char *how : {"close box", "Escape"}) {
        QTest::addRow("add element, %s", how) << "add element" << how << int(QDialog::Rejected);
        QTest::addRow("agent settings, %s", how) << "agent settings" << how << int(QDialog::Rejected);
        QTest::addRow("statistics, %s", how) << "statistics" << how << int(QDialog::Rejected);
        // Only the push closes its window, and as done.
        QTest::addRow("push, %s", how) << "push" << how << int(QDialog::Accepted);
    }
}

void TestCloseGuard::closeWaitsForExchange()
{
    QFETCH(QString, window);
    QFETCH(QString, how);
    QFETCH(int, result);
    Opened o = open(window);
    QVERIFY(o.window);
    widgets::BusyDialog *w = o.window.get();

    // The first request reaching the device: the station is inside the exchange, waiting.
    int asked = 0;
    bool busyWhenAsked = false;
    bool openAfterAsking = false;
    // Clears the trace sink on every way out, since the callback captures this function's locals
    // by reference.
    const auto quiet = qScopeGuard([this] { m_device->setTraceSink({}); });
    m_device->setTraceSink([&](const QString &line) {
        // A line with " <- " is taken as a request reaching the device, and only the first one
        // acts.
        if (!line.contains(QLatin1String(" <- ")) || ++asked != 1)
            return;
        busyWhenAsked = w->isBusy();
        if (how == QLatin1String("Escape"))
            QTest::keyClick(w, Qt::Key_Escape);
        else
            w->close();
        // Read straight after the close request, while the exchange is still waiting; it must
        // still be true.
        openAfterAsking = w->isVisible();
    });
    // The window is shown before start, because the push and statistics windows begin their
    // exchange on their own after showing.
    w->show();
    o.start();
    // Waits up to 10 s for the window to go, which should happen only after the exchange has
    // returned.
    QVERIFY(QTest::qWaitFor([&] { return !w->isVisible(); }, 10000));

    QVERIFY(asked >= 1);
    QVERIFY(busyWhenAsked);
    QVERIFY(openAfterAsking);
    QVERIFY(!w->isBusy());
    QVERIFY(o.done());
    // Compared as int, because the data column holds QDialog::DialogCode values as int.
    QCOMPARE(w->result(), result);
}

QTEST_MAIN(TestCloseGuard)
#include "tst_closeguard.moc"
