#pragma once

// The station's clock-driven pauses (1 s start of a push, 6 s between sets, 3 s status clear, ...)
// keep their real values in the program; tests shrink them here. Every timer interval and
// deadline the station uses passes through scaledInterval().
namespace platform {

int scaledInterval(int milliseconds);

// Divides every interval by `divisor` (>= 1) until reset with 1. For tests only.
void setIntervalDivisor(int divisor);
int intervalDivisor();

} // namespace platform
