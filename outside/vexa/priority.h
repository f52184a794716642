// Scheduling of the device threads.
#ifndef VEXA_PRIORITY_H
#define VEXA_PRIORITY_H

namespace vexa {

enum class ThreadPriority { Realtime, Raised, Normal };

// Puts the calling thread at real-time priority when the system allows it: on Linux SCHED_FIFO,
// else the lowest nice value the limits allow; on Windows time-critical priority.
ThreadPriority RaiseDeviceThreadPriority();

} // namespace vexa

#endif
