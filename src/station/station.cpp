#include "station/station.h"

#include "station/fleetservices.h"

#include "store/elementrecord.h"

namespace station {

Station::Station(QObject *parent)
    : QObject(parent)
    , m_engine(this)
    , m_fleet(std::make_unique<FleetServices>())
{
}

Station::~Station() = default;

void Station::setCurrentElement(const QString &macCaption, const QString &typeCaption)
{
    m_currentMac = macCaption;
    m_currentType = typeCaption;
    emit currentElementChanged();
}

QString Station::currentSection() const
{
    return store::Encode_MAC(m_currentMac);
}

} // namespace station
