// Arbitrary bytes as a settings file. Beyond not crashing: whatever reads as valid writes back
// to a file that reads the same.
#include <cstdlib>

#include "player/shell/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SettingsRecord first;
    if (!ReadSettingsBytes(data, size, first)) return 0;
    const std::vector<uint8_t> written = WriteSettingsBytes(first);
    SettingsRecord second;
    if (!ReadSettingsBytes(written.data(), written.size(), second)) abort();
    if (second.DriverName != first.DriverName || second.OutputPair != first.OutputPair ||
        second.Rate96k != first.Rate96k || second.Rate192k != first.Rate192k ||
        second.Rate384k != first.Rate384k || second.VolumeLevel != first.VolumeLevel ||
        second.VolumeControl != first.VolumeControl || second.ShowCover != first.ShowCover) {
        abort();
    }
    return 0;
}
