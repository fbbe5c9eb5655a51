#include "DescriptorTable.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Ostrel::DescriptorTable {

int reserve(int size)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    const rlim_t allowed = limit.rlim_cur == RLIM_INFINITY ? rlim_t(size) : std::min(rlim_t(size), limit.rlim_cur);
    const int target = int(allowed);
    if (target < 1)
        return 0;
    // Held open already: the table holds it.
    if (::fcntl(target - 1, F_GETFD) != -1)
        return target;
    // A descriptor of our own to copy: the standard ones may be closed.
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe < 0)
        return 0;
    // The lowest free descriptor at or above the last one the table must hold:
    // the table grows to hold it, and nothing open is touched (as dup2 would).
    const int high = ::fcntl(probe, F_DUPFD_CLOEXEC, target - 1);
    ::close(probe);
    if (high < 0)
        return 0;
    ::close(high);
    return target;
}

} // namespace Ostrel::DescriptorTable
