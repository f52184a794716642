// The channel table shared by the control calls and the device thread, and the render of one
// block through the callbacks. Lock-free: the device thread only reads atomics and its own
// scratch memory, so it never waits for a control call.
#ifndef VEXA_RENDER_H
#define VEXA_RENDER_H

#include "outside/include/vexa.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vexa {

constexpr uint32_t kMaxChannels = 64;

struct ChannelSlot {
    std::atomic<VexaAsioProc> proc{nullptr}; // set: the channel heads a group fed by proc
    std::atomic<void*> user{nullptr};        // written before proc is published
    std::atomic<int32_t> head{-1};           // the channel it is joined to, or -1
    std::atomic<bool> paused{false};         // on the head: the group gets no callbacks
    std::atomic<float> volume{1.0f};
};

class Renderer {
  public:
    // Nonzero from Start until Stop, Free or a device fault; polled from any thread.
    std::atomic<int32_t> started{0};
    // Error code of the fault that stopped the device by itself, 0 if none.
    std::atomic<int32_t> fault{0};
    // Nonzero while a device is initialised.
    std::atomic<int32_t> open{0};
    // Underruns of the device since the last Start: the device ran out of frames and the
    // listener heard a gap.
    std::atomic<uint32_t> underruns{0};

    // Control thread, no device thread running: a fresh table for a device of n channels.
    void Open(uint32_t channels);
    void Close();
    uint32_t Channels() const { return channels_.load(std::memory_order_acquire); }
    bool HasEnabled() const;

    // Control thread. Channel numbers are checked by the caller; -1 means all.
    void Enable(uint32_t channel, VexaAsioProc proc, void* user);
    bool Join(uint32_t channel, uint32_t head);
    void Pause(int32_t channel);
    void Reset(int32_t channel, uint32_t flags);
    // Any thread.
    void SetVolume(int32_t channel, float volume);

    // Waits until no render pass that might have seen the table before the call still runs.
    // Returns at once on the device thread itself.
    void Quiesce() const;

    // Control thread, before the device thread starts: scratch for blocks of up to n frames.
    void Prepare(uint32_t maxFrames);

    // Device thread: mix receives frames of all channels, interleaved, before volume.
    void Render(float* mix, uint32_t frames);
    // Device thread: the gain of each channel (master times channel volume).
    void Gains(float* gains) const;
    // Device thread: the device stopped by itself with code.
    void DeviceFault(int32_t code);

  private:
    uint32_t HeadOf(uint32_t channel) const;

    ChannelSlot slots_[kMaxChannels];
    std::atomic<float> master_{1.0f};
    std::atomic<uint32_t> channels_{0};
    // Odd while a render pass runs; Quiesce waits for the pass it saw to end.
    std::atomic<uint64_t> phase_{0};
    std::vector<float> scratch_;
};

// Marks the calling thread as a device thread (control calls from it never wait for it).
void MarkDeviceThread();
bool OnDeviceThread();

} // namespace vexa

#endif
