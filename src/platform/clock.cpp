// The clock and the precise sleep.

#include "platform/platform.h"
#include "platform/platform_local.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

int64_t tovl_clock_us()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int tovl_time_now(int* seconds, int* microseconds)
{
    int64_t now = tovl_clock_us();
    *seconds = int(now / 1000000);
    *microseconds = int(now % 1000000);
    return 1;
}

// Sleeps the whole milliseconds less one, then yields until the deadline, so
// the wake-up lands on the deadline rather than a scheduler tick later.
void tovl_sleep(int seconds, int microseconds)
{
    int64_t start = tovl_clock_us();
    int64_t duration = int64_t(seconds) * 1000000 + microseconds;
    if (duration < 0)
        duration = 0;
    int64_t ms = duration / 1000;
    if (ms >= 2)
        ms -= 1;

    timespec rest = {time_t(ms / 1000), long(ms % 1000) * 1000000};
    while (nanosleep(&rest, &rest) == -1 && errno == EINTR) {
    }

    int64_t deadline = start + duration;
    do {
        sched_yield();
    } while (tovl_clock_us() < deadline);
}
