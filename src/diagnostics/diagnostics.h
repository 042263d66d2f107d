#pragma once

#include <QList>

class QPushButton;
class QWidget;

namespace fleet {
struct CounterSample;
}
namespace station {
class Station;
}

namespace diagnostics {

// The diagnostics of the loaded element, each window shown modally.
void showStatistics(station::Station &station, QWidget *parent); // frmStatistics
// The same, its plots starting with the fleet monitor's earlier polls of the element.
void showStatistics(station::Station &station, QWidget *parent, const QList<fleet::CounterSample> &history);
void showAdjust(station::Station &station, QWidget *parent);     // frmAdjust

// Wires the main window's cmdPing: a click pings the current element's management address.
void attachPing(station::Station &station, QPushButton *cmdPing);

} // namespace diagnostics
