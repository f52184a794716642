// The library's configuration file: ALSA PCMs and virtual devices (syntax in README.md).
#ifndef VEXA_CONFIG_H
#define VEXA_CONFIG_H

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

enum class Pacing { Realtime, Speed, Fast };
enum class CaptureStage { None, Float, Integer };

struct VirtualSpec {
    std::vector<uint32_t> rates{44100, 48000};
    uint32_t channels = 2;
    uint32_t block = 512; // frames per callback
    Pacing pacing = Pacing::Realtime;
    double speed = 1.0; // Pacing::Speed: times faster than real time
    CaptureStage capture = CaptureStage::None;
    uint32_t captureBits = 0; // CaptureStage::Integer: 16, 24 or 32
    std::string capturePath;
    // Injected faults.
    bool failInit = false;
    bool failBusy = false;
    std::vector<uint32_t> failRates;
    uint64_t stopAfter = 0; // blocks, 0: never
    // Bytes of the played stream (4 a sample, all channels): the device vanishes, as an
    // unplugged card or an ended sound server, or is suspended for a while and goes on.
    uint64_t goneAfter = 0, suspendAfter = 0; // 0: never
    uint32_t varyMin = 0, varyMax = 0;        // frames, 0: fixed blocks
};

enum class EntryKind { AlsaPcm, Virtual };

struct ConfigEntry {
    EntryKind kind = EntryKind::Virtual;
    std::string name;
    std::string alsaName;  // EntryKind::AlsaPcm
    uint32_t channels = 0; // EntryKind::AlsaPcm: 0 takes the device's count
    // EntryKind::AlsaPcm: 0 leaves the pace to the PCM's own clock; else writes are held to
    // this many times real time, for PCMs without a clock (file, null).
    double pace = 0;
    VirtualSpec spec; // EntryKind::Virtual
};

// $VEXA_DRIVERS, else $XDG_CONFIG_HOME/Quorvane/drivers.conf, else
// ~/.config/Quorvane/drivers.conf; on Windows %VEXA_DRIVERS%, else
// <local application data>\Quorvane\drivers.conf. Empty when none can be formed.
std::string DriversConfigPath();

// Parses the text of a configuration file. Entries with a fault are left out, each with one
// line in problems ("<origin>:<line>: <what>"). Relative capture paths are taken from folder.
std::vector<ConfigEntry> ParseDriversConfig(const std::string& text, const std::string& origin,
                                            const std::string& folder,
                                            std::vector<std::string>& problems);

// Reads and parses the file; a missing file gives no entries and no problem.
std::vector<ConfigEntry> ReadDriversConfig(const std::string& path,
                                           std::vector<std::string>& problems);

} // namespace vexa

#endif
