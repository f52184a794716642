// Threads of this layer as POSIX threads.
#include "platform/os/common/thread_record.h"
#include <pthread.h>

namespace os::detail {
namespace {

// Handle stores the pthread_t as an integer; a wider pthread_t would lose bits in the casts below.
static_assert(sizeof(pthread_t) <= sizeof(uintptr_t));

void* Run(void* argument) {
    RunThread(static_cast<Thread*>(argument));
    return nullptr;
}

} // namespace

bool StartSystemThread(Thread* thread) {
    pthread_t handle;
    if (pthread_create(&handle, nullptr, Run, thread) != 0) return false;
    thread->Handle = uintptr_t(handle);
    return true;
}

// A started thread needs one join or detach to free its resources: the join waits for its end, the
// detach does not.
void CloseSystemThread(Thread* thread, bool returned) {
    const auto handle = pthread_t(thread->Handle);
    if (returned)
        pthread_join(handle, nullptr);
    else
        pthread_detach(handle);
}

} // namespace os::detail
