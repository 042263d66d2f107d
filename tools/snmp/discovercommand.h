#pragma once

#include "provisioning/discovery.h"

#include <QString>
#include <QTextStream>

namespace snmptool {

struct DiscoverOptions
{
    quint16 port = 161;
    QString local = QStringLiteral("0.0.0.0");
    QString database; // empty: the station's default
    QString range;
    QString community;
    bool enrol = false;
    bool force = false;
    bool json = false;
};

// The table: one row a device, columns padded to the widest value.
QString discoveryTable(const QList<provisioning::DiscoveredDevice> &devices);
// One JSON array of objects: address, mac, name, role, status, enrolled_address.
QByteArray discoveryJson(const QList<provisioning::DiscoveredDevice> &devices);

// 0 when every address was asked (and with --enrol every new device enrolled), 1 when the
// station could not send or read its database or an enrolment failed, 2 for a range refused.
int runDiscover(const DiscoverOptions &options, QTextStream &out, QTextStream &err);

} // namespace snmptool
