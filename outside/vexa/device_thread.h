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
    // Readable once a stop is requested: device threads poll it beside their own descriptors.
    int WakeDescriptor() const { return wake_; }
    // Sleeps until the monotonic time in nanoseconds; false when a stop was requested.
    bool SleepUntil(int64_t deadline);

  private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int wake_ = -1;
};

int64_t MonotonicNanoseconds();

} // namespace vexa

#endif
