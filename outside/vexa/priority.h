// Scheduling of the device threads.
#ifndef VEXA_PRIORITY_H
#define VEXA_PRIORITY_H

namespace vexa {

enum class ThreadPriority { Realtime, Raised, Normal };

// Puts the calling thread at real-time priority (SCHED_FIFO) when the system allows it, else
// at the lowest nice value the limits allow.
ThreadPriority RaiseDeviceThreadPriority();

} // namespace vexa

#endif
