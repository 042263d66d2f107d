#include "platform/timing.h"

#include <algorithm>

namespace platform {

namespace {
int g_divisor = 1;
}

int scaledInterval(int milliseconds)
{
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

} // namespace platform
