// Large zero-filled blocks as anonymous mappings: pages cost nothing until touched.
#include "platform/os/memory.h"
#include <cstring>
#include <sys/mman.h>

namespace os {

void* ReserveZeroedBlock(size_t bytes) {
    if (bytes == 0) return nullptr;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void ReleaseBlock(void* block, size_t bytes) {
    if (block != nullptr) munmap(block, bytes);
}

void ZeroBlockPrefix(void* block, size_t bytes) {
    memset(block, 0, bytes);
}

} // namespace os
