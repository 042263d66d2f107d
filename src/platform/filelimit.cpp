/*
 * Lifts the soft open-file limit to the hard limit and reports the soft limit then in force.
 */
#include "platform/filelimit.h"

#include <sys/resource.h>

namespace platform {

long raiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        // Read again so the result is the limit in force, even when setrlimit failed.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<long>(limit.rlim_cur);
}

} // namespace platform
