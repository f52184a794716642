// The settings file "lp.is" beside the executable: a fixed little-endian layout of magic,
// the driver name in UTF-16LE with a CR LF line end, seven bytes and an end mark.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t SettingsMagic = 0x01343B0D;
constexpr const char* SettingsFileName = "lp.is";
// No player ever writes more than a driver name's worth; larger files are not read.
constexpr int64_t SettingsFileLimit = 1 << 20;

// What the file stores, field by field.
struct SettingsRecord {
    std::string DriverName; // UTF-8 here, UTF-16LE in the file
    uint8_t OutputPair = 0;
    uint8_t Rate96k = 0;
    uint8_t Rate192k = 0;
    uint8_t Rate384k = 0;
    int8_t VolumeLevel = 0; // 0..95; the volume position is twice this
    uint8_t VolumeControl = 0;
    uint8_t ShowCover = 0;
};

// The values the player holds by itself. The driver's name, its rate flags and the output
// pair in use belong to the device selection, which hands them to a save.
struct PlayerSettings {
    int8_t VolumeLevel = 95; // 0..95
    uint8_t VolumeControl = 0;
    uint8_t ShowCover = 1;
};

// The selected output device's part of the file: its name and three rate flags, and the
// output pair in use.
struct SettingsDevice {
    std::string Name;
    uint8_t OutputPair = 0;
    uint8_t Rate96k = 0;
    uint8_t Rate192k = 0;
    uint8_t Rate384k = 0;
};

// Main thread only, during the start-up sequence.
extern PlayerSettings Settings;       // the values in use
extern SettingsRecord StoredSettings; // the values as read from the file
extern bool SettingsValid;

// The defaults: VolumeLevel 95, VolumeControl 0, ShowCover 1.
void SetDefaultSettings();
// Takes the three self-held values from StoredSettings when the file was valid. The stored
// output pair is taken by the device selection, and only for a device it confirms.
void TakeStoredSettings();

// The reading rules over a file's bytes. False when the magic is wrong or the volume level
// lies outside 0..95; stored is filled whenever the magic matches.
bool ReadSettingsBytes(const uint8_t* data, size_t size, SettingsRecord& stored);
std::vector<uint8_t> WriteSettingsBytes(const SettingsRecord& record);
// The record a save writes: the device's part and the values in use.
SettingsRecord SettingsToStore(const PlayerSettings& inUse, const SettingsDevice& device);

// "lp.is" in the executable's folder.
std::string SettingsFilePath();
// Fill StoredSettings and SettingsValid; sleep 20 ms.
void LoadSettingsFile(const std::string& path);
void LoadSettings();
// Write Settings with the device's part; the file is replaced whole or not at all.
// Sleeps 20 ms. False when nothing could be written (no message: the old file stays).
bool SaveSettingsFile(const std::string& path, const SettingsDevice& device);
bool SaveSettings(const SettingsDevice& device);
