// Plays files from a terminal through the player's own playlist and playback code: the
// headless runtime with the main window, the real loader, render callback and device.
//
//   tindor-play [--lib DIR] [--device INDEX|NAME] [--pair N] [--volume 4..190] PATH...
//
// Prints one line per track as it becomes the one heard: the offset of its first byte in the
// played stream, TAB, TrackId, TAB, Title. Message boxes go to standard error; at the end,
// "underruns N" when the device ran dry N times and "damaged N frames" when N frames of the
// files did not decode and played as silence. Exit codes: 0 all played, 1 could not start,
// 2 usage, 3 underrun, 4 the device stopped, 5 the sequence ended early, 128 + the signal's
// number when Ctrl-C (130), a kill (143) or a closed terminal (129) stopped it.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gui/gui.h"
#include "platform/os/end_requests.h"
#include "platform/os/library.h"
#include "platform/os/system.h"
#include "player/device/device_rows.h"
#include "player/device/device_select.h"
#include "player/device/device_state.h"
#include "player/engine/entry_points.h"
#include "player/playback/play_marks.h"
#include "player/playback/playback_outcome.h"
#include "player/playback/playback_state.h"
#include "player/playback/transport.h"
#include "player/playlist/playlist_state.h"
#include "player/shell/player_state.h"
#include "player/shell/settings_file.h"
#include "player/ui/fonts.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "player/ui/palette.h"
#include "tools/common/escape.h"
#include "tools/common/session.h"

namespace {

constexpr const char* Usage =
    "usage: tindor-play [--lib DIR] [--device INDEX|NAME] [--pair N] [--volume 4..190] PATH...\n";
constexpr const char* Help =
    "Plays the paths (files, CUE sheets, or one folder) through the player's playback code,\n"
    "printing each track as it becomes the one heard.\n"
    "  --lib DIR              the folder of the engine libraries (default: the build's)\n"
    "  --device INDEX|NAME    the output device, as 'asio list' shows it (default 0)\n"
    "  --pair N               the first channel of the output pair (default 0)\n"
    "  --volume 4..190        the volume slider's position (default 190, full and bit-perfect)\n"
    "  --help                 this text\n";

// The signal that asked for the stop; the loop below does the stop.
// Lock-free, so the Ctrl-C handler may set it; the end requests set it from a thread.
std::atomic<int> Interrupted{0};

void OnInterrupt(int signal) {
    Interrupted = signal;
}

// A kill or a closed terminal (on Windows the console's break, close or log-off).
void OnEndRequest(os::EndRequest request) {
    Interrupted = int(request);
}

bool ParseNumber(const std::string& text, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == 0;
}

// The device by index or exact full name, and its name; -1 when none is listed so.
int FindDevice(const std::string& wanted, std::string& name) {
    std::vector<std::string> names;
    for (std::string name; ReadDeviceName(int(names.size()), name);)
        names.push_back(name);
    int found = -1;
    for (size_t i = 0; i < names.size() && found < 0; ++i)
        if (names[i] == wanted) found = int(i);
    long index = 0;
    if (found < 0 && ParseNumber(wanted, index) && index >= 0 && size_t(index) < names.size())
        found = int(index);
    if (found >= 0) name = names[size_t(found)];
    return found;
}

enum class PairCheck { Present, Missing, NoDevice };

PairCheck CheckPair(int device, long pair) {
    if (Engine.Vexa_ASIO_Init(device, 0) == 0) {
        Engine.Vexa_ASIO_Free();
        return PairCheck::NoDevice;
    }
    VexaChannelInfo info{};
    const bool has = Engine.Vexa_ASIO_ChannelGetInfo(0, int32_t(pair + 1), &info) != 0;
    Engine.Vexa_ASIO_Free();
    return has ? PairCheck::Present : PairCheck::Missing;
}

uint32_t Printed = 0;

void PrintTakenMarks() {
    for (const uint32_t count = TakenMarks.Count(); Printed < count; ++Printed) {
        const TakenMark mark = TakenMarks.At(Printed);
        std::printf("%lld\t%lld\t%s\n", static_cast<long long>(mark.Offset),
                    static_cast<long long>(mark.TrackId), Escaped(mark.Title).c_str());
    }
    std::fflush(stdout);
}

// Frames of the played files that did not decode and were played as silence.
void PrintDamage() {
    const int64_t damaged = DamagedFrames.load();
    if (damaged > 0) std::fprintf(stderr, "damaged %lld frames\n", static_cast<long long>(damaged));
}

int ExitCode(PlaybackOutcome outcome) {
    switch (outcome) {
    case PlaybackOutcome::Completed:
        return 0;
    case PlaybackOutcome::Underrun:
        return 3;
    case PlaybackOutcome::DeviceStopped:
        return 4;
    case PlaybackOutcome::EndedEarly:
        return 5;
    default:
        return 1;
    }
}

// Everything after the runtime and the main window are up; the exit code.
int Play(const std::string& device, long pair, long volume, const std::vector<std::string>& paths) {
    std::string name;
    const int index = FindDevice(device, name);
    if (index < 0) {
        std::fprintf(stderr, "tindor-play: no device %s\n", device.c_str());
        return 1;
    }
    const PairCheck check = CheckPair(index, pair);
    if (check == PairCheck::NoDevice) {
        std::fprintf(stderr, "tindor-play: device %s cannot be opened\n", device.c_str());
        return 1;
    }
    if (check == PairCheck::Missing) {
        std::fprintf(stderr, "tindor-play: device %s has no pair at channel %ld\n", device.c_str(),
                     pair);
        return 2;
    }
    DeviceEntry entry;
    ProbeDevice(entry, index, false);
    entry.DeviceIndex = uint8_t(index);
    entry.Name = name; // as the device window leaves it: the boxes of the start name it
    SelectedDevice = entry;
    OutputDevice = uint8_t(index);
    OutputPair = uint8_t(pair);
    VolumePosition = volume; // set, not ramped to
    SetVolumePosition(volume);

    OfferAsOneDrop(paths, false);
    if (Playlist.Count() == 0) {
        std::fprintf(stderr, "tindor-play: nothing to play\n");
        return 1;
    }
    SelectedIndex = 0;

    std::signal(SIGINT, OnInterrupt);
    if (!os::WatchEndRequests(OnEndRequest)) std::signal(SIGTERM, OnInterrupt);
    StartPlayback();
    while (SequenceState.load() != SequenceIdle) {
        PrintTakenMarks();
        if (Interrupted != 0) {
            StopSequence();
            PrintTakenMarks();
            PrintDamage();
            return 128 + Interrupted;
        }
        gui::Event event = TakeDeferredEvent();
        // The timers end the wait when they are due; 100 ms is for Ctrl-C and the marks' lines,
        // and wakes the process less often while it plays.
        if (event.Kind == gui::EventNone) event = gui::WaitEvent(100);
        if (event.Kind != gui::EventTimer || event.Window != MainWindow) continue;
        if (event.Id == 117 && SequenceState.load() != SequenceIdle) UpdateProgress();
        if (event.Id == 119) CheckPlaybackEnd();
    }
    PrintTakenMarks();
    PrintDamage();
    return ExitCode(LastOutcome);
}

// The underruns of the last start, as the output library counted them; its count is not in
// the player's binding table, so it is looked up here.
void PrintUnderruns(const std::string& libDir) {
    os::Library* vexa = os::OpenLibrary(libDir + "vexa.dll"); // the one already loaded
    if (vexa == nullptr) return;
    using Count = uint32_t (*)();
    const auto underruns =
        reinterpret_cast<Count>(os::FindEntryPoint(vexa, "Vexa_ASIO_GetUnderruns"));
    if (underruns != nullptr && underruns() > 0)
        std::fprintf(stderr, "underruns %u\n", underruns());
    os::ReleaseLibrary(vexa);
}

} // namespace

int main() {
    // The wide command line on Windows: names that are not ASCII come through.
    const std::vector<std::string> args = os::ProgramArguments();
    const size_t argc = args.size();
    std::string libDir = DefaultLibraryFolder();
    std::string device = "0";
    long pair = 0, volume = 190;
    std::vector<std::string> paths;
    for (size_t i = 0; i < argc; ++i) {
        const std::string a = args[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--lib" && hasValue) {
            libDir = LibraryFolder(args[++i]);
        } else if (a == "--device" && hasValue) {
            device = args[++i];
        } else if (a == "--pair" && hasValue) {
            if (!ParseNumber(args[++i], pair) || pair < 0) {
                std::fprintf(stderr, "tindor-play: --pair takes a channel number, not %s\n",
                             args[i].c_str());
                return 2;
            }
        } else if (a == "--volume" && hasValue) {
            if (!ParseNumber(args[++i], volume) || volume < 4 || volume > 190) {
                std::fprintf(stderr, "tindor-play: --volume takes 4 to 190, not %s\n",
                             args[i].c_str());
                return 2;
            }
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

    if (!StartHeadless("tindor-play", libDir)) return 1;
    Engine.Vexa_ASIO_SetUnicode(1); // as the player's start-up sequence does
    if (!CreatePlayerState() || !AllocatePlaybackBlocks()) {
        std::fprintf(stderr, "tindor-play: the playback memory cannot be had\n");
        return 1;
    }
    RegisterPlaybackProcedures();
    LoadFonts();
    SetPalette();
    SetDefaultSettings();
    Settings.ShowCover = 0;
    BuildMainWindow(0);

    const int code = Play(device, pair, volume, paths);
    PrintUnderruns(libDir);
    FreeMainWindowPictures();
    gui::EndGui();
    return code;
}
