// The state the entry procedure creates for playback, and the player's two lists. The records
// are the least the lists need; the playlist and loading code extend them.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/threads.h"

// Released by the render callback once per call, taken by the loading thread before it opens
// each track. Created before any thread that uses it starts.
extern os::Semaphore* BufferSemaphore;
// Priority of the loading thread on the 1..32 scale: 4, below normal.
extern uint8_t LoaderPriority;
// Linear output gain: set by the main thread, read by the render callback.
extern std::atomic<float> OutputGain;

// One track of the playlist; byte offsets and lengths count the engine's decoded stream.
struct TrackEntry {
    uint32_t TrackId = 0;
    std::string Path;
    uint64_t Offset = 0;
    uint64_t Length = 0;
};
constexpr int PlaylistCapacity = 96;
// Main thread's.
extern std::vector<TrackEntry> Playlist;

// Where a track begins in the stream of decoded bytes that the loading thread produces.
struct PlayMark {
    uint64_t StartByte = 0;
    int32_t TrackIndex = -1;
};
// Single producer (the loading thread), single consumer (the render callback): fixed storage,
// no allocation, no lock.
struct PlayMarkQueue {
    static constexpr uint32_t Capacity = 128; // a power of two above the playlist's 96
    std::array<PlayMark, Capacity> Marks{};
    std::atomic<uint32_t> Head{0}; // next to take; written by the consumer
    std::atomic<uint32_t> Tail{0}; // next to fill; written by the producer

    bool Push(const PlayMark& mark);
    bool Pop(PlayMark& mark);
    bool Empty() const;
};
extern PlayMarkQueue* PlayMarks;

// Creates the semaphore, sets LoaderPriority and OutputGain, and creates the two empty lists;
// all of it is released by Shutdown. False when the semaphore cannot be created.
bool CreatePlayerState();
