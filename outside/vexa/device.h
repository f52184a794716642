// The one interface behind which ALSA devices and virtual devices are driven alike.
#ifndef VEXA_DEVICE_H
#define VEXA_DEVICE_H

#include "outside/vexa/convert.h"
#include "outside/vexa/render.h"

#include <cstdint>

namespace vexa {

// Error codes of Vexa_ASIO_ErrorGetCode (README.md lists them).
enum ErrorCode : int32_t {
    kOk = 0,
    kErrorMemory = 1,
    kErrorFile = 2,       // capture file cannot be written
    kErrorDriver = 3,     // device cannot be opened, or it stopped by itself
    kErrorFormat = 6,     // no usable sample format
    kErrorInit = 8,       // no device initialised
    kErrorStart = 9,      // not started, or started when it must not be
    kErrorAlready = 14,   // already initialised or started
    kErrorNoChannel = 18, // Start with no channel enabled
    kErrorParam = 20,
    kErrorDevice = 23, // no device with that index
    kErrorRate = 25,
    kErrorNotAvail = 37, // no control panel
    kErrorBusy = 46,     // the device is held by another program
    kErrorUnknown = -1,
};

// An open device. Every call comes from the control thread, one at a time.
class Device {
  public:
    virtual ~Device() = default;
    virtual uint32_t Channels() const = 0;
    virtual SampleFormat Format() const = 0;
    // The rate used when Start comes without SetRate.
    virtual double DefaultRate() const = 0;
    // kOk when the device runs at rate, else an error code.
    virtual int32_t CheckRate(double rate) = 0;
    // Starts the device thread, which renders through render until Stop. frames is the
    // caller's wish for the block length (0: the device's own).
    virtual int32_t Start(double rate, uint32_t frames, Renderer& render) = 0;
    // Asks the device thread to end; safe from the device thread itself.
    virtual void RequestStop() = 0;
    // Ends the device thread and waits for it; nothing is rendered once it returns.
    virtual void Stop() = 0;
};

} // namespace vexa

#endif
