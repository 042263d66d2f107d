#pragma once

// The keys of an element's record and the default a reader takes when one is missing: the one
// table the store's readers, the catalogue (which parameter is stored under which key) and the
// push (what a missing key compares as) all use. Header-only and free of Qt, so programs built
// from a few sources (the fuzz targets) can use the catalogue without the rest of the store.
namespace store {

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
// Added by this station beside the designed keys, which know nothing of it: the table below (and
// with it the catalogue, the push and the loaders' comparisons) leaves it out. Read only by
// readElement (store::Element::group).
inline constexpr char group[] = "group";
} // namespace key

struct RecordKey
{
    const char *name;
    const char *defaultValue; // "" where the record has none
};

// Every key of a record, in the order the loaders read them. "snmpip" and "snmprw" have no
// default here: send configuration and ping use their own (elementrecord.h).
inline constexpr RecordKey kRecordKeys[] = {
    {key::name, ""},
    {key::ip, ""},
    {key::mask, ""},
    {key::gw, ""},
    {key::input, ""},
    {key::type, ""},
    {key::tx, ""},
    {key::ver, "2.00"},
    {key::bound, "0"},
    {key::role, ""},
    {key::multi, "239.255.255.239"},
    {key::remote, "192.168.1.91"},
    {key::att, "0"},
    {key::buf, "1"},
    {key::sdl, "37"},
    {key::sdt, "43"},
    {key::sdm, "0"},
    {key::sn, ""},
    {key::sfn, "0"},
    {key::llo, "0"},
    {key::snmpip, ""},
    {key::snmprw, ""},
    {key::snmpro, ""},
    {key::snmpnm, ""},
    {key::snmpgw, ""},
    {key::snmpdn, ""},
    {key::snmptr, ""},
    {key::dly, "0"},
    {key::srv, "0"},
};

} // namespace store
