/*
 * Mixes one block of audio by calling the callback of each channel group and spreading its
 * interleaved samples over the device's channels. Control calls change a table of atomics that the
 * device thread reads without locks. A phase counter, odd during a pass, lets a control call wait
 * out a pass that may hold old entries. Open and then Prepare must precede the first Render, since
 * they set the channel count and the scratch size.
 */
#include "outside/vexa/render.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace vexa {

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<VexaAsioProc>::is_always_lock_free);

namespace {
thread_local bool t_deviceThread = false;
} // namespace

void MarkDeviceThread() {
    t_deviceThread = true;
}
bool OnDeviceThread() {
    return t_deviceThread;
}

void Renderer::Open(uint32_t channels) {
    for (ChannelSlot& s : slots_) {
        s.proc.store(nullptr);
        s.user.store(nullptr);
        s.head.store(-1);
        s.paused.store(false);
        s.volume.store(1.0f);
    }
    master_.store(1.0f);
    fault.store(0);
    started.store(0);
    channels_.store(std::min(channels, kMaxChannels), std::memory_order_release);
    open.store(1, std::memory_order_release);
}

void Renderer::Close() {
    open.store(0, std::memory_order_release);
    started.store(0);
    // Must run while the count is still set, as Reset loops over Channels(). Its Quiesce also
    // waits out a pass that uses scratch_ before that is freed.
    Reset(-1, 3);
    channels_.store(0, std::memory_order_release);
    std::vector<float>().swap(scratch_);
}

bool Renderer::HasEnabled() const {
    for (uint32_t c = 0; c < Channels(); ++c)
        if (slots_[c].proc.load() != nullptr) return true;
    return false;
}

uint32_t Renderer::HeadOf(uint32_t channel) const {
    const int32_t head = slots_[channel].head.load();
    return head >= 0 ? static_cast<uint32_t>(head) : channel;
}

void Renderer::Enable(uint32_t channel, VexaAsioProc proc, void* user) {
    ChannelSlot& s = slots_[channel];
    // Unpublish first so that a render pass never pairs the new proc with the old user.
    if (s.proc.exchange(nullptr) != nullptr) Quiesce();
    s.head.store(-1);
    s.paused.store(false);
    s.user.store(user);
    s.proc.store(proc);
}

bool Renderer::Join(uint32_t channel, uint32_t head) {
    // Resolves a member to its head: with 2 joined to 0, joining 1 to 2 stores head 0.
    head = HeadOf(head);
    if (head == channel || slots_[head].proc.load() == nullptr) return false;
    ChannelSlot& s = slots_[channel];
    if (s.proc.exchange(nullptr) != nullptr) Quiesce();
    s.head.store(static_cast<int32_t>(head));
    return true;
}

// The flag sits on the head, so pausing one member silences its whole group.
void Renderer::Pause(int32_t channel) {
    const uint32_t n = Channels();
    for (uint32_t c = 0; c < n; ++c)
        if (channel < 0 || c == static_cast<uint32_t>(channel))
            slots_[HeadOf(c)].paused.store(true);
    Quiesce();
}

void Renderer::Reset(int32_t channel, uint32_t flags) {
    const uint32_t n = Channels();
    for (uint32_t c = 0; c < n; ++c) {
        if (channel >= 0 && c != static_cast<uint32_t>(channel)) continue;
        ChannelSlot& s = slots_[c];
        // Must come before flag 2 is handled, which clears the head that HeadOf needs to find the
        // group's pause flag.
        if (flags & 4) slots_[HeadOf(c)].paused.store(false);
        if (flags & 1) {
            s.proc.store(nullptr);
            s.paused.store(false);
        }
        if (flags & 2) s.head.store(-1);
    }
    if (flags & 3) Quiesce();
}

void Renderer::SetVolume(int32_t channel, float volume) {
    if (channel < 0)
        master_.store(volume, std::memory_order_relaxed);
    else if (static_cast<uint32_t>(channel) < kMaxChannels)
        slots_[channel].volume.store(volume, std::memory_order_relaxed);
}

// An even phase means that no pass is running, and a later one loads the changed table. After an
// odd one, say 7, both 8 and 9 prove that pass over, so back-to-back passes cannot hold the
// caller. The device thread would wait for itself forever.
void Renderer::Quiesce() const {
    if (OnDeviceThread()) return;
    const uint64_t seen = phase_.load();
    if ((seen & 1) == 0) return;
    while (phase_.load() == seen)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void Renderer::Prepare(uint32_t maxFrames) {
    scratch_.assign(static_cast<size_t>(maxFrames) * std::max(Channels(), 1u), 0.0f);
}

void Renderer::Render(float* mix, uint32_t frames) {
    const uint32_t n = Channels();
    std::fill(mix, mix + static_cast<size_t>(frames) * n, 0.0f);
    phase_.fetch_add(1); // seq_cst: pairs with the table stores before Quiesce
    for (uint32_t c = 0; c < n; ++c) {
        ChannelSlot& s = slots_[c];
        const VexaAsioProc proc = s.proc.load();
        if (proc == nullptr || s.head.load() >= 0 || s.paused.load()) continue;
        // The block holds only the group's members, head first. With 4 channels and 2 joined to 0,
        // 256 frames ask for 256 * 2 * 4 = 2048 bytes, and the two samples of a frame go to
        // channels 0 and 2 of mix.
        uint32_t members[kMaxChannels];
        uint32_t m = 0;
        members[m++] = c;
        for (uint32_t d = 0; d < n; ++d)
            if (d != c && slots_[d].head.load(std::memory_order_relaxed) == static_cast<int32_t>(c))
                members[m++] = d;
        const uint32_t length = frames * m * 4;
        uint8_t* block = reinterpret_cast<uint8_t*>(scratch_.data());
        uint32_t written =
            proc(0, static_cast<int32_t>(c), block, length, s.user.load(std::memory_order_relaxed));
        // Caps the count at the block and drops a partial sample: 10 bytes become 8. The rest is
        // zeroed because scratch_ still holds older samples.
        written = std::min(written, length) & ~3u;
        std::memset(block + written, 0, length - written);
        const float* in = scratch_.data();
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t i = 0; i < m; ++i)
                mix[static_cast<size_t>(f) * n + members[i]] = *in++;
    }
    phase_.fetch_add(1);
}

void Renderer::Gains(float* gains) const {
    const float master = master_.load(std::memory_order_relaxed);
    const uint32_t n = Channels();
    for (uint32_t c = 0; c < n; ++c)
        gains[c] = master * slots_[c].volume.load(std::memory_order_relaxed);
}

void Renderer::DeviceFault(int32_t code) {
    // Stored before started is cleared, so that a thread that sees this stop can already read its
    // code.
    fault.store(code);
    started.store(0);
}

} // namespace vexa
