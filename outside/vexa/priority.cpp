#include "outside/vexa/priority.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vexa {

namespace {

// High enough to run before ordinary work, below the kernel's own threads and the IRQ
// threads of sound cards.
constexpr int kRealtimePriority = 70;

bool TryFifo(int priority) {
    if (priority <= 0) return false;
    sched_param param{};
    param.sched_priority = std::min(priority, sched_get_priority_max(SCHED_FIFO));
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

} // namespace

ThreadPriority RaiseDeviceThreadPriority() {
    if (TryFifo(kRealtimePriority)) return ThreadPriority::Realtime;
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        TryFifo(static_cast<int>(std::min<rlim_t>(limit.rlim_cur, kRealtimePriority))))
        return ThreadPriority::Realtime;

    // The nice value of this thread only: Linux keeps it per thread id.
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    int lowest = -20;
    if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        lowest = std::max(-20, 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40)));
    const int current = getpriority(PRIO_PROCESS, tid);
    for (int nice = lowest; nice < current; ++nice)
        if (setpriority(PRIO_PROCESS, tid, nice) == 0) return ThreadPriority::Raised;
    return ThreadPriority::Normal;
}

} // namespace vexa
