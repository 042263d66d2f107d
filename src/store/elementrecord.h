#pragma once

#include "store/inistore.h"
#include "store/recordkeys.h"

#include <QString>
#include <QStringList>

#include <iterator>

// One section of nms.ini per element, named by the device's MAC as twelve upper-case hex digits.
namespace store {


inline constexpr char kFamilyMacPrefix[] = "2E:8B:F2";

// The default a reader uses when the key is missing, from kRecordKeys ("" where the record has
// none); the key is matched without regard to case, as the file's names are.
// Send configuration and ping use their own for "snmpip" and "snmprw"; see the constants below.
QString recordDefault(const QString &key);
inline constexpr char kDefaultSnmpIpForDevice[] = "192.168.1.15";
inline constexpr char kDefaultSnmpRwForDevice[] = "wrenfold";

// A section with more entries than this is refused as corrupted. The station itself writes at
// most 29 keys (every key of the table above), so anything well beyond that is not ours.
inline constexpr int kMaxRecordEntries = 64;
static_assert(std::size(kRecordKeys) < kMaxRecordEntries);
bool IsRecordWithinLimit(const QString &strSection, const QString &strfullpath);

// Six pairs of hexadecimal digits joined by ":", 17 characters: the only MAC text that makes an
// element key.
bool isColonMac(const QString &text);
QString Encode_MAC(const QString &srcMAC);
QString Decode_MAC(const QString &elementKey);
QString Encode_Name(const QString &srcName);
bool IsValidIPAddress(const QString &strIPAddress);
QStringList Split_IP(const QString &strIPAddress);

} // namespace store
