#pragma once

#include "station/startupoptions.h"

#include <memory>

namespace station {
class InstanceLock;
}
namespace store {
class ElementDatabase;
}

namespace mainwindow {

class MainWindow;

// The station's start-up, in its fixed order: variant, stored interface, single instance,
// first-run notice, element tree, interface list, title. Returns the window to show, or null when
// another instance already runs (the operator has been told). The window's station works on
// `database`; `databaseNotice`, when set, says in the status bar where a default database was put.
std::unique_ptr<MainWindow> startStation(const station::StartupOptions &options,
                                         const store::ElementDatabase &database, station::InstanceLock &lock,
                                         const QString &databaseNotice = {});

} // namespace mainwindow
