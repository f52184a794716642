/*
 * Holds the memory and shared variables through which the main thread, the loader and the render
 * callback cooperate. Allocation must succeed before the blocks hold memory; from then on each
 * block's high-water mark bounds how much of it may be nonzero, so clearing costs only what was
 * written. Shutdown, or an allocation that fails halfway, releases everything through one routine.
 */
#include "player/playback/playback_state.h"

#include <cstring>

#include "platform/os/memory.h"
#include "player/playback/transport.h"
#include "player/shell/shutdown.h"

PlaybackBlock StagingBuffer;
PlaybackBlock BankOne;
PlaybackBlock BankTwo;

std::atomic<int32_t> RenderState{RenderIdle};
std::atomic<int32_t> LoadState{LoadIdle};
std::atomic<int32_t> Drained{0};
std::atomic<int32_t> BankSwitched{0};
std::atomic<int32_t> StopRequest{0};
std::atomic<uint32_t> CurrentStream{0};
std::atomic<int64_t> CurrentCueEnd{0};
std::atomic<int32_t> NextLoadIndex{0};
std::atomic<uint8_t> SequenceState{SequenceIdle};
std::atomic<int64_t> PlaybackRate{0};
std::atomic<int64_t> FirstLoadBytes{0};
std::atomic<int32_t> FirstLoadDone{0};
std::atomic<int64_t> RenderedBytes{0};
std::atomic<int64_t> DamagedFrames{0};
std::atomic<int32_t> SequenceEnd{SequenceGoesOn};
os::Thread* LoaderThread = nullptr;
os::Semaphore* LoaderWake = nullptr;
std::atomic<int32_t> LoaderBank{1};

// The load and the store are separate steps, so this relies on one thread at a time changing the
// mark.
void RaiseHighWater(PlaybackBlock& block, int64_t end) {
    if (end > block.HighWater.load(std::memory_order_relaxed))
        block.HighWater.store(end, std::memory_order_relaxed);
}

void ZeroPlaybackBlock(PlaybackBlock& block) {
    if (block.Data == nullptr) return;
    const int64_t written = block.HighWater.load(std::memory_order_relaxed);
    if (written > 0) os::ZeroBlockPrefix(block.Data, size_t(written));
    block.HighWater.store(0, std::memory_order_relaxed);
}

void ZeroBlockFrom(PlaybackBlock& block, int64_t from, int64_t to) {
    const int64_t written = block.HighWater.load(std::memory_order_relaxed);
    const int64_t end = to < written ? to : written;
    if (block.Data != nullptr && end > from) std::memset(block.Data + from, 0, size_t(end - from));
    // The mark may drop only if the cleared range reaches it: with 100 written, clearing [40, 60)
    // leaves it at 100, while [40, 120) clears up to 100 and lowers it to 40.
    if (written > from && to >= written) block.HighWater.store(from, std::memory_order_relaxed);
}

void AlignedCopy(const void* source, void* destination, int64_t count) {
    if (count <= 0) return;
    // The mask rounds down to whole 8-byte words, so a count of 20 would copy 16.
    std::memcpy(destination, source, size_t(count) & ~size_t(7));
}

void WakeLoader() {
    if (LoaderWake != nullptr) os::SignalSemaphore(LoaderWake);
}

// Any value other than 2 selects BankOne.
PlaybackBlock& BankOf(int32_t bank) {
    return bank == 2 ? BankTwo : BankOne;
}

namespace {

void ReleasePlaybackBlocks(void*) {
    for (PlaybackBlock* block : {&StagingBuffer, &BankOne, &BankTwo}) {
        os::ReleaseBlock(block->Data, PlaybackBlockBytes);
        block->Data = nullptr;
        block->HighWater.store(0);
    }
    os::DestroySemaphore(LoaderWake);
    LoaderWake = nullptr;
}

} // namespace

bool AllocatePlaybackBlocks() {
    // The first block stands for the whole set, because a failed attempt sets every Data back to
    // null.
    if (StagingBuffer.Data != nullptr) return true;
    LoaderWake = os::NewSemaphore();
    if (LoaderWake == nullptr) return false;
    PlaybackBlock* blocks[] = {&StagingBuffer, &BankTwo, &BankOne};
    for (PlaybackBlock* block : blocks) {
        block->Data = static_cast<uint8_t*>(os::ReserveZeroedBlock(PlaybackBlockBytes));
        if (block->Data == nullptr) {
            ReleasePlaybackBlocks(nullptr);
            return false;
        }
        block->HighWater.store(0);
    }
    // Registered only once all blocks exist; the failure path above has already released its own.
    RegisterForShutdown(ReleasePlaybackBlocks, nullptr);
    return true;
}
