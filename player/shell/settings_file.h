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

// The name and the three rate flags of the selected output device: these, not the ones
// read from the file, are what a save writes.
struct SettingsDevice {
    std::string Name;
    uint8_t Rate96k = 0;
    uint8_t Rate192k = 0;
    uint8_t Rate384k = 0;
};

// Main thread only, during the start-up sequence.
extern SettingsRecord Settings;       // the values in use (the four self-held fields)
extern SettingsRecord StoredSettings; // the values as read from the file
extern bool SettingsValid;

// The defaults of the four self-held fields: OutputPair 0, VolumeLevel 95, VolumeControl 0,
// ShowCover 1.
void SetDefaultSettings();
// Takes the four self-held fields from StoredSettings when the file was valid.
void TakeStoredSettings();

// The reading rules over a file's bytes. False when the magic is wrong or the volume level
// lies outside 0..95; stored is filled whenever the magic matches.
bool ReadSettingsBytes(const uint8_t* data, size_t size, SettingsRecord& stored);
std::vector<uint8_t> WriteSettingsBytes(const SettingsRecord& inUse, const SettingsDevice& device);

// "lp.is" in the executable's folder.
std::string SettingsFilePath();
// Fill StoredSettings and SettingsValid; sleep 20 ms.
void LoadSettingsFile(const std::string& path);
void LoadSettings();
// Write Settings with the device's name and flags; the file is replaced whole or not at all.
// Sleeps 20 ms. False when nothing could be written (no message: the old file stays).
bool SaveSettingsFile(const std::string& path, const SettingsDevice& device);
bool SaveSettings(const SettingsDevice& device);
