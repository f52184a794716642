// Scheduling of the device threads on Windows: time-critical priority, the highest a thread of
// a process in the normal priority class can have, needing no privilege.
#include "outside/vexa/priority.h"

#include <windows.h>

namespace vexa {

ThreadPriority RaiseDeviceThreadPriority() {
    if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
        return ThreadPriority::Realtime;
    if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST))
        return ThreadPriority::Raised;
    return ThreadPriority::Normal;
}

} // namespace vexa
