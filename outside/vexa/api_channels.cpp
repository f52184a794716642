// The exported calls for channels.
#include "outside/include/vexa.h"
#include "outside/vexa/library.h"

#include <cmath>
#include <cstdio>

// Checks the arguments of the channel calls and passes the work to the shared Renderer, or to the
// open device for its sample format. Each call runs CheckChannel first, then its own checks, so a
// refused call changes nothing but the error code. Fail and Succeed store that code for the
// calling thread and return 0 or 1. Channels are enabled between Init and Start, which refuses to
// run while the renderer has none enabled.
#define VEXA_EXPORT extern "C" __attribute__((visibility("default")))

using namespace vexa;

namespace {

// Checks what every channel call shares: an open device, outputs only, and a channel it has
// (or -1 for all when allowed). Returns kOk or the error code.
int32_t CheckChannel(int32_t input, int32_t channel, bool allowAll) {
    if (TheRenderer().open.load(std::memory_order_acquire) == 0) return kErrorInit;
    if (input != 0) // the devices have outputs only
        return kErrorParam;
    if (channel == -1 && allowAll) return kOk;
    // With two channels, 0 and 1 pass and 2 fails; -1 gets here only when the call does not accept
    // all channels.
    if (channel < 0 || static_cast<uint32_t>(channel) >= TheRenderer().Channels())
        return kErrorParam;
    return kOk;
}

} // namespace

VEXA_EXPORT int32_t Vexa_ASIO_ChannelGetInfo(int32_t input, int32_t channel,
                                             VexaChannelInfo* info) {
    if (const int32_t e = CheckChannel(input, channel, false); e != kOk) return Fail(e);
    if (info == nullptr) return Fail(kErrorParam);
    // Channels are grouped in pairs: 0 and 1 give group 0, 2 and 3 give group 1.
    info->group = static_cast<uint32_t>(channel) / 2;
    // The device pointer is not tested here: this relies on Init setting it before opening the
    // renderer, and Free closing the renderer before releasing it.
    info->format = SampleFormatCode(TheLibrary().device->Format());
    std::snprintf(info->name, sizeof info->name, "Out %d", channel + 1);
    return Succeed();
}

VEXA_EXPORT int32_t Vexa_ASIO_ChannelReset(int32_t input, int32_t channel, uint32_t flags) {
    if (const int32_t e = CheckChannel(input, channel, true); e != kOk) return Fail(e);
    if ((flags & ~(VEXA_RESET_STOP | VEXA_RESET_RESUME)) != 0) return Fail(kErrorParam);
    TheRenderer().Reset(channel, flags);
    return Succeed();
}

VEXA_EXPORT int32_t Vexa_ASIO_ChannelEnable(int32_t input, int32_t channel, VexaAsioProc proc,
                                            void* user) {
    if (const int32_t e = CheckChannel(input, channel, false); e != kOk) return Fail(e);
    if (proc == nullptr)
        TheRenderer().Reset(channel, 1);
    else
        TheRenderer().Enable(static_cast<uint32_t>(channel), proc, user);
    return Succeed();
}

VEXA_EXPORT int32_t Vexa_ASIO_ChannelJoin(int32_t input, int32_t channel, int32_t channel2) {
    if (const int32_t e = CheckChannel(input, channel, false); e != kOk) return Fail(e);
    if (const int32_t e = CheckChannel(input, channel2, false); e != kOk) return Fail(e);
    // channel2 must be enabled (or joined to an enabled channel) and differ from channel.
    if (!TheRenderer().Join(static_cast<uint32_t>(channel), static_cast<uint32_t>(channel2)))
        return Fail(kErrorParam);
    return Succeed();
}

VEXA_EXPORT int32_t Vexa_ASIO_ChannelPause(int32_t input, int32_t channel) {
    if (const int32_t e = CheckChannel(input, channel, true); e != kOk) return Fail(e);
    TheRenderer().Pause(channel);
    return Succeed();
}

VEXA_EXPORT int32_t Vexa_ASIO_ChannelSetFormat(int32_t input, int32_t channel, uint32_t format) {
    if (const int32_t e = CheckChannel(input, channel, true); e != kOk) return Fail(e);
    // Nothing is stored: the mix is float, and the device converts it to its own format on output.
    if (format != VEXA_FORMAT_FLOAT) return Fail(kErrorFormat);
    return Succeed();
}

VEXA_EXPORT int32_t Vexa_ASIO_ChannelSetVolume(int32_t input, int32_t channel, float volume) {
    if (const int32_t e = CheckChannel(input, channel, true); e != kOk) return Fail(e);
    // The negated range also refuses NaN, which fails both comparisons.
    if (!(volume >= 0.0f && volume <= 1.0f)) return Fail(kErrorParam);
    TheRenderer().SetVolume(channel, volume);
    return Succeed();
}
