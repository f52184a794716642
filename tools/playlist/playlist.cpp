// Offers paths to an empty playlist as one drop on the player's window would, through the
// player's own playlist code and the real engine, and prints the entries that result.
//
//   playlist [--lib DIR] [--max-rate HZ | --rates HZ,...] [--cover] PATH...
//
// One line per entry, tab-separated, then "total". Message boxes go to standard error as
// "box", title, text and style. Exit codes: 0 done (also after --help), 1 the engine
// libraries could not be loaded, 2 usage.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/system.h"
#include "player/device/device_state.h"
#include "player/playlist/playlist_state.h"
#include "player/shell/settings_file.h"
#include "tools/common/escape.h"
#include "tools/common/session.h"

namespace {

constexpr const char* Usage =
    "usage: playlist [--lib DIR] [--max-rate HZ | --rates HZ,...] [--cover] PATH...\n";
constexpr const char* Help =
    "Offers the paths to an empty playlist as one drop on the player's window would, and\n"
    "prints the entries that result, one a line, then the total.\n"
    "  --lib DIR        the folder of the engine libraries (default: the build's)\n"
    "  --max-rate HZ    the output device's highest rate (default 768000)\n"
    "  --rates HZ,...   the rates the device plays, of the ten (a device with a gap)\n"
    "  --cover          look for cover pictures\n"
    "  --help           this text\n";

void PrintEntry(const TrackEntry& e) {
    const bool cue = e.IsCueTrack != 0;
    const std::string start = cue ? std::to_string(e.CueStart) : "-";
    const std::string end = cue ? std::to_string(e.CueEnd) : "-";
    std::printf("%s\t%s\t%d\t%s\t%s\t%s\t%s\t%d\t%s\t%s\t%lld\t%d\t%s\n",
                Escaped(e.FilePath).c_str(), Escaped(e.Extension).c_str(), e.SampleRate,
                Escaped(e.Title).c_str(), Escaped(e.AlbumText).c_str(),
                Escaped(e.ListTitle).c_str(), Escaped(e.DurationText).c_str(), int(e.IsCueTrack),
                start.c_str(), end.c_str(), static_cast<long long>(e.LengthBytes), e.TrackId,
                Escaped(e.CoverPath).c_str());
}

// The device's rate flags: every one of the ten rates up to the highest.
bool SetMaxRate(const std::string& text) {
    char* end = nullptr;
    const long rate = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0) return false;
    SelectedDevice = DeviceEntry{};
    for (size_t i = 0; i < DeviceRates.size(); ++i) {
        SelectedDevice.RateFlags[i] = 1;
        if (DeviceRates[i] == rate) return true;
    }
    return false;
}

// The device's rate flags: exactly the rates listed, "44100,48000,96000".
bool SetRates(const std::string& text) {
    SelectedDevice = DeviceEntry{};
    size_t at = 0;
    do {
        const size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma - at);
        at = comma == std::string::npos ? text.size() + 1 : comma + 1;
        char* end = nullptr;
        const long rate = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != 0) return false;
        bool known = false;
        for (size_t i = 0; i < DeviceRates.size(); ++i) {
            if (DeviceRates[i] != rate) continue;
            SelectedDevice.RateFlags[i] = 1;
            known = true;
        }
        if (!known) return false;
    } while (at <= text.size());
    return true;
}

} // namespace

int main() {
    // The wide command line on Windows: names that are not ASCII come through.
    const std::vector<std::string> args = os::ProgramArguments();
    const size_t argc = args.size();
    std::string libDir = DefaultLibraryFolder();
    std::vector<std::string> paths;
    bool showCover = false;
    SetMaxRate("768000");
    for (size_t i = 0; i < argc; ++i) {
        const std::string a = args[i];
        if (a == "--lib" && i + 1 < argc) {
            libDir = LibraryFolder(args[++i]);
        } else if (a == "--max-rate" && i + 1 < argc) {
            if (!SetMaxRate(args[++i])) {
                std::fprintf(stderr, "playlist: --max-rate takes one of the ten rates, not %s\n",
                             args[i].c_str());
                return 2;
            }
        } else if (a == "--rates" && i + 1 < argc) {
            if (!SetRates(args[++i])) {
                std::fprintf(stderr, "playlist: --rates takes rates of the ten, not %s\n",
                             args[i].c_str());
                return 2;
            }
        } else if (a == "--cover") {
            showCover = true;
        } else if (a == "--help") {
            std::fputs(Usage, stdout);
            std::fputs(Help, stdout);
            return 0;
        } else if (a.rfind("--", 0) == 0) {
            std::fputs(Usage, stderr);
            return 2;
        } else if (!a.empty()) {
            paths.push_back(a);
        }
    }
    if (paths.empty()) {
        std::fputs(Usage, stderr);
        return 2;
    }

    if (!StartHeadless("playlist", libDir)) return 1;
    Settings.ShowCover = showCover ? 1 : 0;

    // The album rule would take "." and ".." for folder names.
    OfferAsOneDrop(paths, true);

    for (int i = 0; i < Playlist.Count(); ++i)
        PrintEntry(Playlist.Copy(i));
    std::printf("total\t%d\t%d\t%lld\n", PlaylistRate, Playlist.Count(),
                static_cast<long long>(PlaylistTotalBytes));
    std::fflush(stdout);
    return 0;
}
