// The wait words of this layer on Windows: WaitOnAddress, with a deadline on the
// performance counter.
#include <windows.h>
// After windows.h, which they need.
#include <mmsystem.h>

#include "platform/os/common/thread_record.h"
#include <algorithm>
#include <climits>

namespace os::detail {
namespace {

int64_t Frequency() {
    static const int64_t frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return int64_t(value.QuadPart);
    }();
    return frequency;
}

// Timed waits end on the system's timer tick, 15.6 ms unless a program asks for 1 ms.
void UseFineTimer() {
    static const bool fine = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)fine;
}

} // namespace

int64_t MonotonicNanoseconds() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const int64_t ticks = now.QuadPart, frequency = Frequency();
    return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

int64_t DeadlineAfter(uint32_t ms) {
    if (ms == Infinite) return NoDeadline;
    return MonotonicNanoseconds() + int64_t(ms) * 1000000;
}

// Returns early on a wake, on a changed word or spuriously; callers re-check their state.
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, int64_t deadline) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    DWORD ms = INFINITE;
    if (deadline != NoDeadline) {
        const int64_t left = deadline - MonotonicNanoseconds();
        if (left <= 0) return;
        UseFineTimer();
        ms = DWORD(std::min<int64_t>((left + 999999) / 1000000, INFINITE - 1));
    }
    WaitOnAddress(reinterpret_cast<volatile void*>(word), &expected, sizeof expected, ms);
}

void FutexWake(std::atomic<uint32_t>* word, int count) {
    if (count == 1)
        WakeByAddressSingle(reinterpret_cast<void*>(word));
    else
        WakeByAddressAll(reinterpret_cast<void*>(word));
}

} // namespace os::detail
