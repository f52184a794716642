// Offers paths to an empty playlist as one drop on the player's window would, through the
// player's own playlist code and the real engine, and prints the entries that result.
//
//   playlist [--lib DIR] [--max-rate HZ] [--cover] PATH...
//
// One line per entry, tab-separated, then "total". Message boxes go to standard error as
// "box", title, text and style. Exit codes: 0 done, 1 the engine libraries could not be
// loaded, 2 usage.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/gui/gui.h"
#include "platform/gui/headless/script.h"
#include "player/device/device_state.h"
#include "player/playlist/intake.h"
#include "player/playlist/playlist_state.h"
#include "player/shell/binding.h"
#include "player/shell/settings_file.h"

namespace {

constexpr const char* Usage = "usage: playlist [--lib DIR] [--max-rate HZ] [--cover] PATH...\n";

// The length of the valid UTF-8 sequence at text[i], or 0.
size_t SequenceLength(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length;
    uint32_t c;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
        (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
        return 0;
    return length;
}

// One line per text: TAB, LF, CR and backslash escaped, bytes that are not UTF-8 as \xHH.
std::string Escaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (const size_t length = SequenceLength(text, i)) {
            out.append(text, i, length);
            i += length;
            continue;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        }
        ++i;
    }
    return out;
}

void PrintBox(const headless::MessageBoxRecord& box, void*) {
    std::fprintf(stderr, "box\t%s\t%s\t%u\n", Escaped(box.Title).c_str(), Escaped(box.Text).c_str(),
                 box.Style);
}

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

bool SetMaxRate(const std::string& text) {
    char* end = nullptr;
    const long rate = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0) return false;
    SelectedDevice = DeviceEntry{};
    for (size_t i = 0; i < DeviceRates.size(); ++i) {
        if (DeviceRates[i] != rate) continue;
        if (i > 0) SelectedDevice.RateFlags[i] = 1; // none set stands for 44100 Hz
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::string libDir = TINDOR_LIB_DIR;
    std::vector<std::string> paths;
    bool showCover = false;
    SetMaxRate("768000");
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--lib" && i + 1 < argc) {
            libDir = argv[++i];
            if (libDir.empty() || libDir.back() != '/') libDir += '/';
        } else if (a == "--max-rate" && i + 1 < argc) {
            if (!SetMaxRate(argv[++i])) {
                std::fprintf(stderr, "playlist: --max-rate takes one of the ten rates, not %s\n",
                             argv[i]);
                return 2;
            }
        } else if (a == "--cover") {
            showCover = true;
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

    if (!gui::InitGui()) {
        std::fprintf(stderr, "playlist: the headless runtime does not start\n");
        return 1;
    }
    headless::SetMessageBoxHook(PrintBox, nullptr);
    BindingFailure failure;
    if (!BindLibrariesFrom(libDir, failure)) {
        std::fprintf(stderr, "playlist: %s: %s (from %s)\n", failure.Title, failure.Text.c_str(),
                     libDir.c_str());
        return 1;
    }
    Settings.ShowCover = showCover ? 1 : 0;

    std::string cwd;
    if (char* here = getcwd(nullptr, 0)) {
        cwd = here;
        std::free(here);
    }
    std::string items;
    for (const std::string& path : paths) {
        if (!items.empty()) items += '\n';
        // The album rule would take "." and ".." for folder names.
        const std::string absolute = path[0] == '/' ? path : cwd + (cwd == "/" ? "" : "/") + path;
        items += std::filesystem::path(absolute).lexically_normal().string();
    }
    TakeDroppedItems(items, false);

    for (int i = 0; i < Playlist.Count(); ++i)
        PrintEntry(Playlist.Copy(i));
    std::printf("total\t%d\t%d\t%lld\n", PlaylistRate, Playlist.Count(),
                static_cast<long long>(PlaylistTotalBytes));
    std::fflush(stdout);
    return 0;
}
