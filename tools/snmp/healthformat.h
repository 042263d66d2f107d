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
// A state as a label value: snake case ("AUDIO LOST" is audio_lost), the texts people read unchanged.
QString stateLabelValue(const QString &state);
// The fleet's families: tramelon_element_info (the one series naming each element), then by mac
// alone tramelon_up, tramelon_state and the device's counters, and the last round's duration
// when known.
QByteArray formatPrometheus(const QList<HealthRow> &rows, std::optional<double> roundSeconds,
                            const QList<MetricFamilies> &more = {});

} // namespace snmptool
