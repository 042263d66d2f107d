#pragma once

// Routes the station's message boxes (platform::showMessage) to real modal QMessageBoxes.
namespace mainwindow {
void installWidgetMessageBoxes();
inline constexpr char kProgramTitle[] = "Tramelon SNMP NMS";
}
