/*
 * Sets up one station test. m_iniPath is built from m_dir, which is declared first and so already
 * exists. The station and the simulator are created and set to the fixture's nms.ini, station
 * address and device ports. configure() can give another station the same settings. The destructor
 * drops the simulator and then the station, before the recorder and the folder go as members.
 */
#include "stationfixture.h"

#include "inifixture.h"

#include "store/elementdatabase.h"
#include "store/elementrecord.h"
#include "store/inistore.h"

StationFixture::StationFixture(const QString &stationAddress, quint16 deviceSnmpPort, quint16 deviceDelayPort)
    : m_iniPath(m_dir.filePath(QStringLiteral("nms.ini")))
    , m_stationAddress(stationAddress)
    , m_deviceSnmpPort(deviceSnmpPort)
    , m_deviceDelayPort(deviceDelayPort)
    , m_station(std::make_unique<station::Station>())
    , m_simulator(std::make_unique<devsim::Simulator>())
{
    // Only the database, address and ports are set here. Any element selection comes later,
    // through selectElement.
    configure(*m_station);
    m_simulator->setSnmpPort(deviceSnmpPort);
    m_simulator->setDelayPort(deviceDelayPort);
}

StationFixture::~StationFixture()
{
    // The order is explicit: simulator, then station. Both must go before m_boxes and m_dir, which
    // are destroyed afterwards in reverse declaration order.
    m_simulator.reset();
    m_station.reset();
}

void StationFixture::configure(station::Station &station) const
{
    station.setDatabase(store::ElementDatabase(m_iniPath));
    station.setLocalNmsIpAddress(m_stationAddress);
    station.setDeviceSnmpPort(m_deviceSnmpPort);
    station.setDeviceDelayPort(m_deviceDelayPort);
}

void StationFixture::selectElement(const QString &mac, store::Role role)
{
    m_station->setCurrentElement(station::CurrentElement{mac, role});
}

QString StationFixture::section() const
{
    return m_station->currentSection();
}

bool StationFixture::writeRecord(const QList<QPair<QString, QString>> &keys) const
{
    // Writes one section, named from the station's current element, with the keys in the order
    // given.
    IniFixture ini;
    ini.section(section());
    for (const auto &[key, value] : keys)
        ini.key(key, value);
    return ini.write(m_iniPath);
}

QString StationFixture::stored(const QString &key, const QString &defaultValue) const
{
    // Reads through the store's own reader from the same file, so the result matches what the
    // station sees.
    return store::ReadFromINI(section(), key, m_iniPath, defaultValue);
}
