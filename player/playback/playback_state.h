// The state the main thread, the loading thread and the render callback share, and the three
// memory blocks of playback.
//
// Orderings:
// - A bank's bytes: the loader copies them, then stores Size and then Position with release.
//   The callback loads Position and then Size with acquire before it reads the bytes, so a
//   bank it finds ready (position 0, size above 0) shows the whole copy. The first chunk's
//   bank grows while it plays: each store of its Size (release) follows the copy of the bytes
//   below it, and the callback never reads past the Size it loaded.
// - RenderState: the callback stores it with release after its last read of the bank it
//   leaves; the loader loads it with acquire before it writes that bank again.
// - LoadState: the loader stores 2 with release once the last data has been decoded, before
//   that chunk is copied into its bank; it publishes no bank bytes (the banks' own orderings
//   do), and the main thread reads the banks at the end only after the loader has ended.
// - The other fields are flags and counters that publish no memory of their own:
//   sequentially consistent loads and stores.
// Writers are named beside each field; "main" is the main thread, "loader" the loading
// thread, "callback" the render callback on the device's thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/os/threads.h"

constexpr size_t PlaybackBlockBytes = size_t(86929920) * 6 + 31948800; // 553,528,320
constexpr int64_t ChunkLimit = 81608704;                               // bytes a chunk holds
constexpr int64_t ZeroingLimit = 86929920;

struct PlaybackBlock {
    uint8_t* Data = nullptr;
    // Banks only: valid bytes (loader) and the next byte to render (loader 0; callback, which
    // leaves a bank consumed with position = size).
    std::atomic<int64_t> Size{0};
    std::atomic<int64_t> Position{0};
    // Bytes from the start that may be nonzero: raised by the loader as it writes, lowered to
    // 0 by ZeroPlaybackBlock. Read by main only after the loader has ended.
    std::atomic<int64_t> HighWater{0};
};
extern PlaybackBlock StagingBuffer;
extern PlaybackBlock BankOne;
extern PlaybackBlock BankTwo;

// Records that bytes [0, end) of the block may have been written.
void RaiseHighWater(PlaybackBlock& block, int64_t end);
// Sets the block to zero as a whole: clears the part written since it was last zero, the
// rest never left zero.
void ZeroPlaybackBlock(PlaybackBlock& block);
// Zeroes [from, to) within what was written, and lowers the mark to from when it lay above.
void ZeroBlockFrom(PlaybackBlock& block, int64_t from, int64_t to);

// Copies count bytes in 8-byte words; a count of 0 or less copies nothing. Both addresses are
// 8-byte aligned and the count a multiple of 8. Safe in the render callback.
void AlignedCopy(const void* source, void* destination, int64_t count);

enum : int32_t { RenderIdle = 0, RenderBankOne = 6, RenderBankTwo = 8 };
enum : int32_t { LoadIdle = 0, LoadGoingOn = 1, LoadLastDecoded = 2 };
enum : uint8_t { SequenceIdle = 0, SequenceRuns = 1, SequencePassedLast = 0xFF };

extern std::atomic<int32_t> RenderState;    // callback; main (6 at start, 0 at stop)
extern std::atomic<int32_t> LoadState;      // main (1 at start, 0 at stop); loader (2)
extern std::atomic<int32_t> Drained;        // callback (1, sticky); loader and main reset
extern std::atomic<int32_t> BankSwitched;   // callback (1); loader resets
extern std::atomic<int32_t> StopRequest;    // main (1); loader resets at its start
extern std::atomic<uint32_t> CurrentStream; // loader, main while the loader does not run
extern std::atomic<int64_t> CurrentCueEnd;  // whoever opens a track
extern std::atomic<int32_t> NextLoadIndex;  // whoever opens a track; main
extern std::atomic<uint8_t> SequenceState;  // whoever opens a track; main
extern std::atomic<int64_t> PlaybackRate;   // main
extern std::atomic<int64_t> FirstLoadBytes; // loader: the length of the first chunk
extern std::atomic<int32_t> FirstLoadDone;  // loader: 1 once a chunk was loaded, even empty
extern std::atomic<int64_t> RenderedBytes;  // callback: bytes returned since the start
// Frames of the sequence's files replaced by silence because they did not decode (the engine's
// count of each stream, taken as the loader releases it; main resets it at the start).
extern std::atomic<int64_t> DamagedFrames;

// Why the loader's sequence ended (loader; main resets).
enum : int32_t {
    SequenceGoesOn = 0,
    SequenceCompleted = 1,  // the last entry was read to its end
    SequenceOpenFailed = 2, // a later entry could not be opened
    SequenceReadFailed = 3, // a read failed short of the stream's end
};
extern std::atomic<int32_t> SequenceEnd;

// Main thread only.
extern os::Thread* LoaderThread;

// Wakes the loading thread, which otherwise sleeps until its next check: signalled by the
// callback when it leaves a bank or runs dry, by main at a stop and when the device starts.
// Lock-free, so safe in the callback. Made by AllocatePlaybackBlocks.
extern os::Semaphore* LoaderWake;
void WakeLoader();
// The loader's longest sleep between checks of what it waits for: a safety net only, every
// event it waits for signals LoaderWake.
constexpr uint32_t LoaderCheckMs = 250;

// The loader's own bank, 1 or 2 (loader; main resets it to 1 while the loader does not run).
extern std::atomic<int32_t> LoaderBank;

PlaybackBlock& BankOf(int32_t bank); // 1: BankOne, 2: BankTwo
