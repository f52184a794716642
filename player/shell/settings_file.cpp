/*
 * Loads the settings file into StoredSettings, copies the volume and cover choices into Settings
 * as a separate step, and saves a file built from Settings and the device's own fields. Loading
 * decides SettingsValid, which TakeStoredSettings checks, so a load has to come first. Reader and
 * writer share one little-endian layout: the magic, a UTF-16 driver name ended by a line break,
 * then seven single-byte fields.
 */
#include "player/shell/settings_file.h"

#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/threads.h"
#include "player/shell/utf16.h"

PlayerSettings Settings;
SettingsRecord StoredSettings;
bool SettingsValid = false;

void SetDefaultSettings() {
    Settings = PlayerSettings{};
}

// Without a valid record Settings keep what they hold. The driver name, output pair and rates are
// not copied; they stay in StoredSettings.
void TakeStoredSettings() {
    if (!SettingsValid) return;
    Settings.VolumeLevel = StoredSettings.VolumeLevel;
    Settings.VolumeControl = StoredSettings.VolumeControl;
    // Only 1 builds the cover panel; any other byte is the cover view off, everywhere alike.
    Settings.ShowCover = StoredSettings.ShowCover == 1 ? 1 : 0;
}

namespace {

// Reads past the end as 0, as the file's own reader always has: a short file stays valid.
struct ByteReader {
    const uint8_t* Data;
    size_t Size;
    size_t Position = 0;

    bool AtEnd() const { return Position >= Size; }
    uint8_t Byte() { return Position < Size ? Data[Position++] : 0; }
    // A unit cut by the end of the file keeps the byte that is there.
    char16_t Unit() {
        // Low byte first: 0x0D then 0x00 gives 0x000D, a carriage return.
        const uint8_t low = Byte();
        const uint8_t high = Byte();
        return static_cast<char16_t>(low | (high << 8));
    }
    // Reads through a copy, so the real position does not move.
    char16_t PeekUnit() const {
        ByteReader copy = *this;
        return copy.Unit();
    }
};

bool VolumeLevelValid(int8_t level) {
    return level >= 0 && level <= 95;
}

} // namespace

bool ReadSettingsBytes(const uint8_t* data, size_t size, SettingsRecord& stored) {
    // The magic and at least one byte after it must be there; fields beyond the end then read as
    // 0.
    if (size < 5) return false;
    ByteReader in{data, size};
    uint32_t magic = 0;
    for (int shift = 0; shift < 32; shift += 8)
        magic |= uint32_t(in.Byte()) << shift;
    if (magic != SettingsMagic) return false;

    std::u16string name;
    while (!in.AtEnd()) {
        const char16_t unit = in.Unit();
        if (unit == u'\n' || unit == u'\0') break;
        if (unit == u'\r') {
            // A line feed after the carriage return belongs to the same line break; left unread,
            // its bytes would be taken for the output pair and the first rate.
            if (!in.AtEnd() && in.PeekUnit() == u'\n') in.Unit();
            break;
        }
        name += unit;
    }
    stored.DriverName = Utf16ToUtf8(name);
    stored.OutputPair = in.Byte();
    stored.Rate96k = in.Byte();
    stored.Rate192k = in.Byte();
    stored.Rate384k = in.Byte();
    stored.VolumeLevel = static_cast<int8_t>(in.Byte());
    stored.VolumeControl = in.Byte();
    stored.ShowCover = in.Byte();
    // The level is judged last, when the record is already overwritten, so stored can hold new
    // values even on false. The byte is signed: 0xFF reads as -1 and is refused, 0x5F is 95 and
    // passes.
    return VolumeLevelValid(stored.VolumeLevel);
}

SettingsRecord SettingsToStore(const PlayerSettings& inUse, const SettingsDevice& device) {
    return {device.Name,     device.OutputPair, device.Rate96k,      device.Rate192k,
            device.Rate384k, inUse.VolumeLevel, inUse.VolumeControl, inUse.ShowCover};
}

// A two-letter name such as "AB" gives 20 bytes: 4 of magic, 4 of name, 4 of line break, 7 fields
// and the closing 0xFF, which ReadSettingsBytes does not look at.
std::vector<uint8_t> WriteSettingsBytes(const SettingsRecord& record) {
    std::vector<uint8_t> out;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(SettingsMagic >> shift));
    for (const char16_t unit : Utf8ToUtf16(record.DriverName)) {
        out.push_back(uint8_t(unit & 0xFF));
        out.push_back(uint8_t(unit >> 8));
    }
    for (const uint8_t b : {0x0D, 0x00, 0x0A, 0x00})
        out.push_back(b);
    out.push_back(record.OutputPair);
    out.push_back(record.Rate96k);
    out.push_back(record.Rate192k);
    out.push_back(record.Rate384k);
    out.push_back(static_cast<uint8_t>(record.VolumeLevel));
    out.push_back(record.VolumeControl);
    out.push_back(record.ShowCover);
    out.push_back(0xFF);
    return out;
}

std::string SettingsFilePath() {
    return os::ExecutableFolder() + SettingsFileName;
}

namespace {

// False when the file is missing, empty, a folder, too large or unreadable.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    const int64_t size = os::FileSize(path);
    if (size <= 0 || size > SettingsFileLimit) return false;
    const os::FileHandle file = os::OpenFileForReading(path);
    if (file == os::InvalidFile) return false;
    bytes.resize(size_t(size));
    size_t got = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the buffer is full
    // or the file ends.
    while (got < bytes.size()) {
        const int64_t n = os::ReadFile(file, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            os::CloseFile(file);
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    os::CloseFile(file);
    bytes.resize(got); // a file that shrank since its size was taken
    return true;
}

} // namespace

void LoadSettingsFile(const std::string& path) {
    // Cleared first, so that a file that cannot be read does not leave an earlier load's answer
    // standing.
    SettingsValid = false;
    std::vector<uint8_t> bytes;
    if (ReadWholeFile(path, bytes)) {
        SettingsValid = ReadSettingsBytes(bytes.data(), bytes.size(), StoredSettings);
    }
    os::Sleep(20);
}

void LoadSettings() {
    LoadSettingsFile(SettingsFilePath());
}

bool SaveSettingsFile(const std::string& path, const SettingsDevice& device) {
    const std::vector<uint8_t> bytes = WriteSettingsBytes(SettingsToStore(Settings, device));
    const bool saved = os::ReplaceFileSafely(path, bytes.data(), bytes.size());
    os::Sleep(20);
    return saved;
}

bool SaveSettings(const SettingsDevice& device) {
    return SaveSettingsFile(SettingsFilePath(), device);
}
