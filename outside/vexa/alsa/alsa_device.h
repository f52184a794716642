// ALSA playback devices, opened directly: what the callback renders reaches the PCM without
// mixing or resampling (except on the shared default, which a sound server mixes anyway).
#ifndef VEXA_ALSA_DEVICE_H
#define VEXA_ALSA_DEVICE_H

#include "outside/vexa/device.h"

#include <memory>
#include <string>
#include <vector>

namespace vexa {

struct DeviceEntry;

// Every hardware playback device (hw:CARD=<id>,DEV=<n>) in card and device order.
std::vector<DeviceEntry> ListAlsaHardware();

// Opens the PCM by its ALSA name; channels 0 takes the device's own count; pace 0 follows
// the PCM's clock, else holds the writes to pace times real time. A shared PCM (ALSA's default
// on a sound server) may be resampled by ALSA and gets a longer buffer.
std::unique_ptr<Device> OpenAlsaDevice(const std::string& pcmName, uint32_t channels, double pace,
                                       bool shared, int32_t& error);

} // namespace vexa

#endif
