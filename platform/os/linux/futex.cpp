#include "platform/os/common/thread_record.h"
#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace os::detail {

int64_t MonotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t DeadlineAfter(uint32_t ms) {
    if (ms == Infinite) return NoDeadline;
    return MonotonicNanoseconds() + int64_t(ms) * 1000000;
}

static uint32_t* FutexAddress(std::atomic<uint32_t>* word) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    static_assert(std::atomic<uint32_t>::is_always_lock_free);
    return reinterpret_cast<uint32_t*>(word);
}

// Returns early on a wake, on a changed word or on a signal; callers re-check their state.
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, int64_t deadline) {
    timespec until;
    timespec* timeout = nullptr;
    if (deadline != NoDeadline) {
        until.tv_sec = time_t(deadline / 1000000000);
        until.tv_nsec = long(deadline % 1000000000);
        timeout = &until;
    }
    // The bitset form takes an absolute CLOCK_MONOTONIC deadline, so early returns lose nothing.
    syscall(SYS_futex, FutexAddress(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected,
            timeout, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWake(std::atomic<uint32_t>* word, int count) {
    syscall(SYS_futex, FutexAddress(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count, nullptr, nullptr,
            0);
}

} // namespace os::detail
