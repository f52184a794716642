// Threads of this layer as Windows threads (the C runtime's, so that it knows them).
#include <windows.h>
// After windows.h, which they need.
#include <process.h>

#include "platform/os/common/thread_record.h"

namespace os::detail {
namespace {

unsigned __stdcall Run(void* argument) {
    RunThread(static_cast<Thread*>(argument));
    return 0;
}

} // namespace

bool StartSystemThread(Thread* thread) {
    const uintptr_t handle = _beginthreadex(nullptr, 0, Run, thread, 0, nullptr);
    if (handle == 0) return false;
    thread->Handle = handle;
    return true;
}

void CloseSystemThread(Thread* thread, bool returned) {
    HANDLE handle = reinterpret_cast<HANDLE>(thread->Handle);
    if (returned) WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

} // namespace os::detail
