#include "outside/vexo/errors.h"

namespace vexo {

// Per thread, so a probe on one thread cannot overwrite the code another is about to read.
static thread_local int32_t lastError = 0;

void SetError(int32_t code) {
    lastError = code;
}
int32_t LastError() {
    return lastError;
}

} // namespace vexo
