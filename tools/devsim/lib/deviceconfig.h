#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

#include <optional>

// What one simulated device is: its role, addresses, communities, starting values and injected faults.
namespace devsim {

enum class Role { Encoder, Decoder, Any };

QString roleName(Role role); // "encoder", "decoder", "any"
std::optional<Role> roleFromName(const QString &name);

// Faults a test or the command line injects; they may be changed while the device runs.
struct Faults
{
    QSet<int> silent;           // parameters whose requests get no answer at all
    QMap<int, int> errorStatus; // parameter -> error-status of the reply (with its error-index)
    QSet<int> wrong;            // a set of these is echoed with a value other than the one set, and changes nothing
    int delayMs = 0;            // latency of every reply (SNMP and delay responder)
    int dropPercent = 0;        // share of requests dropped without a reply, 0 to 100
    // parameter -> ms: a SetRequest for it stops the agent that long, as a unit paused mid-exchange
    // does; that request and every one arriving meanwhile are then handled in order (applied and
    // answered late).
    QMap<int, int> stallOnSet;
    // SNMP replies leave from this address (same port) instead of the agent's: a unit behind a
    // NAT or with two interfaces. Empty: from the agent's own address.
    QString answerFrom;

    // Traffic faults: counters that tell a monitor the link is in trouble. A change takes effect
    // from the next read of a counter on; what the counters reached so far stays.
    bool audioStopped = false;  // OK audio frames (4, 6) and the Ethernet frames carrying them stop growing
    bool syncStopped = false;   // good PTP syncs (23) stop growing
    int badAudioPerSecond = 0;  // bad audio frames (3, 5) grow this much faster, per second
    int badRxPerSecond = 0;     // bad RX frames (16)
    int badSyncPerSecond = 0;   // bad PTP syncs (21)
};

inline constexpr char kDefaultReadCommunity[] = "mossgate";
inline constexpr char kDefaultWriteCommunity[] = "wrenfold";
inline constexpr int kDefaultPropagationDelayNs = 1200000;
inline constexpr int kDefaultJitterNs = 40000;
// A healthy link still loses a frame now and then: each error counter (bad audio frames, bad RX
// frames, bad PTP syncs with SFN) of a device without faults grows this much a minute.
inline constexpr double kDefaultBackgroundErrorsPerMinute = 0.1;
inline constexpr double kMaxBackgroundErrorsPerMinute = 60000;

struct DeviceConfig
{
    Role role = Role::Decoder;
    QString address;      // the agent's management address, dotted quad
    QString audioAddress; // parameter 14 and the delay responder; empty means `address`
    QString mac;          // colon form; empty means derived from `address` (2E:8B:F2 + its last three bytes)
    QString readCommunity = QString::fromLatin1(kDefaultReadCommunity);
    QString writeCommunity = QString::fromLatin1(kDefaultWriteCommunity);
    // Starting parameter values by record key ("name", "att", "sfn", "ver" = "4.12", ...), in order.
    QList<QPair<QString, QString>> values;
    Faults faults;
    int propagationDelayNs = kDefaultPropagationDelayNs; // mean one-way delay the responder measures
    int jitterNs = kDefaultJitterNs;
    int additionalDelayNs = 0; // delay responder: additional delay in force
    bool autoServo = false;
    double backgroundErrorsPerMinute = kDefaultBackgroundErrorsPerMinute; // 0: a link that never errs
};

struct ParsedDevice
{
    std::optional<DeviceConfig> config;
    QString error; // set when config is empty: what is wrong with the text
};

// "ROLE@ADDRESS[,key=value...]", as the command line and the config file give a device.
// Checks the syntax, the role, the keys and the fault values; parameter values are checked when
// the device is built (Simulator::addDevice).
ParsedDevice parseDevice(const QString &text);

// The record key of a parameter number, or the parameter number of a key (0 when unknown).
int parameterForKey(const QString &key);

} // namespace devsim
