// The engine's last error code, kept per thread.
#pragma once

#include <cstdint>

namespace vexo {

void SetError(int32_t code);
int32_t LastError();

} // namespace vexo
