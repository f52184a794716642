/*
 * Runs one device body on its own thread and lets another thread end it promptly. RequestStop sets
 * a flag and signals an eventfd, which cuts short a wait in SleepUntil; the body has to return by
 * itself once it sees the stop.
 */
#include "outside/vexa/device_thread.h"

#include "outside/vexa/render.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vexa {

int64_t MonotonicNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

DeviceThread::DeviceThread() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DeviceThread::~DeviceThread() {
    RequestStop();
    Join();
    if (wake_ >= 0) close(wake_);
}

bool DeviceThread::Launch(std::function<void()> body) {
    if (wake_ < 0) return false;
    // Assigning to a std::thread that is still joinable would terminate the program.
    Join();
    uint64_t drained = 0;
    // Clears a wake-up left from an earlier stop, which would make every ppoll return at once.
    while (read(wake_, &drained, sizeof drained) > 0) {
    }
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
    const uint64_t one = 1;
    if (wake_ >= 0) {
        const ssize_t n = write(wake_, &one, sizeof one);
        (void)n; // a full counter wakes the thread just as well
    }
}

void DeviceThread::Join() {
    // A thread cannot join itself, so a call from the body returns without waiting.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool DeviceThread::SleepUntil(int64_t deadline) {
    for (;;) {
        if (StopRequested()) return false;
        const int64_t left = deadline - MonotonicNanoseconds();
        if (left <= 0) return true;
        pollfd fd{wake_, POLLIN, 0};
        const timespec timeout{static_cast<time_t>(left / 1000000000),
                               static_cast<long>(left % 1000000000)};
        ppoll(&fd, 1, &timeout, nullptr);
    }
}

} // namespace vexa
