// Large zero-filled blocks whose pages cost nothing until touched.
#pragma once
#include <cstddef>

namespace os {

void* ReserveZeroedBlock(size_t bytes); // null on failure
void ReleaseBlock(void* block, size_t bytes);
// Sets the first bytes of a block to zero.
void ZeroBlockPrefix(void* block, size_t bytes);

} // namespace os
