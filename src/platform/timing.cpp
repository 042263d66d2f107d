/*
 * Keeps a process-wide divisor for timer intervals, plus an optional watcher that is told of each
 * deliberate pause before the pause is scaled.
 */
#include "platform/timing.h"

#include <algorithm>

namespace platform {

namespace {
int g_divisor = 1;
PauseWatcher g_pauseWatcher;
} // namespace

int scaledInterval(int milliseconds)
{
    // Integer division truncates: with a divisor of 4, 1000 ms becomes 250 and 3 ms becomes 0.
    return milliseconds / g_divisor;
}

void setIntervalDivisor(int divisor)
{
    g_divisor = std::max(1, divisor);
}

int intervalDivisor()
{
    return g_divisor;
}

int pauseInterval(int requestedMs)
{
    if (g_pauseWatcher)
        g_pauseWatcher(requestedMs);
    return scaledInterval(requestedMs);
}

void setPauseWatcher(PauseWatcher watcher)
{
    g_pauseWatcher = std::move(watcher);
}

} // namespace platform
