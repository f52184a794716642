// What this layer knows of each thread, and the wait loop every sleep and wait goes through.
#pragma once
#include "platform/os/threads.h"
#include <atomic>
#include <cstdint>

namespace os {

enum ThreadState : uint32_t { ThreadActive = 0, ThreadReturned = 1, ThreadParked = 2 };

struct Thread {
    // Futex word: ThreadActive until the procedure returns or the thread is ended in a wait.
    std::atomic<uint32_t> State{ThreadActive};
    std::atomic<bool> EndRequested{false};
    // The futex word the thread waits on inside this layer, null outside; wakers bump it.
    std::atomic<std::atomic<uint32_t>*> WaitingOn{nullptr};
    // Wakers between reading WaitingOn and waking it; a leaving waiter waits for them, so
    // the word it waited on is never touched after the wait is left.
    std::atomic<uint32_t> Wakers{0};
    std::atomic<uint32_t> SleepWord{0};
    // The starter's handle and the running thread each hold one; foreign threads hold none.
    std::atomic<int> References{0};
    bool Started = false;
    uintptr_t Handle = 0; // the system's thread, as the backend keeps it
    ThreadProcedure Procedure = nullptr;
    void* Argument = nullptr;
    int Priority = PriorityNormal;
};

namespace detail {

// The record of the calling thread (one is made for threads this layer did not start).
Thread* CurrentThread();
void DropReference(Thread* thread);

// Makes the thread, if it is inside a wait of this layer, look at its flags again; true when
// it was inside one. Set the flag before calling.
bool WakeThread(Thread* thread);

constexpr int64_t NoDeadline = -1;
int64_t MonotonicNanoseconds();
int64_t DeadlineAfter(uint32_t ms); // NoDeadline for Infinite

struct WaitTarget {
    std::atomic<uint32_t>* Word; // bumped by whoever makes the wait worth re-checking
    bool (*TryTake)(void* context);
    void (*GiveBack)(void* context);
    void* Context;
};
// Waits until target.TryTake succeeds (true) or the deadline passes (false). Ends the thread
// here when it is asked to end; runs the main thread's service when a request is pending.
bool WaitFor(const WaitTarget& target, int64_t deadline);

void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, int64_t deadline);
void FutexWake(std::atomic<uint32_t>* word, int count);

void ApplyPriority(int priority);

// The backend's part of starting and releasing a thread: StartSystemThread runs
// RunThread(thread) on a new thread and sets thread->Handle; CloseSystemThread joins a
// returned thread, or lets a parked or running one go.
bool StartSystemThread(Thread* thread);
void CloseSystemThread(Thread* thread, bool returned);
void RunThread(Thread* thread);

} // namespace detail
} // namespace os
