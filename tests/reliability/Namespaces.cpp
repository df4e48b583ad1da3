#include "Namespaces.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "LinkControl.h"

namespace quenmara::test {

std::string EnterOwnNetworkNamespace() {
    if (geteuid() != 0)
        return "needs root to create a network namespace";
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
    // /proc/sys/net shows the namespace of whoever opens it. A kernel without IPv6 has no
    // such file, and nothing to switch off.
    for (const char* path : {"/proc/sys/net/ipv6/conf/all/disable_ipv6",
                             "/proc/sys/net/ipv6/conf/default/disable_ipv6"})
        std::ofstream(path) << "1\n";
    if (const int error = BringUpLoopback(); error < 0)
        return std::string("bringing lo up failed: ") + std::strerror(-error);
    return {};
}

int OpenSpareNamespace() {
    int result = -EINVAL;
    // unshare() moves the calling thread only; the thread ends, the descriptor keeps the
    // namespace.
    std::thread([&result] {
        if (unshare(CLONE_NEWNET) != 0) {
            result = -errno;
            return;
        }
        const int fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        result = fd >= 0 ? fd : -errno;
    }).join();
    return result;
}

} // namespace quenmara::test
