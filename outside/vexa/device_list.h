// The list of devices: the system's shared default first, then its hardware devices, then the
// entries of the configuration file in their order. On Linux they are ALSA's default where it
// is shared (or a configured entry for it) and every ALSA hardware playback device; on Windows
// WASAPI's default render endpoint in shared mode and every render endpoint in exclusive mode.
#ifndef VEXA_DEVICE_LIST_H
#define VEXA_DEVICE_LIST_H

#include "outside/vexa/config.h"
#include "outside/vexa/device.h"

#include <memory>
#include <string>
#include <vector>

namespace vexa {

inline constexpr char kSharedDefaultName[] = "System default (shared)";

struct DeviceEntry {
    std::string name; // shown and stored by the player; unique in the list
    std::u16string name16;
    std::string driver;    // ALSA name, WASAPI endpoint id, or "virtual"
    bool system = true;    // ALSA or WASAPI, else virtual
    uint32_t channels = 0; // ALSA: 0 takes the device's count
    double pace = 0;       // ALSA: see ConfigEntry
    // The system's default, mixed by it: ALSA's default PCM, resampled by ALSA where the rate
    // differs, with a buffer long enough for a sound server; WASAPI's default in shared mode.
    bool shared = false;
    VirtualSpec spec; // virtual devices
};

std::vector<DeviceEntry> ListDevices();

// Opens the device of an entry; on failure null with the error code in error.
std::unique_ptr<Device> OpenDevice(const DeviceEntry& entry, int32_t& error);

std::u16string Utf16FromUtf8(const std::string& text);

} // namespace vexa

#endif
