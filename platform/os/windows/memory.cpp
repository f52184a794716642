// Large zero-filled blocks as committed virtual memory: pages cost nothing until touched.
#include <windows.h>

#include "platform/os/memory.h"
#include <cstring>

namespace os {

void* ReserveZeroedBlock(size_t bytes) {
    if (bytes == 0) return nullptr;
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void ReleaseBlock(void* block, size_t) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

void ZeroBlockPrefix(void* block, size_t bytes) {
    memset(block, 0, bytes);
}

} // namespace os
