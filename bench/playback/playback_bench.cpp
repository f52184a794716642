// Figures of the playback path, on the player's own code with the real engine and virtual
// devices (not a test; run by hand):
//   playback_bench [work folder]
// 1. Play to the first callback with data, against the design's floor: the single-thread
//    decode of the 10 s of the first chunk the device starts with, measured in the same run.
//    FLAC and ALAC, 44.1 kHz 16-bit and 96 kHz 24-bit. (bench/peers sets it against mpv.)
// 2. Worst and mean callback duration while a long playlist plays, as a fraction of the
//    block period (512 frames at 44.1 kHz). Target: worst below 1 %. The playlist plays three
//    times and calls the same blocks in the same order; each call counts with its least
//    processor time of the three, since the hypervisor's steal and the interrupts this machine
//    charges to a thread land on random calls. A bare copy of each block, timed in the same
//    calls, shows that interference raw. The underruns the device counted in each run.
// 3. Resident memory while a 96-track playlist plays, above the idle player's (target at most
//    270 MB; touching the three blocks whole would cost 1.66 GB), and what a stop's zeroing
//    costs (target at most 5 ms): a stop after the three blocks were written as that playlist
//    wrote them, against a stop with nothing written, in turn.
// A minute through a real sound server, with the frames the server's sink played checked one
// by one: bench/playback/server_play.py.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "platform/gui/gui.h"
#include "platform/os/library.h"
#include "player/device/device_state.h"
#include "player/engine/entry_points.h"
#include "player/playback/playback_state.h"
#include "player/playback/render.h"
#include "player/playback/transport.h"
#include "player/playlist/playlist_state.h"
#include "player/shell/binding.h"
#include "player/shell/player_state.h"
#include "player/shell/procedure_registry.h"
#include "player/shell/settings_file.h"
#include "player/shell/utf16.h"
#include "player/ui/fonts.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "player/ui/palette.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Work;
std::atomic<int64_t> FirstDataNanos{0};
std::atomic<int64_t> Calls{0};
std::atomic<int64_t> TotalNanos{0};
std::atomic<int64_t> WorstNanos{0};
std::atomic<int64_t> TotalCpuNanos{0};
std::atomic<int64_t> WorstPeerCpuNanos{0};

// Each call's processor time, by its number within a run.
constexpr size_t RecordedCalls = 1 << 17;
std::vector<int64_t> CallCpuNanos(RecordedCalls, 0);

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

int64_t ThreadCpuNow() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

alignas(64) uint8_t PeerSource[1 << 16];
alignas(64) uint8_t PeerTarget[1 << 16];

uint32_t TimedAsioProc(int32_t input, int32_t channel, void* block, uint32_t length, void* user) {
    const int64_t begin = Now();
    const int64_t cpuBegin = ThreadCpuNow();
    const uint32_t written = AsioProc(input, channel, block, length, user);
    const int64_t cpu = ThreadCpuNow() - cpuBegin;
    const int64_t end = Now();
    // The peer: the bare copy any callback makes.
    const int64_t peerBegin = ThreadCpuNow();
    std::memcpy(PeerTarget, PeerSource, std::min<size_t>(length, sizeof PeerTarget));
    const int64_t peer = ThreadCpuNow() - peerBegin;
    if (peer > WorstPeerCpuNanos.load(std::memory_order_relaxed))
        WorstPeerCpuNanos.store(peer, std::memory_order_relaxed);
    const int64_t call = Calls.fetch_add(1, std::memory_order_relaxed);
    if (size_t(call) < RecordedCalls) CallCpuNanos[size_t(call)] = cpu;
    TotalCpuNanos.fetch_add(cpu, std::memory_order_relaxed);
    if (written > 0 && FirstDataNanos.load(std::memory_order_relaxed) == 0)
        FirstDataNanos.store(end, std::memory_order_relaxed);
    const int64_t took = end - begin;
    TotalNanos.fetch_add(took, std::memory_order_relaxed);
    if (took > WorstNanos.load(std::memory_order_relaxed))
        WorstNanos.store(took, std::memory_order_relaxed);
    return written;
}

bool Shell(const std::string& line) {
    return std::system((line + " >/dev/null 2>&1").c_str()) == 0;
}

bool Exists(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

bool SetUp() {
    if (!gui::InitGui()) return false;
    LoadFonts();
    SetPalette();
    SetDefaultSettings();
    Settings.ShowCover = 0;
    BuildMainWindow(0);
    BindingFailure failure;
    if (!BindLibrariesFrom(TINDOR_LIB_DIR, failure)) {
        std::fprintf(stderr, "playback_bench: %s\n", failure.Text.c_str());
        return false;
    }
    if (!CreatePlayerState() || !AllocatePlaybackBlocks()) return false;
    RegisterPlaybackProcedures();
    RegisterProcedure("AsioProc()", reinterpret_cast<RegisteredProcedure>(&TimedAsioProc));
    VolumePosition = 190;
    SetVolumePosition(190);
    return true;
}

// The output library's underruns of the last start (not in the player's binding table).
uint32_t Underruns() {
    static uint32_t (*count)() = [] {
        os::Library* vexa = os::OpenLibrary(std::string(TINDOR_LIB_DIR) + "vexa.dll");
        void* entry = vexa ? os::FindEntryPoint(vexa, "Vexa_ASIO_GetUnderruns") : nullptr;
        return reinterpret_cast<uint32_t (*)()>(entry);
    }();
    return count ? count() : 0;
}

bool UseDevice(const std::string& lines) {
    const std::string path = Work + "drivers.conf";
    std::ofstream(path) << "virtual Bench\nrates 44100 96000\n" << lines << "\n";
    setenv("VEXA_DRIVERS", path.c_str(), 1);
    VexaDeviceInfo info{};
    for (uint32_t i = 0; Engine.Vexa_ASIO_GetDeviceInfo(i, &info) != 0; ++i) {
        if (std::string(static_cast<const char*>(info.name)) == "Bench") {
            OutputDevice = uint8_t(i);
            OutputPair = 0;
            return true;
        }
    }
    return false;
}

uint32_t Open(const std::string& path) {
    const std::u16string wide = Utf8ToUtf16(path);
    const std::string ext = path.substr(path.rfind('.') + 1);
    if (ext == "flac") return Engine.Vexo_FLAC_StreamCreateFile(0, wide.c_str(), 0, 0, 0x80200110);
    if (ext == "m4a") return Engine.Vexo_ALAC_StreamCreateFile(0, wide.c_str(), 0, 0, 0x80200110);
    return Engine.Vexo_StreamCreateFile(0, wide.c_str(), 0, 0, 0x80200110);
}

void Add(const std::string& path) {
    TrackEntry entry;
    entry.FilePath = path;
    entry.Extension = path.substr(path.rfind('.') + 1);
    entry.Title = path;
    const uint32_t stream = Open(path);
    entry.LengthBytes = int64_t(Engine.Vexo_ChannelGetLength(stream, 0));
    float rate = 0;
    Engine.Vexo_ChannelGetAttribute(stream, 1, &rate);
    Engine.Vexo_StreamFree(stream);
    entry.SampleRate = int32_t(rate);
    TrackIdCounter += 2;
    entry.TrackId = TrackIdCounter;
    PlaylistRate = entry.SampleRate;
    Playlist.Append(entry);
}

// Seconds to decode the first bytes of a file on this thread, as the loader reads them.
double FirstChunkSeconds(const std::string& path, int64_t bytes) {
    const auto begin = Clock::now();
    const uint32_t stream = Open(path);
    int64_t fill = 0;
    while (fill < bytes) {
        const uint32_t ask = uint32_t(std::min<int64_t>(bytes - fill, 1 << 20));
        const int32_t got = Engine.Vexo_ChannelGetData(stream, StagingBuffer.Data + fill, ask);
        if (got <= 0) break;
        fill += got;
    }
    Engine.Vexo_StreamFree(stream);
    ZeroPlaybackBlock(StagingBuffer);
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

void Loop(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end && SequenceState.load() != 0) {
        const gui::Event event = gui::WaitEvent(10);
        if (event.Kind != gui::EventTimer) continue;
        if (event.Id == 117 && SequenceState.load() != 0) UpdateProgress();
        if (event.Id == 119) CheckPlaybackEnd();
    }
}

long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

void FirstCallback() {
    std::printf("play to first callback with data, against the decode of its first 10 s\n");
    struct Form {
        const char* Name;
        int Rate, Bits;
        const char* Extension;
    } forms[] = {{"FLAC 44.1/16", 44100, 16, "flac"},
                 {"ALAC 44.1/16", 44100, 16, "m4a"},
                 {"FLAC 96/24", 96000, 24, "flac"},
                 {"ALAC 96/24", 96000, 24, "m4a"}};
    UseDevice("block 512\npacing speed 50");
    for (const Form& f : forms) {
        const std::string base =
            Work + "first-" + std::to_string(f.Rate) + "-" + std::to_string(f.Bits);
        const std::string wav = base + ".wav", coded = base + "." + f.Extension;
        const int seconds = f.Rate == 44100 ? 240 : 110; // more than one chunk
        if (!Exists(wav) &&
            !Shell("sox -n -r " + std::to_string(f.Rate) + " -b " + std::to_string(f.Bits) +
                   " -c 2 '" + wav + "' synth " + std::to_string(seconds) + " pinknoise vol 0.3"))
            continue;
        if (!Exists(coded)) {
            const bool made = std::string(f.Extension) == "flac"
                                  ? Shell("flac -s -f -o '" + coded + "' '" + wav + "'")
                                  : Shell("ffmpeg -nostdin -v error -y -i '" + wav +
                                          "' -c:a alac '" + coded + "'");
            if (!made) continue;
        }
        std::vector<double> ratios, measured, floors;
        for (int run = 0; run < 3; ++run) {
            const double floor = FirstChunkSeconds(coded, int64_t(f.Rate) * 8 * 10);
            Playlist.Clear();
            SelectedIndex = 0;
            Add(coded);
            FirstDataNanos = 0;
            const int64_t start = Now();
            StartPlayback();
            while (FirstDataNanos.load() == 0 && SequenceState.load() != 0)
                Loop(5);
            const double took = double(FirstDataNanos.load() - start) / 1e9;
            StopSequence();
            measured.push_back(took);
            floors.push_back(floor);
            ratios.push_back(took / floor);
        }
        std::sort(ratios.begin(), ratios.end());
        std::sort(measured.begin(), measured.end());
        std::sort(floors.begin(), floors.end());
        std::printf("  %-13s %.3f s against a floor of %.3f s: %.3f x\n", f.Name, measured[1],
                    floors[1], ratios[1]);
    }
}

void CallbackDuration() {
    const std::string wav = Work + "long.wav";
    if (!Exists(wav)) Shell("sox -n -r 44100 -b 16 -c 2 '" + wav + "' synth 300 pinknoise vol 0.3");
    UseDevice("block 512\npacing speed 30");
    constexpr int Runs = 3;
    std::vector<int64_t> least(RecordedCalls, INT64_MAX);
    int64_t calls = INT64_MAX, allCalls = 0, rawWorst = 0;
    std::string underruns;
    TotalNanos = 0;
    WorstNanos = 0;
    TotalCpuNanos = 0;
    WorstPeerCpuNanos = 0;
    for (int run = 0; run < Runs; ++run) {
        Playlist.Clear();
        SelectedIndex = 0;
        for (int i = 0; i < 4; ++i)
            Add(wav); // four chunks and more: bank switches and marks
        Calls = 0;
        StartPlayback();
        Loop(600000);
        underruns += (run > 0 ? ", " : "") + std::to_string(Underruns());
        const int64_t made = std::min<int64_t>(Calls.load(), RecordedCalls);
        calls = std::min(calls, made);
        allCalls += Calls.load();
        for (int64_t i = 0; i < made; ++i) {
            least[size_t(i)] = std::min(least[size_t(i)], CallCpuNanos[size_t(i)]);
            rawWorst = std::max(rawWorst, CallCpuNanos[size_t(i)]);
        }
    }
    int64_t worst = 0;
    for (int64_t i = 0; i < calls; ++i)
        worst = std::max(worst, least[size_t(i)]);
    const double period = 512.0 / 44100.0;
    const auto share = [&](double nanos) { return nanos / 1e9 / period * 100; };
    const double mean = double(TotalNanos) / double(allCalls);
    const double meanCpu = double(TotalCpuNanos) / double(allCalls);
    std::printf("callback duration over %d runs of %lld calls, as a fraction of the block period "
                "(target: worst < 1 %%):\n",
                Runs, static_cast<long long>(calls));
    std::printf("  processor time, each call its least of the runs: worst %.1f us = %.3f %%, "
                "mean %.2f us = %.4f %%\n",
                double(worst) / 1e3, share(double(worst)), meanCpu / 1e3, share(meanCpu));
    std::printf("  raw, with the machine's interference: worst %.1f us = %.3f %% (a bare copy "
                "of the block, timed in the same calls: worst %.1f us)\n",
                double(rawWorst) / 1e3, share(double(rawWorst)), double(WorstPeerCpuNanos) / 1e3);
    std::printf("  wall time (with the thread's preemption on this machine): worst %.1f us = "
                "%.3f %%, mean %.2f us = %.4f %%\n",
                double(WorstNanos) / 1e3, share(double(WorstNanos)), mean / 1e3, share(mean));
    // A block more than a block late on the paced device: a card would have run dry.
    std::printf("  underruns the device counted, per run: %s\n", underruns.c_str());
}

void ResidentMemory() {
    const std::string wav = Work + "track.wav";
    if (!Exists(wav)) Shell("sox -n -r 44100 -b 16 -c 2 '" + wav + "' synth 25 pinknoise vol 0.3");
    Playlist.Clear();
    SelectedIndex = 0;
    for (int i = 0; i < 96; ++i)
        Add(wav);
    UseDevice("block 512\npacing speed 100");
    const long idle = ResidentBytes();
    long highest = idle;
    int64_t written[3] = {0, 0, 0};
    StartPlayback();
    while (SequenceState.load() != 0) {
        Loop(50);
        highest = std::max(highest, ResidentBytes());
        int i = 0;
        for (PlaybackBlock* b : {&StagingBuffer, &BankOne, &BankTwo}) {
            written[i] = std::max(written[i], b->HighWater.load());
            ++i;
        }
    }
    std::printf("resident memory while 96 tracks play: %.1f MB above the idle player's "
                "(target <= 270 MB; 1660 MB with the blocks touched whole)\n",
                double(highest - idle) / 1e6);
    // A stop's zeroing: stops after the three blocks were written up to the marks they
    // reached, against stops with nothing written, in turn.
    const auto dirty = [&] {
        int i = 0;
        for (PlaybackBlock* b : {&StagingBuffer, &BankOne, &BankTwo}) {
            std::fill(b->Data, b->Data + written[i], uint8_t(1));
            RaiseHighWater(*b, written[i]);
            ++i;
        }
    };
    const auto seconds = [](Clock::time_point begin) {
        return std::chrono::duration<double>(Clock::now() - begin).count();
    };
    std::vector<double> writtenStops, cleanStops, zeroing;
    for (int run = 0; run < 5; ++run) {
        dirty();
        auto begin = Clock::now();
        StopPlayback();
        writtenStops.push_back(seconds(begin));
        begin = Clock::now();
        StopPlayback();
        cleanStops.push_back(seconds(begin));
        dirty();
        begin = Clock::now();
        for (PlaybackBlock* b : {&StagingBuffer, &BankOne, &BankTwo})
            ZeroPlaybackBlock(*b);
        zeroing.push_back(seconds(begin));
    }
    for (std::vector<double>* v : {&writtenStops, &cleanStops, &zeroing})
        std::sort(v->begin(), v->end());
    std::printf("a stop after %.1f MB written: %.1f ms; with nothing written: %.1f ms; the "
                "zeroing adds %.2f ms to a stop (medians of 5; target <= 5 ms); it takes %.2f ms "
                "alone, inside the stop's settle wait\n",
                double(written[0] + written[1] + written[2]) / 1e6, writtenStops[2] * 1e3,
                cleanStops[2] * 1e3, (writtenStops[2] - cleanStops[2]) * 1e3, zeroing[2] * 1e3);
}

} // namespace

int main(int argc, char** argv) {
    Work = argc > 1 ? argv[1] : TINDOR_BENCH_DIR;
    if (Work.back() != '/') Work += '/';
    Shell("mkdir -p '" + Work + "'");
    if (!SetUp()) return 1;
    ResidentMemory(); // first: the blocks are untouched only once
    FirstCallback();
    CallbackDuration();
    return 0;
}
