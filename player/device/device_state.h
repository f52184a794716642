// The chosen output device: filled by the device selection, read by the playlist's probe
// (the highest rate) and by playback (the device and pair it opens). Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "player/shell/settings_file.h"

// The ten rates a device is probed for, in the order of DeviceEntry::RateFlags.
constexpr std::array<int32_t, 10> DeviceRates{44100,  48000,  88200,  96000,  176400,
                                              192000, 352800, 384000, 705600, 768000};

// One driver of the output library.
struct DeviceEntry {
    uint8_t Kind = 0;                    // 0 usable; 4 refused by name
    uint8_t DeviceIndex = 0;             // the driver's index in the output library
    std::string Name;                    // the full name
    uint8_t SecondPairChannel = 0;       // first channel of the second pair; 0 for none
    std::array<uint8_t, 10> RateFlags{}; // 1 when supported, in the order of DeviceRates
};

// All zero until a device is confirmed or chosen.
inline DeviceEntry SelectedDevice;
// The driver index playback opens.
inline uint8_t OutputDevice = 0;
// First channel of the output pair: 0, or the device's SecondPairChannel. The settings file
// stores this value and playback reads it. 0 while no device is confirmed or chosen: the
// stored pair is taken only with the device it was chosen on.
inline uint8_t OutputPair = 0;

struct ScreenPoint {
    int32_t X = 0;
    int32_t Y = 0;
};
// The cursor's screen position read last.
inline ScreenPoint CursorPoint;

// The highest rate the device supports by its flags: the first set of 768000, 705600,
// 384000, 352800, 192000, 176400, 96000, 88200, 48000 Hz; 44100 Hz when none is.
int32_t DeviceHighestRate(const DeviceEntry& device);
// Whether a file of the rate may enter the playlist: not above the highest rate, and the
// rate's own flag set (a device may lack a rate below its highest, such as 88.2 kHz with
// 96 kHz). No flag set stands for 44100 Hz alone, as for the highest rate.
bool DevicePlaysRate(const DeviceEntry& device, int32_t rate);

// What a save stores of the device: the selected device's name and 96, 192 and 384 kHz
// flags, and OutputPair.
SettingsDevice SelectedSettingsDevice();
