// The main thread's one wake: an eventfd that every post, fired timer and stop signal
// writes, and that the blocking wait polls beside the X server's connection.
#include "platform/linux/os_linux.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{

std::atomic<int> WakeFd{-1};
// A wake has been written and not yet taken: further wakes write nothing.
std::atomic<int> WakeArmed{0};

} // namespace

void OsPrepareWake()
{
    if (WakeFd.load() >= 0) return;
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int none = -1;
    // Kept for the life of the process: a thread that posts late still finds it.
    if (fd >= 0 && !WakeFd.compare_exchange_strong(none, fd)) close(fd);
}

void OsWakeMainThread()
{
    int fd = WakeFd.load();
    if (fd < 0 || WakeArmed.exchange(1)) return;
    int saved = errno;
    uint64_t one = 1;
    // A full counter is already readable: nothing is lost when this write fails.
    ssize_t written = write(fd, &one, sizeof one);
    (void)written;
    errno = saved;
}

int OsWaitForWake(int serverFd, int milliseconds)
{
    OsPrepareWake();
    int fd = WakeFd.load();
    if (fd < 0) {
        // No descriptor to spare: short sleeps, each taken for a wake, stand in for it.
        constexpr int kStandInMs = 10;
        pollfd server{serverFd, POLLIN, 0};
        poll(&server, serverFd >= 0 ? 1 : 0, milliseconds < kStandInMs ? milliseconds : kStandInMs);
        return 1;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {serverFd, POLLIN, 0}};
    if (poll(fds, serverFd >= 0 ? 2 : 1, milliseconds) <= 0 || !(fds[0].revents & POLLIN)) return 0;
    // Emptied first, then disarmed: a wake written meanwhile stays readable, and one asked
    // for afterwards is written again. Both come before the caller looks at what it was for.
    uint64_t value = 0;
    ssize_t got = read(fd, &value, sizeof value);
    (void)got;
    WakeArmed.exchange(0);
    return 1;
}
