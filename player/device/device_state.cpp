/*
 * Answers rate questions from a device's probed flags, and packs the shared SelectedDevice and
 * OutputPair for saving.
 */
#include "player/device/device_state.h"

int32_t DeviceHighestRate(const DeviceEntry& device) {
    // Index 0 is left out because 44100 is the result anyway.
    for (int i = static_cast<int>(DeviceRates.size()) - 1; i >= 1; --i)
        if (device.RateFlags[i] != 0) return DeviceRates[i];
    return 44100;
}

bool DevicePlaysRate(const DeviceEntry& device, int32_t rate) {
    if (rate > DeviceHighestRate(device)) return false;
    bool anySet = false;
    for (size_t i = 0; i < DeviceRates.size(); ++i) {
        if (device.RateFlags[i] == 0) continue;
        anySet = true;
        if (DeviceRates[i] == rate) return true;
    }
    // With 96000 as the only flag, 44100 is refused here.
    return !anySet && rate == DeviceRates[0];
}

SettingsDevice SelectedSettingsDevice() {
    const auto& flags = SelectedDevice.RateFlags;
    return {SelectedDevice.Name, OutputPair, flags[3], flags[5], flags[7]};
}
