/*
 * Sets up the shared steps of the push tests. The constructor only stores addresses and ports.
 * setUpPushTest then creates a fresh StationFixture for each test function, and tearDownPushTest
 * drops it. The encoder and decoder panels are built from the device address. writeRecord puts a
 * record straight into the fixture's nms.ini, in the current element's section. pushInWindow runs
 * frmSendSNMP with hooks that read m_panel and count refreshes, and it counts the pauses through
 * the platform pause watcher. Call setUpPushTest before any other member, because every other
 * member uses m_fx. tearDownPushTest clears the pause watcher as well, so no later test inherits
 * one.
 */
#include "pushtestbase.h"

#include "mainwindow/frmsendsnmp.h"
#include "platform/timing.h"
#include "station/station.h"
#include "store/elementrecord.h"
#include "store/inistore.h"

#include <QTest>

// No fixture exists yet. Every member that touches m_fx needs setUpPushTest first.
PushTestBase::PushTestBase(const char *stationAddress, const char *deviceAddress, quint16 snmpPort, quint16 delayPort)
    : m_stationAddress(QString::fromLatin1(stationAddress))
    , m_deviceAddress(QString::fromLatin1(deviceAddress))
    , m_snmpPort(snmpPort)
    , m_delayPort(delayPort)
{
}

provisioning::PanelValues PushTestBase::encoderPanel() const
{
    const QString net = m_deviceAddress.section(QLatin1Char('.'), 0, 2);
    provisioning::PanelValues p;
    p.elementMac = QStringLiteral("2E:8B:F2:00:20:0A");
    p.role = store::Role::Encoder;
    p.name = QStringLiteral("STUDIO A");
    p.ip = m_deviceAddress;
    p.mask = QStringLiteral("255.255.255.0");
    p.gw = net + QStringLiteral(".254");
    p.remoteIp = net + QStringLiteral(".20");
    p.audioInput = 1;
    p.audioType = 0;
    p.audioTx = 0;
    return p;
}

provisioning::PanelValues PushTestBase::decoderPanel() const
{
    // Starts from the encoder panel, so the MAC, name, address, mask and gateway are shared. Only
    // the role, the multicast peer and the decoder-only fields change.
    provisioning::PanelValues p = encoderPanel();
    p.role = store::Role::Decoder;
    p.remoteIp = QStringLiteral("239.1.2.3");
    p.audioInput = -1; // a decoder's record holds no audio source
    p.audioTx = -1;
    p.silDetMode = 0;
    p.atten = 200;
    p.buffer = 5;
    p.silDetLevel = 37;
    p.silDetTime = 43;
    return p;
}

void PushTestBase::setUpPushTest()
{
    // A new fixture per test gives each test an empty nms.ini and a new simulator. The refresh
    // count is reset so that counts from an earlier test do not carry over.
    m_fx = std::make_unique<StationFixture>(m_stationAddress, m_snmpPort, m_delayPort);
    QVERIFY(m_fx->isValid());
    m_path = m_fx->iniPath();
    m_refreshes = 0;
}

void PushTestBase::tearDownPushTest()
{
    // Cleared before the fixture goes, so no later code reaches a watcher left over from this
    // test.
    platform::setPauseWatcher({});
    m_fx.reset();
}

devsim::Device *PushTestBase::startDevice(const QString &role, const QString &extra)
{
    // The simulator takes the text "role@address", with ",extra" appended when extra settings are
    // given.
    QString deviceText = role + QLatin1Char('@') + m_deviceAddress;
    if (!extra.isEmpty())
        deviceText += QLatin1Char(',') + extra;
    const auto added = m_fx->simulator().addDevice(deviceText);
    // On failure the warning carries the simulator's reason, and the null device is returned for
    // the caller to check.
    if (!added.device)
        qWarning("device not started: %s", qPrintable(added.error));
    return added.device;
}

// The record as the station would hold it after loading the panel's values.
void PushTestBase::writeRecord(const provisioning::PanelValues &panel)
{
    // Selects the element first, because the fixture writes the record into the current element's
    // section.
    m_fx->selectElement(panel.elementMac, panel.role);
    const bool encoder = panel.role == store::Role::Encoder;
    // Keys that every record holds. Any role other than Encoder is stored with the decoder's role
    // text.
    QList<QPair<QString, QString>> keys = {
        {store::key::name, store::Encode_Name(panel.name)},
        {store::key::ip, panel.ip},
        {store::key::mask, panel.mask},
        {store::key::gw, panel.gw},
        {store::key::type, QString::number(panel.audioType)},
        {store::key::sfn, QString::number(panel.sfn)},
        {store::key::llo, QString::number(panel.lowLatency)},
        {store::key::role, store::storedRoleText(encoder ? store::Role::Encoder : store::Role::Decoder)},
        {store::key::snmpip, m_deviceAddress},
        {store::key::snmprw, QStringLiteral("wrenfold")},
    };
    // An encoder stores its peer under the multicast key when audioTx is 1, and under the remote
    // key otherwise.
    if (encoder) {
        keys += {{store::key::input, QString::number(panel.audioInput)},
                 {store::key::tx, QString::number(panel.audioTx)},
                 {panel.audioTx == 1 ? store::key::multi : store::key::remote, panel.remoteIp}};
    } else {
        keys += {{store::key::multi, panel.remoteIp},
                 {store::key::att, QString::number(panel.atten)},
                 {store::key::buf, QString::number(panel.buffer)},
                 {store::key::sdl, QString::number(panel.silDetLevel)},
                 {store::key::sdt, QString::number(panel.silDetTime)},
                 {store::key::sdm, QString::number(panel.silDetMode)}};
    }
    // This replaces the whole nms.ini with this one section.
    QVERIFY(m_fx->writeRecord(keys));
}

QString PushTestBase::stored(const char *key) const
{
    // Using "<missing>" as the default lets a test tell an absent key from one stored empty.
    return m_fx->stored(QString::fromLatin1(key), QStringLiteral("<missing>"));
}

provisioning::SendConfigurationHooks PushTestBase::hooks()
{
    provisioning::SendConfigurationHooks hooks;
    // The lambdas capture this, so the window reads whatever m_panel holds at the moment of the
    // push. Set m_panel before pushing.
    hooks.readPanel = [this] { return m_panel; };
    hooks.refreshAfterPush = [this] { ++m_refreshes; };
    return hooks;
}

provisioning::PushOutcome PushTestBase::pushInWindow(int *pauses)
{
    int paused = 0;
    // Counts each pause the platform reports. The length it is given is ignored.
    platform::setPauseWatcher([&paused](int) { ++paused; });
    mainwindow::frmSendSNMP window(m_fx->station(), hooks());
    // Blocks in the window's own event loop until the window closes. The fixture's recorder
    // answers its message boxes.
    window.exec();
    platform::setPauseWatcher({});
    if (pauses)
        *pauses = paused;
    return window.outcome();
}

