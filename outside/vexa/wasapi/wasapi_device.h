// WASAPI devices on Windows: the default render endpoint in shared mode (mixed and resampled
// by Windows' audio engine), and each active render endpoint in exclusive mode, bit-perfect.
#ifndef VEXA_WASAPI_DEVICE_H
#define VEXA_WASAPI_DEVICE_H

#include "outside/vexa/device.h"

#include <memory>
#include <string>
#include <vector>

namespace vexa {

struct DeviceEntry;

// Driver name of the shared row: it opens whichever endpoint is the default at Init.
inline constexpr char kWasapiDefaultDriver[] = "default";

// The shared default (when Windows has a default render endpoint), then every active render
// endpoint, named by its friendly name (made unique with " (2)", " (3)", ...).
std::vector<DeviceEntry> ListWasapiDevices();

// Opens the endpoint with this id (or the default one, shared) and holds it; on failure null
// with the error code in error (kErrorBusy when another program holds it exclusively).
std::unique_ptr<Device> OpenWasapiDevice(const std::string& id, bool shared, int32_t& error);

} // namespace vexa

#endif
