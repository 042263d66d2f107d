/*
 * Lists the computer's IPv4 addresses for the interface picker and finds which entry to preselect.
 * Get_Local_IP_Table asks a replaceable provider, kept in a function-local static, or the system
 * table when no provider is set. sortedByAddress orders text by parsed numeric value.
 * rememberedInterfacePosition matches a stored address by value rather than by spelling.
 */
#include "station/nmsinterfaces.h"

#include "platform/dottedquad.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>

namespace station {

namespace {

std::function<QStringList()> &provider()
{
    // A function-local static holds one provider shared by the whole process, built on first use;
    // it starts empty.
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
    // Duplicates are removed before sorting, so an address carried by two interfaces is listed
    // once.
    out.removeDuplicates();
    return sortedByAddress(out);
}

} // namespace

QStringList Get_Local_IP_Table()
{
    // The provider's list is returned as it is, without sorting or removing duplicates.
    return provider() ? provider()() : systemTable();
}

void setLocalIpTableProvider(std::function<QStringList()> next)
{
    provider() = std::move(next);
}

QStringList sortedByAddress(QStringList addresses)
{
    std::stable_sort(addresses.begin(), addresses.end(), [](const QString &a, const QString &b) {
        // An unparsable text counts as 0 and sorts first; stable_sort keeps such texts in their
        // original order.
        return platform::parseDottedQuad(a).value_or(0) < platform::parseDottedQuad(b).value_or(0);
    });
    return addresses;
}

int rememberedInterfacePosition(const QStringList &table, const QString &storedAddress)
{
    const auto stored = platform::parseDottedQuad(storedAddress);
    // An unparsable stored address selects position 0, the same as no match; an empty table also
    // gives 0.
    if (!stored)
        return 0;
    // The scan runs from the end, so the last matching entry is returned.
    for (qsizetype i = table.size() - 1; i >= 0; --i) {
        if (platform::parseDottedQuad(table.at(i)) == stored)
            return int(i);
    }
    return 0;
}

} // namespace station
