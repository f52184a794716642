// Threads, the counting semaphore, sleeping, and the main thread's request servicing.
#pragma once
#include <cstdint>

namespace os {

constexpr uint32_t Infinite = 0xFFFFFFFFu;

// Priorities on the 1..32 scale: 1 lowest, 2..15 below normal, 16 normal, 17..30 above
// normal, 31 highest, 32 time-critical (real-time scheduling where allowed).
constexpr int PriorityBelowNormal = 4;
constexpr int PriorityNormal = 16;
constexpr int PriorityTimeCritical = 32;

struct Thread;
using ThreadProcedure = void (*)(void* argument);

// Null when the thread cannot be started.
Thread* StartThread(ThreadProcedure procedure, void* argument, int priority);
bool ThreadRunning(Thread* thread);
// True when the thread has ended within ms milliseconds.
bool WaitThread(Thread* thread, uint32_t ms);
// Ends a thread that does not stop by itself. No system kills one thread safely, so the
// thread ends at its next wait or sleep inside this layer (semaphore wait, sleep, a message
// box request) and never returns into its own code.
void EndThread(Thread* thread);
// Releases the record of a thread that has ended (or been ended).
void ReleaseThread(Thread* thread);

// Counting semaphore, initial count 0, maximum 0x7FFFFFFF.
struct Semaphore;
// Null when there is no memory for it.
Semaphore* NewSemaphore();
void DestroySemaphore(Semaphore* semaphore);
// Lock-free and safe from a real-time callback.
void SignalSemaphore(Semaphore* semaphore);
// True when a unit was taken within ms milliseconds (Infinite waits without limit).
bool WaitSemaphore(Semaphore* semaphore, uint32_t ms);

// Sleeps ms milliseconds with 1 ms resolution.
void Sleep(uint32_t ms);

// The GUI layer shows message boxes asked for by other threads on the main thread, even
// while the main thread sleeps or waits in this layer: it marks the main thread, installs
// its service procedure, and wakes the main thread when a request arrives. Sleeps and waits
// on the main thread then run the service procedure before they go on waiting.
using MainThreadService = void (*)();
void MarkMainThread();
bool OnMainThread();
void SetMainThreadService(MainThreadService service);
void WakeMainThread();

} // namespace os
