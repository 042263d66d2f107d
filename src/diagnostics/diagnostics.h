#pragma once

class QPushButton;
class QWidget;
class Station;

// The diagnostics of the loaded element, each window shown modally.
void showStatistics(Station &station, QWidget *parent); // frmStatistics
void showAdjust(Station &station, QWidget *parent);     // frmAdjust

// Wires the main window's cmdPing: a click pings the current element's management address.
void attachPing(Station &station, QPushButton *cmdPing);
