// The 1..32 priority scale on Linux: nice values relative to the process's main thread, and
// real-time scheduling for time-critical threads where the system allows it.
#include "platform/os/common/thread_record.h"
#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace os::detail {
namespace {

constexpr int RealTimePriority = 10; // above every normal thread, below the system's own

// The lowest nice value this process may set (RLIMIT_NICE counts from 20 down).
int LowestAllowedNice() {
    rlimit limit;
    if (getrlimit(RLIMIT_NICE, &limit) != 0) return 19;
    if (limit.rlim_cur == RLIM_INFINITY) return -20;
    return std::clamp(20 - int(std::min<rlim_t>(limit.rlim_cur, 40)), -20, 19);
}

bool SetNice(int nice) {
    return setpriority(PRIO_PROCESS, id_t(gettid()), std::clamp(nice, -20, 19)) == 0;
}

// Without the privilege a thread may go down to the RLIMIT_NICE bound, and never needs to
// go above the nice value it already has.
void SetNiceAsAllowed(int nice) {
    if (SetNice(nice)) return;
    errno = 0;
    int current = getpriority(PRIO_PROCESS, id_t(gettid()));
    if (current == -1 && errno != 0) return;
    SetNice(std::max(nice, std::min(current, LowestAllowedNice())));
}

int NiceOffset(int priority) {
    if (priority <= 1) return 19;
    if (priority >= 31) return -19;
    return PriorityNormal - priority; // 2..30 give +14..-14
}

} // namespace

void ApplyPriority(int priority) {
    if (priority == PriorityNormal) return;
    errno = 0;
    int base = getpriority(PRIO_PROCESS, id_t(getpid()));
    if (base == -1 && errno != 0) base = 0;
    if (priority >= PriorityTimeCritical) {
        sched_param param{};
        param.sched_priority = RealTimePriority;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return;
        // Not allowed: the highest normal priority this process may give.
        SetNiceAsAllowed(base - 20);
        return;
    }
    SetNiceAsAllowed(base + NiceOffset(priority));
}

} // namespace os::detail
