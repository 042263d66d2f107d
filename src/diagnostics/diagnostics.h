#pragma once

#include <QList>

class QPushButton;
class QWidget;
class Station;

namespace station {
struct CounterSample;
}

// The diagnostics of the loaded element, each window shown modally.
void showStatistics(Station &station, QWidget *parent); // frmStatistics
// The same, its plots starting with the fleet monitor's earlier polls of the element.
void showStatistics(Station &station, QWidget *parent, const QList<::station::CounterSample> &history);
void showAdjust(Station &station, QWidget *parent);     // frmAdjust

// Wires the main window's cmdPing: a click pings the current element's management address.
void attachPing(Station &station, QPushButton *cmdPing);
