#pragma once

// Servers that hold a socket per device or per client outgrow the usual soft limit of 1,024
// open files long before the hard limit; raising it needs no privilege.
namespace platform {

// Raises the soft open-file limit to the hard one; the limit now in force, or -1 when unknown.
long raiseFileLimit();

} // namespace platform
