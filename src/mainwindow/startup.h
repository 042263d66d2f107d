#pragma once

#include "mainwindow/startupoptions.h"

#include <memory>

class InstanceLock;
class MainWindow;

// The station's start-up, in its fixed order: variant, stored interface, single instance,
// first-run notice, element tree, interface list, title. Returns the window to show, or null when
// another instance already runs (the operator has been told).
std::unique_ptr<MainWindow> startStation(const mainwindow::StartupOptions &options, InstanceLock &lock);
