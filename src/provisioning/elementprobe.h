#pragma once

#include "snmp/catalogue.h"
#include "store/elementdatabase.h"

#include <QString>

#include <functional>
#include <span>

namespace snmp {
class SnmpEngine;
}

namespace provisioning {

// Status lines of a probe, as the operator sees them (and scripts match them).
inline constexpr char kProbeStarting[] = "Status: Starting...";
inline constexpr char kProbeNoResponse[] = "Status: FAIL - No, or invalid response!";
inline constexpr char kProbeNotFamily[] = "Status: FAIL - Not a Korvalin device.";
inline constexpr char kProbeRoleUndetermined[] = "Status: FAIL - Problem determing role.";
inline constexpr char kProbeSuccess[] = "Status: Finished with SUCCESS!";
inline constexpr char kProbeStoreFailed[] = "Status: FAIL - Cannot write the local database.";

inline constexpr int kProbeProgressMaximum = 26;

// A device's text as one printable line (control characters as \xNN): a status line or a listed
// name must stay one line whatever the device sent.
QString printableDeviceText(const QString &text);

// One row of the probe after the MAC query: what it reads and where the answer goes.
struct ProbeRow
{
    enum class Target {
        Key,        // stored under `key` as answered
        Name,       // stored under "name" in its Encode_Name form
        HeldRemote, // kept until the role is known
        HeldMulticast,
        HeldVersion, // 36 and 37 make "ver" together
        HeldRevision,
        Communities, // "snmprw" from the answer, then the typed community and address
    };
    enum class Miss { None, Decoder, Encoder }; // which role test an unanswered row counts against

    const char *status;
    snmp::catalogue::Param number;
    Target target;
    const char *key;
    Miss miss;
    int progress;
};

std::span<const ProbeRow> probeRows();

enum class ProbeOutcome { Success, NoResponse, NotFamily, RoleUndetermined, StoreFailed };

struct [[nodiscard]] ProbeResult
{
    ProbeOutcome outcome = ProbeOutcome::NoResponse;
    snmp::catalogue::Role role = snmp::catalogue::Role::Unknown;
    QString section;    // the element key, once the MAC has been read
    QString storeError; // names the file and the reason when a write failed
    // Why the MAC query failed ("no answer from 127.0.30.22", "local port 2979 on 0.0.0.0 is in
    // use"), or the MAC of a device of another family; the last status line carries it too.
    QString cause;
    bool succeeded() const { return outcome == ProbeOutcome::Success; }
};

// Enrols a device by asking it: reads its identity and configuration one parameter at a time,
// writes each answer into its section at once, and decides its role. Shared by the add-element
// window and the command line, so both enrol a device identically.
class ElementProbe
{
public:
    struct Observer
    {
        std::function<void(const QString &status)> status;
        std::function<void(int value)> progress;
    };

    ElementProbe(snmp::SnmpEngine &engine, const store::ElementDatabase &database);

    // Every query uses the host and community given here. A write that fails stops the probe: what
    // is stored must never differ silently from what the operator was told. A failed probe's last
    // status line is its designed text followed by the cause in brackets.
    ProbeResult run(const QString &strHostIP, const QString &strCommunity, const Observer &observer = {});

private:
    snmp::SnmpEngine &m_engine;
    store::ElementDatabase m_database;
};

} // namespace provisioning
