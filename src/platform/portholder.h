#pragma once

#include <QString>

// Who holds a local UDP port, so a message can name the program instead of a bare "occupied".
namespace platform {

// "snmpd (process 812)" for the process whose socket is bound to `port` on `address` or on every
// address; empty when none is found (the socket belongs to a user whose processes we cannot see,
// or the system has no /proc).
QString udpPortHolder(const QString &address, quint16 port);

// The same, reading the socket tables and process folders under `procRoot` (tests).
QString udpPortHolder(const QString &address, quint16 port, const QString &procRoot);

} // namespace platform
