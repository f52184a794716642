/*
 * Plays without hardware: a thread renders block after block, hands each to an optional capture
 * file and, unless pacing is Fast, sleeps until a sound card would need the next one. Start opens
 * the capture and sizes the buffers before it launches the thread, whose loop then uses them until
 * it ends. Faults set in the spec suspend or end the loop at chosen points, and those that end it
 * are reported through the renderer's DeviceFault.
 */
#include "outside/vexa/virtual/virtual_device.h"

#include "outside/vexa/capture_file.h"
#include "outside/vexa/device_thread.h"
#include "outside/vexa/priority.h"

#include <algorithm>
#include <thread>

namespace vexa {

namespace {

// How long a suspend fault keeps the device asleep.
constexpr int64_t kSuspendNanos = 300'000'000;

class VirtualDevice final : public Device {
  public:
    explicit VirtualDevice(const VirtualSpec& spec) : spec_(spec) {}
    ~VirtualDevice() override { Stop(); }

    uint32_t Channels() const override { return spec_.channels; }
    SampleFormat Format() const override {
        if (spec_.capture != CaptureStage::Integer) return SampleFormat::Float;
        return spec_.captureBits == 16   ? SampleFormat::Int16
               : spec_.captureBits == 24 ? SampleFormat::Int24Packed
                                         : SampleFormat::Int32;
    }
    double DefaultRate() const override { return spec_.rates.front(); }

    // A rate must equal a listed one exactly, and failRates wins over rates.
    int32_t CheckRate(double rate) override {
        const auto listed = [rate](uint32_t r) { return rate == r; };
        if (!std::any_of(spec_.rates.begin(), spec_.rates.end(), listed) ||
            std::any_of(spec_.failRates.begin(), spec_.failRates.end(), listed))
            return kErrorRate;
        return kOk;
    }

    int32_t Start(double rate, uint32_t frames, Renderer& render) override;
    void RequestStop() override { thread_.RequestStop(); }
    void Stop() override {
        thread_.RequestStop();
        // Joined before the capture closes, so that a loop on another thread has finished its last
        // write.
        thread_.Join();
        capture_.Close();
    }

  private:
    void Run();
    uint32_t NextBlock();
    bool Capture(uint32_t frames);

    const VirtualSpec spec_;
    DeviceThread thread_;
    Renderer* render_ = nullptr;
    double rate_ = 0;
    CaptureFile capture_;
    bool started_ = false; // the first Start after Init truncates the capture
    uint32_t seed_ = 1;
    std::vector<float> mix_;
    std::vector<uint8_t> out_;
    float gains_[kMaxChannels] = {};
};

// The unnamed frames wish is ignored: block sizes come from the spec.
int32_t VirtualDevice::Start(double rate, uint32_t, Renderer& render) {
    Stop();
    if (CheckRate(rate) != kOk) return kErrorRate;
    if (spec_.capture != CaptureStage::None) {
        if (!capture_.Open(spec_.capturePath, started_)) return kErrorFile;
    }
    // Set only after the capture has opened, so a Start that failed above leaves the truncating to
    // the next one.
    started_ = true;
    rate_ = rate;
    // Every Start replays the same sequence of block sizes.
    seed_ = 1;
    const uint32_t most = std::max(spec_.block, spec_.varyMax);
    mix_.assign(static_cast<size_t>(most) * spec_.channels, 0.0f);
    // Four bytes hold the widest sample, so one size suits all the formats.
    out_.assign(static_cast<size_t>(most) * spec_.channels * 4, 0);
    render.Prepare(most);
    render_ = &render;
    if (!thread_.Launch([this] { Run(); })) {
        Stop();
        return kErrorMemory;
    }
    return kOk;
}

uint32_t VirtualDevice::NextBlock() {
    if (spec_.varyMax == 0) return spec_.block;
    // A fixed sequence, so that a failing run can be repeated.
    seed_ = seed_ * 1664525u + 1013904223u;
    // Even steps from varyMin that stay within varyMax: 64 to 69 gives 5 / 2 + 1 = 3 steps, so 64,
    // 66 or 68. The shift drops the seed's low bits, which repeat in short cycles. varyMin must
    // not exceed varyMax, or the subtraction wraps.
    const uint32_t steps = (spec_.varyMax - spec_.varyMin) / 2 + 1;
    return spec_.varyMin + 2 * ((seed_ >> 8) % steps);
}

bool VirtualDevice::Capture(uint32_t frames) {
    if (!capture_.IsOpen()) return true;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(mix_.data());
    size_t bytes = static_cast<size_t>(frames) * spec_.channels * 4;
    // The integer stage captures converted samples, with the gains handed to the conversion.
    // Otherwise the float mix is written as it is: 480 stereo frames are 480 * 2 * 4 = 3840 bytes.
    if (spec_.capture == CaptureStage::Integer) {
        render_->Gains(gains_);
        ConvertFrames(mix_.data(), frames, spec_.channels, gains_, Format(), out_.data());
        data = out_.data();
        bytes = static_cast<size_t>(frames) * spec_.channels * SampleBytes(Format());
    }
    return capture_.Write(data, bytes);
}

void VirtualDevice::Run() {
    // A device that runs as fast as it can would take a whole processor at real-time priority.
    if (spec_.pacing != Pacing::Fast) RaiseDeviceThreadPriority();
    const double speed = spec_.pacing == Pacing::Speed ? spec_.speed : 1.0;
    const double nanosPerFrame = 1e9 / rate_ / speed;
    const uint64_t frameBytes = static_cast<uint64_t>(spec_.channels) * 4;
    // The byte limits count float samples whatever the capture format: 8000 bytes in stereo are
    // 1000 frames. With blocks of 480 the loop renders 480, 480 and 40 frames, then faults.
    const uint64_t goneFrames = spec_.goneAfter / frameBytes;
    const uint64_t suspendFrames = spec_.suspendAfter / frameBytes;
    int64_t next = MonotonicNanoseconds();
    uint64_t blocks = 0, played = 0;
    while (!thread_.StopRequested()) {
        if (spec_.goneAfter != 0 && played >= goneFrames) {
            render_->DeviceFault(kErrorDriver);
            break;
        }
        uint64_t frames = NextBlock();
        // The faults fall on their exact byte.
        if (spec_.goneAfter != 0) frames = std::min(frames, goneFrames - played);
        if (spec_.suspendAfter != 0 && played < suspendFrames)
            frames = std::min(frames, suspendFrames - played);
        render_->Render(mix_.data(), static_cast<uint32_t>(frames));
        if (!Capture(static_cast<uint32_t>(frames))) {
            render_->DeviceFault(kErrorFile);
            break;
        }
        played += frames;
        if (spec_.stopAfter != 0 && ++blocks >= spec_.stopAfter) {
            render_->DeviceFault(kErrorDriver);
            break;
        }
        if (spec_.suspendAfter != 0 && played == suspendFrames) {
            // The machine sleeps; on waking the device goes on from now.
            if (!thread_.SleepUntil(MonotonicNanoseconds() + kSuspendNanos)) break;
            // Restarting the clock here keeps the sleep from counting as an underrun.
            next = MonotonicNanoseconds();
            continue;
        }
        if (spec_.pacing == Pacing::Fast) {
            std::this_thread::yield();
            continue;
        }
        // Steps from the last deadline, not from now, so that late wakes do not add up. 480 frames
        // at 48000 Hz and normal speed are 10 ms.
        next += static_cast<int64_t>(static_cast<double>(frames) * nanosPerFrame);
        const int64_t now = MonotonicNanoseconds();
        // Late by more than a block (the callback took too long): a sound card would have run
        // dry. Go on from now, as a card after an underrun, rather than rush to catch up.
        const int64_t block = static_cast<int64_t>(static_cast<double>(frames) * nanosPerFrame);
        // 64 frames at 48000 Hz last about 1.33 ms, so on Windows the 2 ms slack is the limit for
        // them. Smaller delays leave next alone, and the following blocks make them up.
        if (now - next > std::max(block, kWakeSlackNanos)) {
            render_->underruns.fetch_add(1, std::memory_order_relaxed);
            next = now;
        }
        if (!thread_.SleepUntil(next)) break;
    }
}

} // namespace

std::unique_ptr<Device> OpenVirtualDevice(const VirtualSpec& spec, int32_t& error) {
    if (spec.failInit || spec.failBusy) {
        // Busy wins when both faults are set.
        error = spec.failBusy ? kErrorBusy : kErrorDriver;
        return nullptr;
    }
    error = kOk;
    return std::make_unique<VirtualDevice>(spec);
}

} // namespace vexa
