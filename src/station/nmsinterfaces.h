#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The computer's IPv4 addresses, from which the operator picks the station's interface.
namespace station {

// Every IPv4 address of every interface, sorted by address, as dotted quads.
QStringList Get_Local_IP_Table();
// Replaces the source of the table (tests); an empty function restores the real one.
void setLocalIpTableProvider(std::function<QStringList()> provider);

// Numeric order, not text order: 10.0.0.2 before 10.0.0.10. A text that is not an address
// sorts first.
QStringList sortedByAddress(QStringList addresses);

// Position to select: the last entry naming the stored address, else the first. Both are read
// as addresses, so a stored "127.000.0.1" still finds "127.0.0.1".
int rememberedInterfacePosition(const QStringList &table, const QString &storedAddress);

} // namespace station
