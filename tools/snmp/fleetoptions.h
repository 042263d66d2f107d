#pragma once

#include "healthformat.h"
#include "listenaddress.h"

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
    bool allowRemote = false;
    quint16 devicePort = 161;
    QString localAddress = QStringLiteral("0.0.0.0");
    bool help = false;
};

inline constexpr int kStatusDefaultInterval = 2;
inline constexpr int kServeDefaultInterval = 10;
inline constexpr int kMinInterval = 2; // the monitor's own range
inline constexpr int kMaxInterval = 3600;

// The verb of a command line when it is `status` or `serve`, skipping options and their values.
std::optional<FleetOptions::Verb> fleetVerb(const QStringList &arguments);

// Parses a whole command line whose verb is `status` or `serve`; the reason when it is wrong.
std::optional<FleetOptions> parseFleetOptions(const QStringList &arguments, QString *error);

QString fleetUsage();

} // namespace snmptool
