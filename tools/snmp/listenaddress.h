#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

// Where `serve` listens: ADDRESS:PORT, an IPv6 address in brackets ([::1]:9100), "localhost" for
// 127.0.0.1. Names are not looked up: the address that is refused or accepted is the one bound.
namespace snmptool {

struct ListenAddress
{
    QHostAddress address;
    quint16 port = 0; // 0: any free port (the one bound is printed)
};

std::optional<ListenAddress> parseListenAddress(const QString &text, QString *error);

// Why an address may not be served without --allow-remote, or empty when it is loopback.
QString remoteRefusal(const ListenAddress &listen);

} // namespace snmptool
