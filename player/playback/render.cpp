#include "player/playback/render.h"

#include "player/playback/play_marks.h"
#include "player/playback/playback_state.h"
#include "player/shell/player_state.h"

namespace {

void RunDry() {
    Drained.store(1);
    WakeLoader(); // at the end of the data, the loader waits for this
}

bool Ready(const PlaybackBlock& bank) {
    // Position first: a bank is published size first, position last.
    return bank.Position.load(std::memory_order_acquire) == 0 &&
           bank.Size.load(std::memory_order_acquire) > 0;
}

// Starts the other bank with up to wanted bytes at out; the loader may have filled it with less
// than a block (the last chunk), and what lies beyond its size is an earlier chunk's.
int64_t SwitchTo(PlaybackBlock& other, int32_t state, uint8_t* out, int64_t wanted) {
    const int64_t size = other.Size.load(std::memory_order_acquire);
    const int64_t take = wanted < size ? wanted : size;
    AlignedCopy(other.Data, out, take);
    other.Position.store(take, std::memory_order_release);
    RenderState.store(state, std::memory_order_release);
    BankSwitched.store(1);
    WakeLoader(); // the bank left may be refilled
    return take;
}

} // namespace

uint32_t AsioProc(int32_t, int32_t, void* block, uint32_t length, void*) {
    const int64_t n = length;
    uint8_t* out = static_cast<uint8_t*>(block);
    const bool onOne = RenderState.load(std::memory_order_relaxed) == RenderBankOne;
    PlaybackBlock& current = onOne ? BankOne : BankTwo;
    PlaybackBlock& other = onOne ? BankTwo : BankOne;
    const int32_t otherState = onOne ? RenderBankTwo : RenderBankOne;

    const int64_t position = current.Position.load(std::memory_order_acquire);
    const int64_t size = current.Size.load(std::memory_order_acquire);
    int64_t result = 0;
    if (size - position > n) {
        AlignedCopy(current.Data + position, out, n);
        current.Position.store(position + n, std::memory_order_release);
        result = n;
    } else if (size > position) {
        const int64_t r = size - position;
        AlignedCopy(current.Data + position, out, r);
        // Consumed: position = size. Size is the loader's alone, which may be growing it.
        current.Position.store(size, std::memory_order_release);
        result = r;
        if (Ready(other))
            result += SwitchTo(other, otherState, out + r, n - r);
        else
            RunDry();
    } else if (size == position && size > 0 && Ready(other)) {
        result = SwitchTo(other, otherState, out, n);
    } else {
        RunDry();
    }

    RenderedBytes.store(RenderedBytes.load(std::memory_order_relaxed) + result,
                        std::memory_order_relaxed);
    if (Drained.load() == 0) {
        const int64_t played = NowPlaying.PlayedBytes() + result;
        PlayMark next;
        if (played >= NowPlaying.Length() && PlayMarks.Pop(next)) {
            const int64_t excess = played - NowPlaying.Length();
            next.PlayedBytes = excess;
            NowPlaying.Write(next);
            TakenMarks.Append(
                {RenderedBytes.load(std::memory_order_relaxed) - excess, next.TrackId, next.Title});
        } else {
            NowPlaying.SetPlayedBytes(played);
        }
    }
    os::SignalSemaphore(BufferSemaphore);
    return uint32_t(result);
}
