// What the device window and the confirmation read of a driver: its name, whether it is
// refused, and the text of its row.
#pragma once
#include <string>

#include "player/device/device_state.h"

// Drivers are searched and listed at indices 0..11 only.
constexpr int DeviceRowCount = 12;

// The driver's name (UTF-16 in the output library, UTF-8 here); false when there is no
// driver at index.
bool ReadDeviceName(int index, std::string& name);
// The entry of the driver at index, before probing: its name, its index, and Kind 4 when the
// name contains "asio4all" or "realtek" in any case, else 0.
DeviceEntry ListedDevice(int index, const std::string& name);
// The first 60 characters of the name (UTF-16 code units, never half a pair), then with
// 44.1 kHz "  pcm 44.1" and each further rate, then " kHz"; the name alone without 44.1.
std::string DeviceRowText(const DeviceEntry& entry);
