#pragma once

#include <functional>

// The station's clock-driven pauses (1 s start of a push, 6 s between sets, 3 s status clear, ...)
// keep their real values in the program; tests shrink them here. Every timer interval and
// deadline the station uses passes through scaledInterval().
namespace platform {

int scaledInterval(int milliseconds);

// Divides every interval by `divisor` (>= 1) until reset with 1. For tests only.
void setIntervalDivisor(int divisor);
int intervalDivisor();

// A pause the station waits on purpose, for the device's sake (the 6 s after each verified set):
// the interval to wait, scaled like any other. The length the program asks for is told to the
// watcher first, undivided, so a test that shortens every wait still sees the program's own value.
int pauseInterval(int requestedMs);

// Told every requested pause length; an empty watcher stops it. For tests only.
using PauseWatcher = std::function<void(int requestedMs)>;
void setPauseWatcher(PauseWatcher watcher);

} // namespace platform
