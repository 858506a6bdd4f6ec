// Time pairs, wall-clock seconds, the plain sleep and the monotonic clock of the layer.
#include "platform/linux/os_linux.h"
#include "platform/time_console.h"

#include <cerrno>
#include <sys/time.h>
#include <time.h>

// Wall-clock times are pairs of seconds and microseconds, and the arithmetic on them relies on the
// microseconds staying below 1000000, as OsGetTime delivers them. Sleeping uses the monotonic
// clock instead: OsDelay splits its milliseconds and SleepNanoseconds turns each part into a
// deadline.
void OsGetTime(OsTime *out)
{
    timeval now;
    gettimeofday(&now, nullptr);
    out->seconds = static_cast<uint32_t>(now.tv_sec);
    out->microseconds = static_cast<uint32_t>(now.tv_usec);
}

OsTime *OsSubTime(OsTime *a, const OsTime *b)
{
    if (a->microseconds < b->microseconds) {
        // Borrows one second: 5 s 200000 less 3 s 700000 gives 1 s 500000. The unsigned difference
        // wraps and the added million brings it back into range.
        a->microseconds = a->microseconds - b->microseconds + 1000000u;
        a->seconds = a->seconds - b->seconds - 1;
    } else {
        a->microseconds -= b->microseconds;
        a->seconds -= b->seconds;
    }
    return a;
}

OsTime *OsAddTime(OsTime *a, const OsTime *b)
{
    a->seconds += b->seconds;
    a->microseconds += b->microseconds;
    // One carry is enough, since two valid parts add up to at most 1999998.
    if (a->microseconds > 999999u) {
        a->seconds += 1;
        a->microseconds -= 1000000u;
    }
    return a;
}

int OsCompareTime(const OsTime *a, const OsTime *b)
{
    if (a->seconds != b->seconds) return a->seconds < b->seconds ? -1 : 1;
    if (a->microseconds != b->microseconds) return a->microseconds < b->microseconds ? -1 : 1;
    return 0;
}

double OsGetSeconds()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
}

int64_t OsMonotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Sleeps on the monotonic clock up to an absolute deadline, so that signals and
// wall-clock changes neither cut nor stretch the sleep.
static void SleepNanoseconds(int64_t nanoseconds)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    int64_t end = static_cast<int64_t>(deadline.tv_sec) * 1000000000 + deadline.tv_nsec + nanoseconds;
    deadline.tv_sec = static_cast<time_t>(end / 1000000000);
    deadline.tv_nsec = static_cast<long>(end % 1000000000);
    // A signal ends the call early with EINTR; the deadline is absolute, so repeating it does not
    // lengthen the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void OsDelay(int milliseconds)
{
    if (milliseconds <= 0) return;
    int seconds = milliseconds / 1000;
    // 2500 ms sleeps 2 s here and the remaining 500 ms below, each with its own deadline.
    if (seconds > 0) SleepNanoseconds(static_cast<int64_t>(seconds) * 1000000000);
    int rest = milliseconds % 1000;
    if (rest > 0) SleepNanoseconds(static_cast<int64_t>(rest) * 1000000);
}
