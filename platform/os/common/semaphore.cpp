// A counting semaphore on one atomic count; signalling never locks, and calls into the kernel
// only when a waiter sleeps.
#include "platform/os/common/thread_record.h"
#include <new>

namespace os {

struct Semaphore {
    std::atomic<int32_t> Count{0};
    std::atomic<uint32_t> Waiters{0};
    std::atomic<uint32_t> Wakes{0}; // futex word of the waiters
};

namespace {

constexpr int32_t MaximumCount = 0x7FFFFFFF;

bool TryTake(void* context) {
    auto* semaphore = static_cast<Semaphore*>(context);
    int32_t count = semaphore->Count.load();
    while (count > 0)
        if (semaphore->Count.compare_exchange_weak(count, count - 1)) return true;
    return false;
}

void GiveBack(void* context) {
    SignalSemaphore(static_cast<Semaphore*>(context));
}

} // namespace

Semaphore* NewSemaphore() {
    return new (std::nothrow) Semaphore;
}

void DestroySemaphore(Semaphore* semaphore) {
    delete semaphore;
}

void SignalSemaphore(Semaphore* semaphore) {
    int32_t count = semaphore->Count.load();
    do {
        if (count >= MaximumCount) return; // a full semaphore takes no more units
    } while (!semaphore->Count.compare_exchange_weak(count, count + 1));
    // The count is raised before the waiters are read, and waiters register before they
    // try the count, so a waiter either takes this unit or is woken for it.
    if (semaphore->Waiters.load() != 0) {
        semaphore->Wakes.fetch_add(1);
        detail::FutexWake(&semaphore->Wakes, 1);
    }
}

bool WaitSemaphore(Semaphore* semaphore, uint32_t ms) {
    int64_t deadline = detail::DeadlineAfter(ms);
    semaphore->Waiters.fetch_add(1);
    bool taken = detail::WaitFor({&semaphore->Wakes, TryTake, GiveBack, semaphore}, deadline);
    semaphore->Waiters.fetch_sub(1);
    return taken;
}

} // namespace os
