// The 1..32 priority scale on Windows' thread priorities, by the scale's own bands.
#include <windows.h>

#include "platform/os/common/thread_record.h"

namespace os::detail {
namespace {

int ThreadPriority(int priority) {
    if (priority <= 1) return THREAD_PRIORITY_IDLE;
    if (priority < PriorityNormal) return THREAD_PRIORITY_BELOW_NORMAL;
    if (priority == PriorityNormal) return THREAD_PRIORITY_NORMAL;
    if (priority <= 30) return THREAD_PRIORITY_ABOVE_NORMAL;
    if (priority == 31) return THREAD_PRIORITY_HIGHEST;
    return THREAD_PRIORITY_TIME_CRITICAL;
}

} // namespace

void ApplyPriority(int priority) {
    if (priority != PriorityNormal) SetThreadPriority(GetCurrentThread(), ThreadPriority(priority));
}

} // namespace os::detail
