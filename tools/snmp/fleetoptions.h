#pragma once

#include "healthformat.h"
#include "listenaddress.h"
#include "shard.h"

#include "fleet/fleethealth.h"

#include <QString>
#include <QStringList>

#include <optional>

// The command lines of `status` (one look at the fleet) and `serve` (metrics while it runs).
namespace snmptool {

struct FleetOptions
{
    enum class Verb { Status, Serve };
    Verb verb = Verb::Status;
    QString database;          // empty: the station's own default
    int intervalSeconds = 0;   // 0: the verb's default
    OutputFormat format = OutputFormat::Text;
    std::optional<ListenAddress> listen;
    std::optional<ListenAddress> trapListen; // serve: where traps are received, none when absent
    bool allowRemote = false;
    Shard shard;                             // serve: the share of the fleet it watches
    quint16 devicePort = 161;
    QString localAddress = QStringLiteral("0.0.0.0");
    fleet::HealthRules rules;                // --errors-per-minute, --bad-syncs-per-minute
    bool ignoreAcknowledged = false;         // status: acknowledged problems leave the exit status alone
    QString group;                           // status: only that group's elements; empty: all
    bool help = false;
};

inline constexpr int kStatusDefaultInterval = 2;
inline constexpr int kServeDefaultInterval = 10;
// serve runs the monitor's schedule and takes its range; status only spaces its two polls, and a
// second is enough for the counters to move.
inline constexpr int kMinStatusInterval = 1;
inline constexpr int kMinServeInterval = 2;
inline constexpr int kMaxInterval = 3600;

// The verb of a command line when it is `status` or `serve`, skipping options and their values.
std::optional<FleetOptions::Verb> fleetVerb(const QStringList &arguments);

// Parses a whole command line whose verb is `status` or `serve`; the reason when it is wrong.
std::optional<FleetOptions> parseFleetOptions(const QStringList &arguments, QString *error);

QString fleetUsage();

} // namespace snmptool
