/*
 * The shared station state: the fleet services are made once at construction, and the current
 * element changes only through setCurrentElement.
 */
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

QString CurrentElement::section() const
{
    return store::Encode_MAC(mac);
}

void Station::setCurrentElement(const std::optional<CurrentElement> &element)
{
    // Optionals compare by MAC and role, so reloading the same element emits nothing.
    if (element == m_current)
        return;
    m_current = element;
    emit currentElementChanged();
}

} // namespace station
