#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string_view>

// The one reader of IPv4 address texts in the station: fields, stored keys, the command line, the
// codec, ping and the engine all go through it, so an address means the same everywhere.
//
// An address is four decimal numbers 0..255 joined by "."; blanks (spaces, tabs) around a number
// are ignored and a leading zero is still decimal ("010" is 10). Nothing else is an address: the C
// library's shorthand ("127.1"), hexadecimal ("0x7f") and octal ("021" as 17) forms are refused,
// since the operator never means them and the device would be reached at another address.
namespace platform {

// The address in host byte order (first number in the top byte), or nothing.
std::optional<std::uint32_t> parseDottedQuad(std::string_view text);
std::optional<std::uint32_t> parseDottedQuad(QStringView text);

inline bool isDottedQuad(QStringView text) { return parseDottedQuad(text).has_value(); }

// "a.b.c.d" without blanks or leading zeros.
QString dottedQuadText(std::uint32_t address);

// The plain form of an address text ("127.000.0.253" gives "127.0.0.253"), so the text sent to a
// device is the text it echoes; a text that is not an address comes back unchanged.
QString plainDottedQuad(const QString &text);

} // namespace platform
