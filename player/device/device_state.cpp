#include "player/device/device_state.h"

int32_t DeviceHighestRate(const DeviceEntry& device) {
    for (int i = static_cast<int>(DeviceRates.size()) - 1; i >= 1; --i)
        if (device.RateFlags[i] != 0) return DeviceRates[i];
    return 44100;
}

SettingsDevice SelectedSettingsDevice() {
    const auto& flags = SelectedDevice.RateFlags;
    return {SelectedDevice.Name, OutputPair, flags[3], flags[5], flags[7]};
}
