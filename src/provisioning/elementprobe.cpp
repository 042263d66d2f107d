/*
 * Probes one device over SNMP and writes what it answers into the element database, under a
 * section derived from its MAC. A fixed table of rows drives the reads, and it is checked at
 * compile time against the catalogue's probe order; each row gives the parameter, where its answer
 * goes and the progress step to report. ProbeRun holds one probe's state. It reads the MAC first
 * and stops on silence, a malformed MAC or a foreign family. Then it walks the table, writing as
 * it goes, and finally decides the role from which parameters answered.
 */
#include "provisioning/elementprobe.h"

#include "platform/dottedquad.h"
#include "snmp/snmpengine.h"
#include "store/elementrecord.h"
#include "store/elementrole.h"

#include <iterator>
#include <set>

namespace provisioning {

namespace {

using snmp::catalogue::Param;
using T = ProbeRow::Target;
using M = ProbeRow::Miss;
namespace k = store::key;

// Order matters. Rows are read from top to bottom, so the held values (version, revision, remote,
// multicast) are read before the write that needs them. Progress must run from 2 upward in steps
// of one, which the check below enforces.
constexpr ProbeRow kRows[] = {
    {"Status: Getting device name", snmp::catalogue::DeviceName, T::Name, k::name, M::None, 2},
    {"Status: Getting device ETH IP", snmp::catalogue::IpAddress, T::Key, k::ip, M::None, 3},
    {"Status: Getting device ETH GW", snmp::catalogue::Gateway, T::Key, k::gw, M::None, 4},
    {"Status: Getting device ETH Mask", snmp::catalogue::NetworkMask, T::Key, k::mask, M::None, 5},
    {"Status: Getting device SFN option", snmp::catalogue::SfnOption, T::Key, k::sfn, M::None, 6},
    {"Status: Getting device detector mode", snmp::catalogue::SilenceMode, T::Key, k::sdm, M::Decoder, 7},
    {"Status: Getting device LowLatency option", snmp::catalogue::LowLatency, T::Key, k::llo, M::None, 8},
    {"Status: Getting device audio format", snmp::catalogue::AudioFormat, T::Key, k::type, M::None, 9},
    {"Status: Getting device audio source", snmp::catalogue::AudioSource, T::Key, k::input, M::Encoder, 10},
    {"Status: Getting device audio attenuation", snmp::catalogue::AudioAttenuation, T::Key, k::att, M::Decoder, 11},
    {"Status: Getting device TX type", snmp::catalogue::TxType, T::Key, k::tx, M::Encoder, 12},
    {"Status: Getting device remote IP", snmp::catalogue::RemoteAddress, T::HeldRemote, nullptr, M::None, 13},
    {"Status: Getting device multicast IP", snmp::catalogue::MulticastAddress, T::HeldMulticast, nullptr, M::None, 14},
    {"Status: Getting device buffer size", snmp::catalogue::BufferSize, T::Key, k::buf, M::Decoder, 15},
    {"Status: Getting device detector threshold", snmp::catalogue::SilenceThreshold, T::Key, k::sdl, M::None, 16},
    {"Status: Getting device detector timeout", snmp::catalogue::SilenceTimeout, T::Key, k::sdt, M::Decoder, 17},
    {"Status: Getting device DSP version", snmp::catalogue::DspVersion, T::HeldVersion, nullptr, M::None, 18},
    {"Status: Getting device DSP revison", snmp::catalogue::DspRevision, T::HeldRevision, nullptr, M::None, 19},
    {"Status: Getting device serial number", snmp::catalogue::SerialNumber, T::Key, k::sn, M::None, 20},
    {"Status: Getting device SNMP RW community", snmp::catalogue::WriteCommunity, T::Communities, k::snmprw, M::None, 21},
    {"Status: Getting device SNMP Mask", snmp::catalogue::AgentMaskInForce, T::Key, k::snmpnm, M::None, 22},
    {"Status: Getting device SNMP GW", snmp::catalogue::AgentGatewayInForce, T::Key, k::snmpgw, M::None, 23},
    {"Status: Getting device SNMP DNS", snmp::catalogue::AgentDnsInForce, T::Key, k::snmpdn, M::None, 24},
    {"Status: Getting device SNMP trap IP", snmp::catalogue::TrapDestination, T::Key, k::snmptr, M::None, 25},
};

// The rows read in the catalogue's probe order, after the MAC; a row out of place does not compile.
constexpr bool rowsFollowProbeOrder()
{
    // Example: with the MAC at order[0], kRows[0] must match order[1] and report 2, and the last
    // row, kRows[23], must match order[24] and report 25.
    constexpr auto &order = snmp::catalogue::kProbeOrder;
    if (order[0] != snmp::catalogue::MacAddress || std::size(kRows) + 1 != std::size(order))
        return false;
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        if (kRows[i].number != order[i + 1] || kRows[i].progress != int(i) + 2)
            return false;
    return true;
}
static_assert(rowsFollowProbeOrder());

} // namespace

// Control characters and DEL are replaced by \x and two lower-case hex digits, so a device's
// answer shows on one line; a tab, for instance, becomes \x09. Every other character is kept as it
// is.
QString printableDeviceText(const QString &text)
{
    QString shown;
    for (const QChar ch : text) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            shown += QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += ch;
    }
    return shown;
}

namespace {

// The working state of one probe; a fresh one per run.
class ProbeRun
{
public:
    // The engine, database and observer are held by reference, so they must outlive run(). A fresh
    // ProbeRun for each call keeps answered parameters and held values from carrying over between
    // probes.
    ProbeRun(snmp::SnmpEngine &engine, const store::ElementDatabase &database, const QString &host, const QString &community,
             const ElementProbe::Observer &observer)
        : m_engine(engine)
        , m_database(database)
        , m_host(platform::plainDottedQuad(host)) // stored as "snmpip": the form every later check compares
        , m_community(community)
        , m_observer(observer)
    {
    }

    ProbeResult run()
    {
        status(QString::fromLatin1(kProbeStarting));
        progress(1);

        const snmp::Exchange reply = m_engine.get(m_host, m_community, snmp::catalogue::MacAddress);
        const QString &mac = reply.value;
        // Only six hex pairs make a section name; any other answer is an invalid one.
        if (!reply.answered()) {
            // The engine's reason becomes the cause, which finish() appends to the final status
            // line.
            m_result.cause = reply.reason;
            return finish(ProbeOutcome::NoResponse, kProbeNoResponse);
        }
        if (!store::isColonMac(mac)) {
            m_result.cause = QStringLiteral("the MAC answer \"%1\" is not six hex pairs").arg(printableDeviceText(mac));
            return finish(ProbeOutcome::NoResponse, kProbeNoResponse);
        }
        // The first eight characters are the first three octets with their colons. A well-formed
        // MAC outside the family ends as NotFamily rather than NoResponse.
        if (mac.left(8) != QLatin1String(store::kFamilyMacPrefix)) {
            m_result.cause = QStringLiteral("MAC ") + mac;
            return finish(ProbeOutcome::NotFamily, kProbeNotFamily);
        }
        // The section is fixed before any write, so every later write of this probe lands in it.
        m_result.section = store::Encode_MAC(mac);

        for (const ProbeRow &row : kRows) {
            status(QString::fromLatin1(row.status));
            // readRow fails only when a database write fails; silence or an unstorable answer
            // still returns true and the probe goes on.
            if (!readRow(row))
                return storeFailed();
            progress(row.progress);
            // Version and revision are stored together as "version.revision" once the revision row
            // has been read, since the version row comes just before it. If both are silent, the
            // stored value is ".".
            if (row.target == T::HeldRevision && !write(k::ver, m_version + QLatin1Char('.') + m_revision))
                return storeFailed();
        }
        return decideRole();
    }

private:
    bool readRow(const ProbeRow &row)
    {
        // The held addresses start empty for this query: a silent device must not inherit a value.
        if (row.target == T::HeldRemote)
            m_remote.clear();
        if (row.target == T::HeldMulticast)
            m_multicast.clear();

        // Only a non-empty answer is recorded as answered for the role decision and written; an
        // empty one writes nothing for key rows.
        QString answer = m_engine.GetSNMP(m_host, m_community, row.number);
        // An answer the file cannot hold (a line break, a control byte) is an invalid answer for
        // this row: nothing is written for it and the probe goes on, as after silence.
        if (!store::unstorableValue(answer).isEmpty())
            answer.clear();
        if (!answer.isEmpty())
            m_answered.insert(row.number);
        switch (row.target) {
        case T::HeldVersion:
            m_version = answer;
            return true;
        case T::HeldRevision:
            m_revision = answer;
            return true;
        case T::HeldRemote:
            m_remote = answer;
            return true;
        case T::HeldMulticast:
            m_multicast = answer;
            return true;
        case T::Name:
            // A name passes through Encode_Name before it is stored, while plain key rows store
            // the text as it came.
            return answer.isEmpty() || write(row.key, store::Encode_Name(answer));
        case T::Key:
            return answer.isEmpty() || write(row.key, answer);
        case T::Communities:
            // A write-community answer also records the community this probe used as snmpro and
            // the probed host as snmpip. The && chain stops at the first write that fails.
            return answer.isEmpty()
                   || (write(k::snmprw, answer) && write(k::snmpro, m_community) && write(k::snmpip, m_host));
        }
        return true;
    }

    ProbeResult decideRole()
    {
        // Only which parameters gave a non-empty answer reaches the catalogue's rule; the answer
        // text itself plays no part.
        m_result.role = snmp::catalogue::decideRole([this](Param p) { return m_answered.count(p) != 0; });
        switch (m_result.role) {
        case snmp::catalogue::Role::Encoder:
            // An encoder stores its role, multicast and remote address, and a decoder stores its
            // role and multicast only. In both cases the held values are written even when empty.
            if (!write(k::role, store::storedRoleText(m_result.role)) || !write(k::multi, m_multicast)
                || !write(k::remote, m_remote))
                return storeFailed();
            break;
        case snmp::catalogue::Role::Decoder:
            if (!write(k::role, store::storedRoleText(m_result.role)) || !write(k::multi, m_multicast))
                return storeFailed();
            break;
        // Unknown writes no role and ends at full progress with RoleUndetermined; the rows already
        // written stay in the database.
        case snmp::catalogue::Role::Unknown:
            progress(kProbeProgressMaximum);
            return finish(ProbeOutcome::RoleUndetermined, kProbeRoleUndetermined);
        }
        progress(kProbeProgressMaximum);
        return finish(ProbeOutcome::Success, kProbeSuccess);
    }

    bool write(const char *key, const QString &value)
    {
        // On failure the database's error text goes into the result; callers stop at the first
        // false, so it is that write's error that is kept.
        const store::StoreResult written =
            m_database.write(m_result.section, QString::fromLatin1(key), value);
        if (!written)
            m_result.storeError = written.error;
        return written.ok;
    }

    ProbeResult storeFailed() { return finish(ProbeOutcome::StoreFailed, kProbeStoreFailed); }

    // When a cause was set, it is appended in parentheses to the outcome's text, and that line is
    // both reported as status and kept in the result.
    ProbeResult finish(ProbeOutcome outcome, const char *text)
    {
        m_result.outcome = outcome;
        QString line = QString::fromLatin1(text);
        if (!m_result.cause.isEmpty())
            line += QStringLiteral(" (") + m_result.cause + QLatin1Char(')');
        status(line);
        return m_result;
    }

    // Either callback may be unset, and it is then skipped, so a probe can run without an
    // observer.
    void status(const QString &text)
    {
        if (m_observer.status)
            m_observer.status(text);
    }
    void progress(int value)
    {
        if (m_observer.progress)
            m_observer.progress(value);
    }

    snmp::SnmpEngine &m_engine;
    const store::ElementDatabase &m_database;
    const QString m_host;
    const QString m_community;
    const ElementProbe::Observer &m_observer;
    ProbeResult m_result;
    std::set<int> m_answered;
    QString m_remote;
    QString m_multicast;
    QString m_version;
    QString m_revision;
};

} // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const ProbeRow> probeRows()
{
    return kRows;
}

ElementProbe::ElementProbe(snmp::SnmpEngine &engine, const store::ElementDatabase &database)
    : m_engine(engine)
    , m_database(database)
{
}

// Each call builds and discards its own ProbeRun, so ElementProbe keeps no probe state between
// calls, and the host is normalised anew on every call.
ProbeResult ElementProbe::run(const QString &strHostIP, const QString &strCommunity, const Observer &observer)
{
    return ProbeRun(m_engine, m_database, strHostIP, strCommunity, observer).run();
}

} // namespace provisioning
