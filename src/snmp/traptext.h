#pragma once

#include "snmp/trapmessage.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// A trap in words for the operator and the event log. Every text is one line of printable UTF-8 of
// bounded length, whatever the datagram held: a value with a line break cannot forge a log entry.
namespace snmp {

// The devices' enterprise, 1.3.6.1.4.1.1507919; their parameters live under .1.n.0.
const Oid &deviceEnterpriseOid();
// n for 1.3.6.1.4.1.1507919.1.n.0 (or .1.n), n within 0..255; nothing for any other name.
std::optional<std::uint8_t> deviceParameter(const Oid &name);

std::string oidText(const Oid &oid); // dotted decimal
// A name as the operator knows it: "parameter 39 (trap destination address)", "sysUpTime.0",
// "coldStart", or dotted decimal.
std::string oidLabel(const Oid &oid);
// Bytes as text: printable Latin-1 in quotes (escaping quotes, backslashes and the few control
// bytes of mostly printable text as \xNN), anything else as hex; long values cut with their size.
std::string bytesText(std::span<const std::uint8_t> bytes);
std::string addressText(std::span<const std::uint8_t> address); // 4 bytes, dotted quad
std::string ticksText(std::uint64_t hundredths);                 // "1d 02:03:04.56"
std::string valueText(const TrapValue &value);                   // "IpAddress 127.0.0.1"
std::string bindingText(const TrapBinding &binding);             // label " = " value
// "coldStart", ..., "enterpriseSpecific 3"; a number outside 0..6 as "generic 9".
std::string trapKindText(std::int32_t genericTrap, std::int32_t specificTrap);
std::string enterpriseText(const Oid &enterprise); // dotted, with "(Korvalin)" for ours
std::string versionText(const TrapMessage &trap);  // "v1 trap", "v2c trap", "v2c inform"

} // namespace snmp
