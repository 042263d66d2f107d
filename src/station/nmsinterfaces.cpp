#include "station/nmsinterfaces.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>

namespace station {

namespace {

std::function<QStringList()> &provider()
{
    static std::function<QStringList()> current;
    return current;
}

QStringList systemTable()
{
    QStringList out;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            out.append(address.toString());
    }
    out.removeDuplicates();
    return sortedByAddress(out);
}

} // namespace

QStringList Get_Local_IP_Table()
{
    return provider() ? provider()() : systemTable();
}

void setLocalIpTableProvider(std::function<QStringList()> next)
{
    provider() = std::move(next);
}

QStringList sortedByAddress(QStringList addresses)
{
    std::stable_sort(addresses.begin(), addresses.end(), [](const QString &a, const QString &b) {
        return QHostAddress(a).toIPv4Address() < QHostAddress(b).toIPv4Address();
    });
    return addresses;
}

int rememberedInterfacePosition(const QStringList &table, const QString &storedAddress)
{
    const qsizetype at = table.lastIndexOf(storedAddress);
    return at < 0 ? 0 : int(at);
}

} // namespace station
