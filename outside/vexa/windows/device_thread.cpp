// The device thread on Windows: its stop request is a manual-reset event, and its sleeps wait
// on that event and a high-resolution waitable timer together.
#include "outside/vexa/device_thread.h"

#include "outside/vexa/render.h"

#include <windows.h>

namespace vexa {

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

int64_t CounterFrequency() {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

HANDLE NewTimer() {
    // Without the high-resolution flag (before Windows 10 1803) a wait ends on the system's
    // timer tick, up to 15.6 ms late.
    HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                      TIMER_ALL_ACCESS);
    if (t == nullptr) t = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    return t;
}

} // namespace

int64_t MonotonicNanoseconds() {
    static const int64_t frequency = CounterFrequency();
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    // Split so that the product cannot overflow after a long uptime.
    const int64_t seconds = c.QuadPart / frequency;
    const int64_t rest = c.QuadPart % frequency;
    return seconds * 1000000000 + rest * 1000000000 / frequency;
}

DeviceThread::DeviceThread()
    : wake_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), timer_(NewTimer()) {}

DeviceThread::~DeviceThread() {
    RequestStop();
    Join();
    if (wake_ != nullptr) CloseHandle(wake_);
    if (timer_ != nullptr) CloseHandle(timer_);
}

bool DeviceThread::Launch(std::function<void()> body) {
    if (wake_ == nullptr || timer_ == nullptr) return false;
    Join();
    ResetEvent(wake_);
    stop_.store(false, std::memory_order_release);
    try {
        thread_ = std::thread([body = std::move(body)] {
            MarkDeviceThread();
            body();
        });
    } catch (...) {
        return false;
    }
    return true;
}

void DeviceThread::RequestStop() {
    stop_.store(true, std::memory_order_release);
    if (wake_ != nullptr) SetEvent(wake_);
}

void DeviceThread::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool DeviceThread::SleepUntil(int64_t deadline) {
    for (;;) {
        if (StopRequested()) return false;
        const int64_t left = deadline - MonotonicNanoseconds();
        if (left <= 0) return true;
        LARGE_INTEGER due{};
        due.QuadPart = -(left + 99) / 100; // relative, in 100 ns units
        HANDLE waits[2] = {wake_, timer_};
        if (!SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
            WaitForSingleObject(wake_, static_cast<DWORD>(left / 1000000 + 1));
            continue;
        }
        WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    }
}

} // namespace vexa
