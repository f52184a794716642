// The thread of a device, with a stop request that also wakes it from its waits.
#ifndef VEXA_DEVICE_THREAD_H
#define VEXA_DEVICE_THREAD_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace vexa {

class DeviceThread {
  public:
    DeviceThread();
    ~DeviceThread();
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;

    // Starts body on a new thread; false when no thread can be made.
    bool Launch(std::function<void()> body);
    // Any thread, also the device thread itself.
    void RequestStop();
    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
    // Waits for the thread to end; does nothing when called from it or when none runs.
    void Join();
#ifdef _WIN32
    // An event HANDLE, set once a stop is requested: device threads wait on it beside their own.
    void* WakeEvent() const {
        return wake_;
    }
#else
    // Readable once a stop is requested: device threads poll it beside their own descriptors.
    int WakeDescriptor() const {
        return wake_;
    }
#endif
    // Sleeps until the monotonic time in nanoseconds; false when a stop was requested.
    bool SleepUntil(int64_t deadline);

  private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
#ifdef _WIN32
    void* wake_ = nullptr;  // a manual-reset event
    void* timer_ = nullptr; // a waitable timer for SleepUntil
#else
    int wake_ = -1;
#endif
};

int64_t MonotonicNanoseconds();

// How late SleepUntil may wake without the device being late: Windows' timers (and Wine's)
// wake up to a millisecond or so after their time, Linux's within microseconds.
#ifdef _WIN32
inline constexpr int64_t kWakeSlackNanos = 2'000'000;
#else
inline constexpr int64_t kWakeSlackNanos = 0;
#endif

} // namespace vexa

#endif
