#include <algorithm>
#include <cctype>

#include "player/device/device_rows.h"
#include "player/device/device_select.h"
#include "player/engine/entry_points.h"
#include "player/shell/settings_file.h"
#include "player/shell/utf16.h"

namespace {

constexpr int Rate44k = 0, Rate96k = 3, Rate192k = 5, Rate384k = 7;
// Positions in DeviceRates of each family, in the order they are tested.
constexpr int Family44k[] = {0, 2, 4, 6, 8};
constexpr int Family48k[] = {1, 3, 5, 7, 9};
// SecondPairChannel is a byte; a library that never ends its channel list must not hang us.
constexpr int ChannelScanLimit = 256;

// Sets the flag of each supported rate of the family, up to the first one that is not.
void ProbeFamily(DeviceEntry& entry, const int (&family)[5]) {
    for (const int rate : family) {
        if (!Engine.Vexa_ASIO_CheckRate(double(DeviceRates[rate]))) return;
        entry.RateFlags[rate] = 1;
    }
}

void ScanChannels(DeviceEntry& entry) {
    VexaChannelInfo record{};
    int c = 0;
    for (; c < ChannelScanLimit && Engine.Vexa_ASIO_ChannelGetInfo(0, c, &record); ++c)
        if (entry.SecondPairChannel == 0 && c >= 1 && record.group == 1)
            entry.SecondPairChannel = uint8_t(c);
    // Exactly four outputs with no channel reported in the second group.
    if (c == 4 && entry.SecondPairChannel == 0) entry.SecondPairChannel = 2;
    // A pair needs both its channels: a device of three outputs has no second pair.
    if (entry.SecondPairChannel != 0 && entry.SecondPairChannel + 1 >= c)
        entry.SecondPairChannel = 0;
}

} // namespace

bool ReadDeviceName(int index, std::string& name) {
    VexaDeviceInfo record{};
    if (!Engine.Vexa_ASIO_GetDeviceInfo(uint32_t(index), &record)) return false;
    const auto* units = static_cast<const char16_t*>(record.name);
    name = units ? Utf16ToUtf8(std::u16string_view(units)) : std::string();
    return true;
}

DeviceEntry ListedDevice(int index, const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const bool refused =
        lower.find("asio4all") != std::string::npos || lower.find("realtek") != std::string::npos;
    DeviceEntry entry;
    entry.Kind = refused ? 4 : 0;
    entry.DeviceIndex = uint8_t(index);
    entry.Name = name;
    return entry;
}

std::string DeviceRowText(const DeviceEntry& entry) {
    std::u16string units = Utf8ToUtf16(entry.Name);
    if (units.size() > 60) {
        size_t cut = 60;
        if (units[cut - 1] >= 0xD800 && units[cut - 1] <= 0xDBFF) --cut; // keep the pair whole
        units.resize(cut);
    }
    std::string text = Utf16ToUtf8(units);
    if (entry.RateFlags[Rate44k] == 0) return text;
    static constexpr const char* RateTexts[] = {"44.1",  "48.0",  "88.2",  "96.0",  "176.4",
                                                "192.0", "352.8", "384.0", "705.6", "768.0"};
    text += "  pcm ";
    text += RateTexts[0];
    for (size_t i = 1; i < DeviceRates.size(); ++i)
        if (entry.RateFlags[i] != 0) (text += "/") += RateTexts[i];
    return text + " kHz";
}

void ProbeDevice(DeviceEntry& entry, int index, bool scanChannels) {
    entry.RateFlags = {};
    entry.SecondPairChannel = 0;
    if (!Engine.Vexa_ASIO_Init(index, 0)) {
        Engine.Vexa_ASIO_Free();
        return;
    }
    ProbeFamily(entry, Family44k);
    if (entry.RateFlags[Rate44k] != 0) ProbeFamily(entry, Family48k);
    if (scanChannels) ScanChannels(entry);
    Engine.Vexa_ASIO_Free();
}

bool ConfirmStoredDevice() {
    // The stored pair names a channel of the stored device only: any other start begins on
    // the first pair.
    OutputPair = 0;
    std::string name;
    for (int index = 0; index < DeviceRowCount && ReadDeviceName(index, name); ++index) {
        if (name != StoredSettings.DriverName) continue;
        DeviceEntry entry = ListedDevice(index, name);
        ProbeDevice(entry, index, false);
        const bool confirmed = entry.RateFlags[Rate44k] != 0 &&
                               entry.RateFlags[Rate96k] == StoredSettings.Rate96k &&
                               entry.RateFlags[Rate192k] == StoredSettings.Rate192k &&
                               entry.RateFlags[Rate384k] == StoredSettings.Rate384k;
        if (!confirmed) return false;
        SelectedDevice = entry;
        OutputDevice = uint8_t(index);
        OutputPair = StoredSettings.OutputPair;
        return true;
    }
    return false;
}
