// Starting, watching and ending threads. An ended thread is parked for ever inside the wait it
// was in (see README.md): it never returns into its own code.
#include "platform/os/common/thread_record.h"
#include <climits>
#include <new>

namespace os {
namespace detail {
namespace {

// Records of threads this layer did not start; they live as long as their thread.
thread_local Thread ForeignRecord;
thread_local Thread* Current = nullptr;

} // namespace

void RunThread(Thread* self) {
    Current = self;
    ApplyPriority(self->Priority);
    self->Procedure(self->Argument);
    self->State.store(ThreadReturned);
    FutexWake(&self->State, INT_MAX);
    DropReference(self);
}

Thread* CurrentThread() {
    if (Current == nullptr) Current = &ForeignRecord;
    return Current;
}

void DropReference(Thread* thread) {
    if (thread->References.fetch_sub(1) == 1) delete thread;
}

} // namespace detail

Thread* StartThread(ThreadProcedure procedure, void* argument, int priority) {
    if (procedure == nullptr) return nullptr;
    Thread* thread = new (std::nothrow) Thread;
    if (thread == nullptr) return nullptr;
    thread->Started = true;
    thread->Procedure = procedure;
    thread->Argument = argument;
    thread->Priority = priority;
    thread->References.store(2);
    if (!detail::StartSystemThread(thread)) {
        delete thread;
        return nullptr;
    }
    return thread;
}

bool ThreadRunning(Thread* thread) {
    return thread != nullptr && thread->State.load() == ThreadActive;
}

bool WaitThread(Thread* thread, uint32_t ms) {
    if (thread == nullptr) return true;
    int64_t deadline = detail::DeadlineAfter(ms);
    for (;;) {
        if (thread->State.load() != ThreadActive) return true;
        if (deadline != detail::NoDeadline && detail::MonotonicNanoseconds() >= deadline)
            return false;
        detail::FutexWait(&thread->State, ThreadActive, deadline);
    }
}

void EndThread(Thread* thread) {
    if (thread == nullptr || !thread->Started) return;
    thread->EndRequested.store(true);
    if (thread == detail::CurrentThread()) {
        Sleep(0); // parks this thread
    }
    // A thread seen inside a wait parks as soon as it runs; wait for that so that it counts
    // as ended when this call returns. A thread in its own code ends at its next wait.
    if (detail::WakeThread(thread)) WaitThread(thread, Infinite);
}

void ReleaseThread(Thread* thread) {
    if (thread == nullptr) return;
    // A returned thread is joined; a parked or still running one is let go, and the last of
    // it and this handle frees the record.
    detail::CloseSystemThread(thread, thread->State.load() == ThreadReturned);
    detail::DropReference(thread);
}

} // namespace os
