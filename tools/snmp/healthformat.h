#pragma once

#include "exposition.h"
#include "healthrow.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>

// The three shapes of a fleet's health: aligned text columns for a person, a JSON array for a
// script, the Prometheus exposition for a scraper. Pure functions over rows.
namespace snmptool {

enum class OutputFormat { Text, Json, Prometheus };
std::optional<OutputFormat> parseOutputFormat(const QString &name);

// One line per element under a header: NAME MAC ADDRESS STATE REASON. Control characters in
// values (a name may hold anything) are shown as \xNN, so each element stays on its own line.
QByteArray formatText(const QList<HealthRow> &rows);
// [{"name":..,"mac":..,"address":..,"state":..,"reason":..}, ...]
QByteArray formatJson(const QList<HealthRow> &rows);

// Adds more metric families to an exposition (the fleet's own come first).
using MetricFamilies = std::function<void(Exposition &)>;
// The fleet's families: tramelon_up, tramelon_state, the counters per element, and the last round's
// duration when known.
QByteArray formatPrometheus(const QList<HealthRow> &rows, std::optional<double> roundSeconds,
                            const QList<MetricFamilies> &more = {});

} // namespace snmptool
