#include "outside/vexa/wasapi/wasapi_device.h"

#include "outside/vexa/device_thread.h"
#include "outside/vexa/priority.h"
#include "outside/vexa/wasapi/com.h"
#include "outside/vexa/wasapi/formats.h"
#include "outside/vexa/windows/text.h"

#include <audioclient.h>
#include <avrt.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vexa {

namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;           // REFERENCE_TIME is in 100 ns
constexpr REFERENCE_TIME kLongestPeriod = kUnitsPerSecond / 100; // blocks of at most 10 ms
// A shared stream's buffer outlasts a few of the audio engine's periods, as on ALSA's default.
constexpr REFERENCE_TIME kSharedBuffer = kUnitsPerSecond / 10;
// An endpoint that asks for no frames this long is gone (a driver that hangs, a device that
// went without a word, a shared stream whose server stopped taking frames).
constexpr DWORD kSilentDeviceMs = 2000;
constexpr int64_t kSilentDeviceNanos = int64_t{kSilentDeviceMs} * 1'000'000;
// The standard rates probed at Init: CheckRate of these needs no call to the endpoint, which
// the stream then holds.
constexpr uint32_t kProbedRates[] = {8000,  11025,  16000,  22050,  32000,  44100,  48000, 88200,
                                     96000, 176400, 192000, 352800, 384000, 705600, 768000};
constexpr uint32_t kLowestSharedRate = 8000, kHighestSharedRate = 768000;

int32_t ErrorOf(HRESULT hr) {
    // Another program has the endpoint exclusively, or (exclusive) has a stream on it. An
    // endpoint whose exclusive use the user forbade (AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED) cannot
    // be opened: no other program would free it.
    if (hr == AUDCLNT_E_DEVICE_IN_USE) return kErrorBusy;
    if (hr == AUDCLNT_E_UNSUPPORTED_FORMAT) return kErrorFormat;
    if (hr == E_OUTOFMEMORY) return kErrorMemory;
    return kErrorDriver;
}

class WasapiDevice final : public Device {
  public:
    WasapiDevice(ComPtr<IMMDevice> endpoint, bool shared)
        : endpoint_(std::move(endpoint)), shared_(shared),
          event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~WasapiDevice() override {
        Stop();
        renderClient_.Reset();
        client_.Reset();
        probe_.Reset();
        if (event_ != nullptr) CloseHandle(event_);
    }

    // Probes the endpoint and holds it with a stream at the default rate.
    int32_t Open();

    uint32_t Channels() const override { return channels_; }
    SampleFormat Format() const override { return format_; }
    double DefaultRate() const override { return defaultRate_; }
    int32_t CheckRate(double rate) override;
    int32_t Start(double rate, uint32_t frames, Renderer& render) override;
    void RequestStop() override { thread_.RequestStop(); }
    void Stop() override {
        thread_.RequestStop();
        thread_.Join();
        if (client_) client_->Stop();
    }

  private:
    bool Takes(const WAVEFORMATEXTENSIBLE& w) const {
        return probe_->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &w.Format, nullptr) == S_OK;
    }
    std::optional<SampleFormat> FormatAt(uint32_t rate) const;
    HRESULT MakeClient(uint32_t rate, SampleFormat format, uint32_t frames);
    HRESULT Initialize(const WAVEFORMATEXTENSIBLE& w, REFERENCE_TIME period);
    bool Fill();
    bool Write(uint32_t frames);
    void Run();

    ComScope com_; // first in, last out: COM outlives every object below
    ComPtr<IMMDevice> endpoint_;
    const bool shared_;
    HANDLE event_;
    ComPtr<IAudioClient> probe_; // never initialised: asks what the endpoint takes
    uint32_t channels_ = 2, mask_ = 0;
    SampleFormat format_ = SampleFormat::Float;
    uint32_t defaultRate_ = 44100;
    std::vector<std::pair<uint32_t, SampleFormat>> rates_; // probed: rate and its format

    // The stream, made at Init and again when Start wants another rate or block.
    ComPtr<IAudioClient> client_;
    ComPtr<IAudioRenderClient> renderClient_;
    uint32_t clientRate_ = 0, clientWish_ = 0;
    SampleFormat clientFormat_ = SampleFormat::Float;
    uint32_t bufferFrames_ = 0, blockFrames_ = 0;
    int64_t lastTaken_ = 0; // device thread: when the shared endpoint last took frames

    DeviceThread thread_;
    Renderer* render_ = nullptr;
    std::vector<float> mix_;
    float gains_[kMaxChannels] = {};
};

int32_t WasapiDevice::Open() {
    if (!com_.Usable() || event_ == nullptr) return kErrorDriver;
    HRESULT hr = endpoint_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, probe_.OutVoid());
    if (FAILED(hr)) return ErrorOf(hr);
    if (shared_) {
        // A stereo pair of floats at any rate: the audio engine converts and mixes it.
        channels_ = 2;
        mask_ = DefaultChannelMask(2);
        format_ = SampleFormat::Float;
        defaultRate_ = 44100;
    } else {
        // The endpoint's own format (as the sound settings show it) gives its channel count.
        uint32_t own = 2, ownRate = 48000, ownMask = DefaultChannelMask(2);
        ComPtr<IPropertyStore> store;
        PROPVARIANT value;
        PropVariantInit(&value);
        if (SUCCEEDED(endpoint_->OpenPropertyStore(STGM_READ, store.Out())) &&
            SUCCEEDED(store->GetValue(PKEY_AudioEngine_DeviceFormat, &value)) &&
            value.vt == VT_BLOB)
            ReadWaveFormat(reinterpret_cast<const WAVEFORMATEX*>(value.blob.pBlobData),
                           value.blob.cbSize, own, ownRate, ownMask);
        PropVariantClear(&value);
        bool found = false;
        for (uint32_t count : ChannelCountsToTry(own)) {
            channels_ = count;
            mask_ = count == own ? ownMask : DefaultChannelMask(count);
            rates_.clear();
            for (uint32_t r : kProbedRates)
                if (const auto f = FormatAt(r)) rates_.emplace_back(r, *f);
            if (!rates_.empty()) {
                found = true;
                break;
            }
        }
        if (!found) return kErrorFormat;
        const auto runs = [this](uint32_t r) {
            return std::any_of(rates_.begin(), rates_.end(),
                               [r](const auto& p) { return p.first == r; });
        };
        defaultRate_ = DefaultExclusiveRate(runs(ownRate) ? ownRate : rates_.front().first, runs);
        format_ = *FormatAt(defaultRate_);
    }
    hr = MakeClient(defaultRate_, format_, 0);
    return FAILED(hr) ? ErrorOf(hr) : kOk;
}

std::optional<SampleFormat> WasapiDevice::FormatAt(uint32_t rate) const {
    if (shared_) return SampleFormat::Float;
    for (const auto& [r, f] : rates_)
        if (r == rate) return f;
    return ChooseFormat(rate, channels_, mask_,
                        [this](const WAVEFORMATEXTENSIBLE& w) { return Takes(w); });
}

int32_t WasapiDevice::CheckRate(double rate) {
    if (!(rate >= 1 && rate <= kHighestSharedRate) || rate != std::floor(rate)) return kErrorRate;
    const auto r = static_cast<uint32_t>(rate);
    if (shared_) return r >= kLowestSharedRate ? kOk : kErrorRate;
    return FormatAt(r) ? kOk : kErrorRate;
}

HRESULT WasapiDevice::Initialize(const WAVEFORMATEXTENSIBLE& w, REFERENCE_TIME period) {
    renderClient_.Reset();
    HRESULT hr =
        endpoint_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.OutVoid());
    if (FAILED(hr)) return hr;
    if (shared_)
        return client_->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                   AUDCLNT_STREAMFLAGS_EVENTCALLBACK |
                                       AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                       AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                                   kSharedBuffer, 0, &w.Format, nullptr);
    // Exclusive and event-driven: the buffer is one period, handed over whole at each event.
    return client_->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                               period, period, &w.Format, nullptr);
}

HRESULT WasapiDevice::MakeClient(uint32_t rate, SampleFormat format, uint32_t frames) {
    client_.Reset();
    clientRate_ = 0;
    const WAVEFORMATEXTENSIBLE w = WaveFormat(format, rate, channels_, mask_);
    REFERENCE_TIME standard = 0, shortest = 0;
    if (FAILED(probe_->GetDevicePeriod(&standard, &shortest)) || standard <= 0) {
        standard = kLongestPeriod;
        shortest = 0;
    }
    REFERENCE_TIME period = frames != 0 ? frames * kUnitsPerSecond / rate : standard;
    period = std::max(std::min(period, kLongestPeriod), shortest);
    HRESULT hr = Initialize(w, period);
    if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
        // The driver's buffers hold a whole number of its own blocks: ask for that length.
        UINT32 aligned = 0;
        if (FAILED(client_->GetBufferSize(&aligned))) return hr;
        period = static_cast<REFERENCE_TIME>(
            std::llround(static_cast<double>(kUnitsPerSecond) * aligned / rate));
        hr = Initialize(w, period);
    }
    UINT32 buffer = 0;
    if (SUCCEEDED(hr)) hr = client_->SetEventHandle(event_);
    if (SUCCEEDED(hr)) hr = client_->GetBufferSize(&buffer);
    if (SUCCEEDED(hr))
        hr = client_->GetService(__uuidof(IAudioRenderClient), renderClient_.OutVoid());
    if (SUCCEEDED(hr) && buffer < 2) hr = AUDCLNT_E_BUFFER_ERROR;
    if (FAILED(hr)) {
        renderClient_.Reset();
        client_.Reset();
        return hr;
    }
    bufferFrames_ = buffer;
    // Shared: the engine's events come every period, the room in between is filled in blocks
    // of at most 10 ms. Exclusive: the whole buffer, one period, at each event.
    blockFrames_ = shared_ ? std::max<uint32_t>(2, std::min(buffer, rate / 100) & ~1u) : buffer;
    clientRate_ = rate;
    clientFormat_ = format;
    clientWish_ = frames;
    return S_OK;
}

int32_t WasapiDevice::Start(double rate, uint32_t frames, Renderer& render) {
    Stop();
    if (CheckRate(rate) != kOk) return kErrorRate;
    const auto r = static_cast<uint32_t>(rate);
    const std::optional<SampleFormat> format = FormatAt(r);
    if (!format) return kErrorRate;
    if (client_ && clientRate_ == r && clientFormat_ == *format && clientWish_ == frames) {
        if (FAILED(client_->Reset())) client_.Reset();
    } else {
        client_.Reset();
    }
    if (!client_) {
        if (const HRESULT hr = MakeClient(r, *format, frames); FAILED(hr)) return ErrorOf(hr);
    }
    mix_.assign(static_cast<size_t>(blockFrames_) * channels_, 0.0f);
    render.Prepare(blockFrames_);
    render_ = &render;
    // Silence first, so that the first event finds a buffer to take back.
    UINT32 padding = 0;
    BYTE* data = nullptr;
    const UINT32 room = shared_ && SUCCEEDED(client_->GetCurrentPadding(&padding))
                            ? bufferFrames_ - padding
                            : bufferFrames_;
    if (room > 0 && SUCCEEDED(renderClient_->GetBuffer(room, &data)))
        renderClient_->ReleaseBuffer(room, AUDCLNT_BUFFERFLAGS_SILENT);
    if (const HRESULT hr = client_->Start(); FAILED(hr)) return ErrorOf(hr);
    lastTaken_ = MonotonicNanoseconds();
    if (!thread_.Launch([this] { Run(); })) {
        client_->Stop();
        return kErrorMemory;
    }
    return kOk;
}

bool WasapiDevice::Write(uint32_t frames) {
    BYTE* data = nullptr;
    if (FAILED(renderClient_->GetBuffer(frames, &data))) return false;
    render_->Render(mix_.data(), frames);
    render_->Gains(gains_);
    ConvertFrames(mix_.data(), frames, channels_, gains_, clientFormat_, data);
    if (clientFormat_ == SampleFormat::Int24)
        LeftJustify24(data, static_cast<size_t>(frames) * channels_);
    return SUCCEEDED(renderClient_->ReleaseBuffer(frames, 0));
}

bool WasapiDevice::Fill() {
    if (!shared_) return Write(bufferFrames_);
    UINT32 padding = 0;
    if (FAILED(client_->GetCurrentPadding(&padding))) return false;
    uint32_t room = bufferFrames_ - std::min(padding, bufferFrames_);
    const int64_t now = MonotonicNanoseconds();
    // Events that find the buffer full for seconds: the engine no longer plays it.
    if (room < 2) return now - lastTaken_ < kSilentDeviceNanos;
    lastTaken_ = now;
    while (room >= 2) {
        const uint32_t n = std::min(room, blockFrames_) & ~1u;
        if (!Write(n)) return false;
        room -= n;
    }
    return true;
}

void WasapiDevice::Run() {
    ComScope com;
    RaiseDeviceThreadPriority();
    // The multimedia class scheduler keeps audio threads on time under load, where it runs.
    DWORD task = 0;
    HANDLE mmcss = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task);
    HANDLE waits[2] = {event_, thread_.WakeEvent()};
    while (!thread_.StopRequested()) {
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kSilentDeviceMs);
        if (woke == WAIT_OBJECT_0 + 1 || thread_.StopRequested()) break;
        // No event for two seconds, or an endpoint that went (unplugged, the audio service
        // stopped: AUDCLNT_E_DEVICE_INVALIDATED, AUDCLNT_E_SERVICE_NOT_RUNNING): the device is
        // gone, and the thread ends rather than spin on it.
        if (woke != WAIT_OBJECT_0 || !Fill()) {
            render_->DeviceFault(kErrorDriver);
            break;
        }
    }
    if (mmcss != nullptr) AvRevertMmThreadCharacteristics(mmcss);
}

} // namespace

std::unique_ptr<Device> OpenWasapiDevice(const std::string& id, bool shared, int32_t& error) {
    ComScope com;
    if (!com.Usable()) {
        error = kErrorDriver;
        return nullptr;
    }
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDevice> endpoint;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                  __uuidof(IMMDeviceEnumerator), enumerator.OutVoid());
    if (SUCCEEDED(hr))
        hr = shared && id == kWasapiDefaultDriver
                 ? enumerator->GetDefaultAudioEndpoint(eRender, eConsole, endpoint.Out())
                 : enumerator->GetDevice(WideFromUtf8(id).c_str(), endpoint.Out());
    if (FAILED(hr)) {
        error = kErrorDriver;
        return nullptr;
    }
    auto device = std::make_unique<WasapiDevice>(std::move(endpoint), shared);
    error = device->Open();
    if (error != kOk) return nullptr;
    return device;
}

} // namespace vexa
