#pragma once

#include "store/inistore.h"

#include <QString>
#include <QStringList>

// One section of nms.ini per element, named by the device's MAC as twelve upper-case hex digits.
namespace store {

// Keys of a record, in the order the loaders read them.
namespace key {
inline constexpr char name[] = "name";
inline constexpr char ip[] = "ip";
inline constexpr char mask[] = "mask";
inline constexpr char gw[] = "gw";
inline constexpr char input[] = "input";
inline constexpr char type[] = "type";
inline constexpr char tx[] = "tx";
inline constexpr char ver[] = "ver";
inline constexpr char bound[] = "bound";
inline constexpr char role[] = "role";
inline constexpr char multi[] = "multi";
inline constexpr char remote[] = "remote";
inline constexpr char att[] = "att";
inline constexpr char buf[] = "buf";
inline constexpr char sdl[] = "sdl";
inline constexpr char sdt[] = "sdt";
inline constexpr char sdm[] = "sdm";
inline constexpr char sn[] = "sn";
inline constexpr char sfn[] = "sfn";
inline constexpr char llo[] = "llo";
inline constexpr char snmpip[] = "snmpip";
inline constexpr char snmprw[] = "snmprw";
inline constexpr char snmpro[] = "snmpro";
inline constexpr char snmpnm[] = "snmpnm";
inline constexpr char snmpgw[] = "snmpgw";
inline constexpr char snmpdn[] = "snmpdn";
inline constexpr char snmptr[] = "snmptr";
inline constexpr char dly[] = "dly";
inline constexpr char srv[] = "srv";
} // namespace key

inline constexpr char kFamilyMacPrefix[] = "2E:8B:F2";

// The default a reader uses when the key is missing ("" where the record has none).
// Send configuration and ping use their own for "snmpip" and "snmprw"; see the constants below.
QString recordDefault(const QString &key);
inline constexpr char kDefaultSnmpIpForDevice[] = "192.168.1.15";
inline constexpr char kDefaultSnmpRwForDevice[] = "wrenfold";

// A section with more entries than this is refused as corrupted. The station itself writes at
// most 29 keys (every key of the table above), so anything well beyond that is not ours.
inline constexpr int kMaxRecordEntries = 64;
bool IsRecordWithinLimit(const QString &strSection, const QString &strfullpath);

// Six pairs of hexadecimal digits joined by ":", 17 characters: the only MAC text that makes an
// element key.
bool isColonMac(const QString &text);
QString Encode_MAC(const QString &srcMAC);
QString Decode_MAC(const QString &elementKey);
QString Encode_Name(const QString &srcName);
bool IsValidIPAddress(const QString &strIPAddress);
QStringList Split_IP(const QString &strIPAddress);

// Where nms.ini lives: the program's folder unless set (the --database option, tests).
QString NmsIniPath();
void setNmsIniPath(const QString &path);

} // namespace store
