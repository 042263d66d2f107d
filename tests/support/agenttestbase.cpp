/*
 * Sets up, per test, a StationFixture on the given addresses and ports, then a simulated decoder
 * whose element is selected and whose record is written from storedFields(). setUpAgentTest must
 * run before the other helpers, since they all reach the station through m_fx, and
 * tearDownAgentTest drops it again. The remaining helpers read the record back, find dialog fields
 * by object name and press Modify.
 */
#include "agenttestbase.h"

#include "devicemodel.h"
#include "simulator.h"
#include "station/station.h"
#include "store/elementrecord.h"

#include <QPushButton>
#include <QTest>

using provisioning::AgentFields;

AgentTestBase::AgentTestBase(const char *stationAddress, const char *deviceAddress, quint16 snmpPort,
                             quint16 delayPort)
    : m_stationAddress(QString::fromLatin1(stationAddress))
    , m_deviceAddress(QString::fromLatin1(deviceAddress))
    , m_snmpPort(snmpPort)
    , m_delayPort(delayPort)
{
}

AgentFields AgentTestBase::storedFields() const
{
    const QString net = m_deviceAddress.section(QLatin1Char('.'), 0, 2);
    return {m_deviceAddress,           QStringLiteral("255.0.0.0"), net + QStringLiteral(".254"),
            net + QStringLiteral(".253"), net + QStringLiteral(".1"),  QStringLiteral("mossgate"),
            QStringLiteral("wrenfold")};
}

QList<int> AgentTestBase::setParameters(const devsim::Device *device)
{
    QList<int> sent;
    // Keeps only the parameter of each logged set, in log order.
    for (const devsim::SetEvent &event : device->setLog())
        sent << event.parameter;
    return sent;
}

void AgentTestBase::setUpAgentTest()
{
    m_fx = std::make_unique<StationFixture>(m_stationAddress, m_snmpPort, m_delayPort);
    // On failure QVERIFY returns from this function, so nothing below runs on an invalid fixture
    // and the test is marked failed.
    QVERIFY(m_fx->isValid());
    m_path = m_fx->iniPath();
    m_fx->simulator().setRestartDelayMs(20);
}

void AgentTestBase::tearDownAgentTest()
{
    m_fx.reset();
}

devsim::Device *AgentTestBase::startDevice(const QString &extra)
{
    QString deviceText = QStringLiteral("decoder@") + m_deviceAddress + QStringLiteral(",name=STUDIO");
    // `extra` is added as one more comma-separated item of the device description.
    if (!extra.isEmpty())
        deviceText += QLatin1Char(',') + extra;
    const auto added = m_fx->simulator().addDevice(deviceText);
    // Returns null after a warning instead of failing here, so the caller decides what to verify.
    if (!added.device) {
        qWarning("device not started: %s", qPrintable(added.error));
        return nullptr;
    }
    m_fx->selectElement(added.device->mac(), store::Role::Decoder);
    writeRecord(storedFields());
    return added.device;
}

void AgentTestBase::writeRecord(const AgentFields &f)
{
    namespace k = store::key;
    const QList<QPair<QString, QString>> keys = {
        {k::name, QStringLiteral("STUDIO")}, {k::snmpip, f.agentIp},   {k::snmpnm, f.agentMask},
        {k::snmpgw, f.agentGw},             {k::snmpdn, f.agentDns},  {k::snmptr, f.trapIp},
        {k::snmpro, f.roCommunity},         {k::snmprw, f.rwCommunity},
    };
    // A failed QVERIFY here only leaves this helper; the caller carries on unless it checks
    // QTest::currentTestFailed().
    QVERIFY(m_fx->writeRecord(keys));
}

QString AgentTestBase::stored(const char *key) const
{
    // A key absent from the record reads as "<missing>", so a test can tell it apart from an empty
    // value.
    return m_fx->stored(QString::fromLatin1(key), QStringLiteral("<missing>"));
}

QLineEdit *AgentTestBase::field(QWidget &dialog, const char *name) const
{
    // Null when no QLineEdit in the dialog has that object name.
    return dialog.findChild<QLineEdit *>(QString::fromLatin1(name));
}

void AgentTestBase::clickModify(QWidget &dialog)
{
    auto *modify = dialog.findChild<QPushButton *>(QStringLiteral("cmdModify"));
    QVERIFY(modify->isEnabled());
    QTest::mouseClick(modify, Qt::LeftButton);
    // The button must be enabled again once the exchange the click started has returned.
    QVERIFY(modify->isEnabled()); // again, on every path
}

