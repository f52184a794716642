// The one wait loop behind Sleep and WaitSemaphore: it ends threads asked to end, and it runs
// the main thread's service while the main thread waits.
#include "platform/os/common/thread_record.h"
#include <climits>
#include <thread>

namespace os {
namespace {

std::atomic<Thread*> MainThread{nullptr};
std::atomic<MainThreadService> Service{nullptr};
std::atomic<bool> ServiceRequested{false};
thread_local bool InService = false;

// Ended threads wait here for ever; nothing ever wakes this word.
std::atomic<uint32_t> ParkWord{0};

void LeaveWait(Thread* self) {
    self->WaitingOn.store(nullptr);
    for (uint32_t wakers; (wakers = self->Wakers.load()) != 0;)
        detail::FutexWait(&self->Wakers, wakers, detail::NoDeadline);
}

[[noreturn]] void Park(Thread* self) {
    self->State.store(ThreadParked);
    detail::FutexWake(&self->State, INT_MAX);
    detail::DropReference(self);
    for (;;)
        detail::FutexWait(&ParkWord, 0, detail::NoDeadline);
}

bool ServiceDue(Thread* self) {
    if (InService || Service.load() == nullptr || MainThread.load() != self) return false;
    return ServiceRequested.exchange(false);
}

void RunService() {
    MainThreadService service = Service.load();
    if (service == nullptr) return;
    InService = true;
    service();
    InService = false;
}

} // namespace

namespace detail {

bool WakeThread(Thread* thread) {
    thread->Wakers.fetch_add(1);
    std::atomic<uint32_t>* word = thread->WaitingOn.load();
    if (word != nullptr) {
        word->fetch_add(1);
        FutexWake(word, INT_MAX);
    }
    if (thread->Wakers.fetch_sub(1) == 1) FutexWake(&thread->Wakers, INT_MAX);
    return word != nullptr;
}

bool WaitFor(const WaitTarget& target, int64_t deadline) {
    Thread* self = CurrentThread();
    for (;;) {
        // Publishing the word before reading the flags pairs with wakers, which set a flag
        // before they read WaitingOn: one side always sees the other.
        self->WaitingOn.store(target.Word);
        uint32_t seen = target.Word->load();
        if (self->EndRequested.load()) {
            LeaveWait(self);
            // A wake meant for this waiter goes on to the next one.
            target.Word->fetch_add(1);
            FutexWake(target.Word, 1);
            Park(self);
        }
        if (target.TryTake != nullptr && target.TryTake(target.Context)) {
            LeaveWait(self);
            if (self->EndRequested.load()) {
                target.GiveBack(target.Context);
                Park(self);
            }
            return true;
        }
        if (ServiceDue(self)) {
            LeaveWait(self);
            RunService();
            continue;
        }
        if (deadline != NoDeadline && MonotonicNanoseconds() >= deadline) {
            LeaveWait(self);
            // An ender that saw this wait waits for the park: do not return into own code.
            if (self->EndRequested.load()) Park(self);
            return false;
        }
        FutexWait(target.Word, seen, deadline);
    }
}

} // namespace detail

void Sleep(uint32_t ms) {
    Thread* self = detail::CurrentThread();
    detail::WaitFor({&self->SleepWord, nullptr, nullptr, nullptr}, detail::DeadlineAfter(ms));
    if (ms == 0) std::this_thread::yield();
}

void MarkMainThread() {
    MainThread.store(detail::CurrentThread());
}

bool OnMainThread() {
    return MainThread.load() == detail::CurrentThread();
}

void SetMainThreadService(MainThreadService service) {
    Service.store(service);
}

void WakeMainThread() {
    ServiceRequested.store(true);
    Thread* main = MainThread.load();
    if (main != nullptr) detail::WakeThread(main);
}

} // namespace os
