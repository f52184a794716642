/*
 * Creates the buffer semaphore, hands its release to Shutdown, then sets the loader priority and a
 * silent output gain; if creation fails, the other two keep their values.
 */
#include "player/shell/player_state.h"

#include "player/shell/shutdown.h"

os::Semaphore* BufferSemaphore = nullptr;
uint8_t LoaderPriority = 0;
std::atomic<float> OutputGain{0.0f};

namespace {

void ReleaseSemaphore(void* semaphore) {
    os::DestroySemaphore(static_cast<os::Semaphore*>(semaphore));
    BufferSemaphore = nullptr;
}

} // namespace

bool CreatePlayerState() {
    BufferSemaphore = os::NewSemaphore();
    if (BufferSemaphore == nullptr) return false;
    RegisterForShutdown(ReleaseSemaphore, BufferSemaphore);
    LoaderPriority = 4;
    OutputGain.store(0.0f);
    return true;
}
