// The marks the loading thread queues for the render callback, one per track.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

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
// Fixed storage for the whole run.
extern PlayMarkQueue PlayMarks;
