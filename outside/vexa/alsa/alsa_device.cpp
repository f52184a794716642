#include "outside/vexa/alsa/alsa_device.h"

#include "outside/vexa/device_thread.h"
#include "outside/vexa/priority.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <cerrno>
#include <cmath>
#include <poll.h>

namespace vexa {

namespace {

// Integer formats in the order of preference.
constexpr snd_pcm_format_t kAlsaFormats[] = {SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_S24_LE,
                                             SND_PCM_FORMAT_S24_3LE, SND_PCM_FORMAT_S16_LE};
constexpr SampleFormat kSampleFormats[] = {SampleFormat::Int32, SampleFormat::Int24,
                                           SampleFormat::Int24Packed, SampleFormat::Int16};

// A period of at most 10 ms, so that volume steps take effect on time.
constexpr uint32_t kPeriodsPerSecond = 100;
constexpr uint32_t kPeriodsPerBuffer = 4;
// A sound server takes from its clients a quantum at a time (often 1024 frames, 21 ms at
// 48 kHz, more under load): a buffer of 100 ms outlasts a few of them, yet a stop still drops
// no more than the quiet end of a fade.
constexpr uint32_t kSharedBuffersPerSecond = 10;

// A device that takes no frame for this long has gone, whatever it says.
constexpr int64_t kStallNanos = 2'000'000'000;
// A wait for room wakes at least this often to look at the clock.
constexpr int kPollMillis = 200;
// A card that is waking from a suspend gets up to 10 s.
constexpr int kResumeTries = 100;
constexpr int64_t kResumeWaitNanos = 100'000'000;
// A sound server that has not taken a few milliseconds of silence in this time is not there.
constexpr int64_t kAnswerNanos = 1'000'000'000;

// Restricts hw to what this library drives: interleaved, the chosen format and channels, and
// no resampling inside ALSA unless resample is set.
int Constrain(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_format_t format, uint32_t channels,
              bool resample) {
    int e = snd_pcm_hw_params_any(pcm, hw);
    if (e >= 0) e = snd_pcm_hw_params_set_rate_resample(pcm, hw, resample ? 1 : 0);
    if (e >= 0) e = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (e >= 0 && format != SND_PCM_FORMAT_UNKNOWN)
        e = snd_pcm_hw_params_set_format(pcm, hw, format);
    if (e >= 0 && channels != 0) e = snd_pcm_hw_params_set_channels(pcm, hw, channels);
    return e;
}

bool WholeRate(double rate, unsigned& out) {
    if (!(rate >= 1 && rate <= 4294967295.0) || std::floor(rate) != rate) return false;
    out = static_cast<unsigned>(rate);
    return true;
}

class AlsaDevice final : public Device {
  public:
    AlsaDevice(snd_pcm_t* pcm, uint32_t channels, snd_pcm_format_t alsaFormat, SampleFormat format,
               double pace, bool shared)
        : pcm_(pcm), channels_(channels), alsaFormat_(alsaFormat), format_(format), pace_(pace),
          shared_(shared) {}
    ~AlsaDevice() override {
        Stop();
        snd_pcm_close(pcm_);
    }

    uint32_t Channels() const override { return channels_; }
    SampleFormat Format() const override { return format_; }

    double DefaultRate() const override {
        for (double r : {44100.0, 48000.0})
            if (Test(r)) return r;
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        unsigned rate = 44100;
        if (Constrain(pcm_, hw, alsaFormat_, channels_, shared_) >= 0)
            snd_pcm_hw_params_get_rate_min(hw, &rate, nullptr);
        return rate;
    }

    int32_t CheckRate(double rate) override { return Test(rate) ? kOk : kErrorRate; }

    int32_t Start(double rate, uint32_t frames, Renderer& render) override;
    void RequestStop() override { thread_.RequestStop(); }
    void Stop() override {
        thread_.RequestStop();
        thread_.Join();
    }

  private:
    bool Test(double rate) const {
        unsigned r = 0;
        if (!WholeRate(rate, r)) return false;
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        return Constrain(pcm_, hw, alsaFormat_, channels_, shared_) >= 0 &&
               snd_pcm_hw_params_test_rate(pcm_, hw, r, 0) == 0;
    }

    // Each false ends the device thread: a stop request, or a device that has gone (reported
    // as a device fault).
    void Run();
    bool Write();
    bool WaitWritable();
    bool Waited(); // after a wait: false once the device has taken nothing for too long
    bool Recover(int error);
    bool Resume();
    bool Gone();

    snd_pcm_t* pcm_;
    const uint32_t channels_;
    const snd_pcm_format_t alsaFormat_;
    const SampleFormat format_;
    const double pace_;
    const bool shared_;
    DeviceThread thread_;
    double rate_ = 0;
    uint32_t buffer_ = 0; // frames
    Renderer* render_ = nullptr;
    uint32_t chunk_ = 0; // frames rendered per callback round
    std::vector<float> mix_;
    std::vector<uint8_t> out_;
    std::vector<pollfd> polls_;
    float gains_[kMaxChannels] = {};
    // Device thread only.
    uint64_t written_ = 0;   // frames since the start
    bool tookFrames_ = true; // frames were written since the last underrun
    int64_t progress_ = 0;   // when frames were last taken
};

int32_t AlsaDevice::Start(double rate, uint32_t frames, Renderer& render) {
    Stop(); // a thread that ended by a fault
    snd_pcm_drop(pcm_);
    unsigned r = 0;
    if (!WholeRate(rate, r)) return kErrorRate;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    if (Constrain(pcm_, hw, alsaFormat_, channels_, shared_) < 0) return kErrorFormat;
    if (snd_pcm_hw_params_set_rate(pcm_, hw, r, 0) < 0) return kErrorRate;
    snd_pcm_uframes_t longest = std::max(2u, r / kPeriodsPerSecond);
    int dir = 0;
    // A device that cannot go as short keeps its shortest period.
    if (snd_pcm_hw_params_set_period_size_max(pcm_, hw, &longest, &dir) < 0)
        snd_pcm_hw_params_get_period_size_min(hw, &longest, &dir);
    snd_pcm_uframes_t period = frames != 0 ? std::min<snd_pcm_uframes_t>(frames, longest) : longest;
    dir = 0;
    snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, &dir);
    snd_pcm_uframes_t buffer = period * kPeriodsPerBuffer;
    if (shared_) buffer = std::max<snd_pcm_uframes_t>(buffer, r / kSharedBuffersPerSecond);
    snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer);
    if (snd_pcm_hw_params(pcm_, hw) < 0) return kErrorFormat;
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm_, sw) < 0 ||
        snd_pcm_sw_params_set_start_threshold(pcm_, sw, buffer) < 0 ||
        snd_pcm_sw_params_set_avail_min(pcm_, sw, period) < 0 || snd_pcm_sw_params(pcm_, sw) < 0)
        return kErrorUnknown;
    if (snd_pcm_prepare(pcm_) < 0) return kErrorDriver;

    chunk_ = std::max<uint32_t>(2, static_cast<uint32_t>(period) & ~1u);
    rate_ = r;
    buffer_ = static_cast<uint32_t>(buffer);
    const int descriptors = snd_pcm_poll_descriptors_count(pcm_);
    if (descriptors < 0) return kErrorDriver;
    mix_.assign(static_cast<size_t>(chunk_) * channels_, 0.0f);
    out_.assign(static_cast<size_t>(chunk_) * channels_ * SampleBytes(format_), 0);
    polls_.assign(static_cast<size_t>(descriptors) + 1, pollfd{});
    render.Prepare(chunk_);
    render_ = &render;
    return thread_.Launch([this] { Run(); }) ? kOk : kErrorMemory;
}

bool AlsaDevice::Gone() {
    render_->DeviceFault(kErrorDriver);
    return false;
}

bool AlsaDevice::Recover(int error) {
    if (error == -EINTR || error == -EAGAIN) return true;
    if (error == -ESTRPIPE) return Resume();
    if (error != -EPIPE) return Gone(); // -ENODEV, -EBADFD, -EIO, -ESHUTDOWN, ...
    // A stream whose sound server has ended reports an underrun at every call, and preparing
    // it seems to work but leaves it in the underrun: that, or a second underrun before a
    // single frame was taken, is a device that has gone.
    if (!tookFrames_ || snd_pcm_prepare(pcm_) < 0 || snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED)
        return Gone();
    tookFrames_ = false;
    render_->underruns.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool AlsaDevice::Resume() {
    // The machine was suspended: the card answers -EAGAIN until it is awake again; one that
    // cannot resume is prepared afresh and starts again when its buffer is full.
    int e = snd_pcm_resume(pcm_);
    for (int tries = 0; e == -EAGAIN && tries < kResumeTries; ++tries) {
        if (!thread_.SleepUntil(MonotonicNanoseconds() + kResumeWaitNanos)) return false;
        e = snd_pcm_resume(pcm_);
    }
    if (e < 0 && snd_pcm_prepare(pcm_) < 0) return Gone();
    progress_ = MonotonicNanoseconds();
    return true;
}

bool AlsaDevice::Waited() {
    if (MonotonicNanoseconds() - progress_ > kStallNanos) return Gone();
    return !thread_.StopRequested();
}

bool AlsaDevice::WaitWritable() {
    const int n = static_cast<int>(polls_.size()) - 1;
    snd_pcm_poll_descriptors(pcm_, polls_.data(), static_cast<unsigned>(n));
    polls_[n] = pollfd{thread_.WakeDescriptor(), POLLIN, 0};
    const int ready = poll(polls_.data(), polls_.size(), kPollMillis);
    if (thread_.StopRequested()) return false;
    if (ready < 0 && errno != EINTR) return Gone();
    if (ready <= 0) return Waited();
    unsigned short events = 0;
    if (snd_pcm_poll_descriptors_revents(pcm_, polls_.data(), static_cast<unsigned>(n), &events) <
        0)
        return Gone();
    if ((events & (POLLHUP | POLLNVAL)) != 0) return Gone();
    if ((events & POLLERR) != 0) {
        // A card also says POLLERR after an underrun or a suspend; its state tells them apart.
        const snd_pcm_state_t state = snd_pcm_state(pcm_);
        if (state == SND_PCM_STATE_XRUN) return Recover(-EPIPE);
        if (state == SND_PCM_STATE_SUSPENDED) return Recover(-ESTRPIPE);
        if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED) return Gone();
    }
    // Woken without room (a plug-in's descriptor that stays readable): a short sleep, so that
    // the thread never spins.
    if ((events & POLLOUT) == 0 &&
        !thread_.SleepUntil(MonotonicNanoseconds() + static_cast<int64_t>(chunk_ * 2.5e8 / rate_)))
        return false;
    return Waited();
}

bool AlsaDevice::Write() {
    const size_t frameBytes = static_cast<size_t>(channels_) * SampleBytes(format_);
    for (uint32_t done = 0; done < chunk_;) {
        if (thread_.StopRequested()) return false;
        const snd_pcm_sframes_t w =
            snd_pcm_writei(pcm_, out_.data() + done * frameBytes, chunk_ - done);
        if (w == -EAGAIN || w == 0) {
            if (!WaitWritable()) return false;
        } else if (w < 0) {
            if (!Recover(static_cast<int>(w))) return false;
        } else {
            done += static_cast<uint32_t>(w);
            written_ += static_cast<uint64_t>(w);
            tookFrames_ = true;
            progress_ = MonotonicNanoseconds();
        }
    }
    return true;
}

void AlsaDevice::Run() {
    RaiseDeviceThreadPriority();
    const int64_t begin = MonotonicNanoseconds();
    const double nanosPerFrame = pace_ > 0 ? 1e9 / rate_ / pace_ : 0;
    written_ = 0;
    tookFrames_ = true;
    progress_ = begin;
    while (!thread_.StopRequested()) {
        // A PCM without a clock of its own takes frames as fast as they come: keep it at
        // most one buffer ahead of the pace.
        if (pace_ > 0 && written_ > buffer_ &&
            !thread_.SleepUntil(begin + static_cast<int64_t>((written_ - buffer_) * nanosPerFrame)))
            break;
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail < 0) {
            if (!Recover(static_cast<int>(avail))) break;
            continue;
        }
        if (avail < static_cast<snd_pcm_sframes_t>(chunk_)) {
            // A buffer that is not a whole number of chunks never reaches the threshold.
            if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) {
                const int e = snd_pcm_start(pcm_);
                if (e < 0 && !Recover(e)) break;
            }
            if (!WaitWritable()) break;
            continue;
        }
        render_->Render(mix_.data(), chunk_);
        render_->Gains(gains_);
        ConvertFrames(mix_.data(), chunk_, channels_, gains_, format_, out_.data());
        if (!Write()) break;
    }
    snd_pcm_drop(pcm_);
}

// A sound server's plug-in opens without a word from the server, so a server that never
// answers would show only once playing. A few milliseconds of silence tell: the server takes
// them within a second, or it is not there.
bool Answers(snd_pcm_t* pcm, snd_pcm_format_t format, uint32_t channels) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = 48000;
    snd_pcm_uframes_t period = rate / kPeriodsPerSecond, buffer = period * kPeriodsPerBuffer;
    int dir = 0;
    if (Constrain(pcm, hw, format, channels, true) < 0 ||
        snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir) < 0 ||
        snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir) < 0 ||
        snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) < 0 ||
        snd_pcm_hw_params(pcm, hw) < 0)
        return false;
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm, sw) < 0 ||
        snd_pcm_sw_params_set_start_threshold(pcm, sw, period) < 0 ||
        snd_pcm_sw_params(pcm, sw) < 0 || snd_pcm_prepare(pcm) < 0)
        return false;
    const size_t sampleBytes = static_cast<size_t>(snd_pcm_format_physical_width(format)) / 8;
    std::vector<uint8_t> silence(period * channels * sampleBytes, 0);
    const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm);
    const snd_pcm_sframes_t written = room > 0 ? snd_pcm_writei(pcm, silence.data(), period) : -1;
    bool answered = written > 0;
    const int64_t deadline = MonotonicNanoseconds() + kAnswerNanos;
    while (answered) {
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        if (avail < 0 || avail > room - written) break; // taken (an underrun after it, too)
        const int64_t left = deadline - MonotonicNanoseconds();
        answered = left > 0;
        if (answered) poll(nullptr, 0, static_cast<int>(std::min<int64_t>(left / 1000000 + 1, 10)));
    }
    snd_pcm_drop(pcm);
    return answered;
}

} // namespace

std::unique_ptr<Device> OpenAlsaDevice(const std::string& pcmName, uint32_t channels, double pace,
                                       bool shared, int32_t& error) {
    snd_pcm_t* pcm = nullptr;
    const int e = snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (e < 0) {
        error = e == -EBUSY ? kErrorBusy : kErrorDriver;
        return nullptr;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned low = 0, high = 0;
    if (Constrain(pcm, hw, SND_PCM_FORMAT_UNKNOWN, 0, shared) < 0 ||
        snd_pcm_hw_params_get_channels_min(hw, &low) < 0 ||
        snd_pcm_hw_params_get_channels_max(hw, &high) < 0) {
        snd_pcm_close(pcm);
        error = kErrorDriver;
        return nullptr;
    }
    // All the device's channels; a plug-in PCM that takes any count gets a stereo pair.
    if (channels == 0) channels = high <= kMaxChannels ? high : std::max(low, 2u);
    for (size_t i = 0; channels <= kMaxChannels && i < std::size(kAlsaFormats); ++i) {
        if (Constrain(pcm, hw, kAlsaFormats[i], channels, shared) >= 0) {
            // A sound server's plug-in does its I/O outside ALSA (an I/O plug-in).
            if (shared && snd_pcm_type(pcm) == SND_PCM_TYPE_IOPLUG &&
                !Answers(pcm, kAlsaFormats[i], channels)) {
                snd_pcm_close(pcm);
                error = kErrorDriver;
                return nullptr;
            }
            error = kOk;
            return std::make_unique<AlsaDevice>(pcm, channels, kAlsaFormats[i], kSampleFormats[i],
                                                pace, shared);
        }
    }
    snd_pcm_close(pcm);
    error = kErrorFormat;
    return nullptr;
}

} // namespace vexa
