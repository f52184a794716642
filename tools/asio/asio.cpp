// asio: lists the output devices of vexa.dll with their rates and channels, and plays a raw
// file of interleaved stereo 32-bit floats through one of them.
#include "outside/include/vexa.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The rates that List tries on each device. Play does not consult them: it passes its rate
// straight to the library.
constexpr double kRates[] = {44100,  48000,  88200,  96000,  176400,
                             192000, 352800, 384000, 705600, 768000};

const char* ErrorText(int32_t code) {
    switch (code) {
    case 1:
        return "out of memory";
    case 2:
        return "the capture file cannot be written";
    case 3:
        return "the device cannot be opened, or it stopped";
    case 6:
        return "no sample format the device takes";
    case 8:
        return "no device initialised";
    case 9:
        return "not started, or started";
    case 14:
        return "already initialised or started";
    case 18:
        return "no channel enabled";
    case 20:
        return "illegal parameter";
    case 23:
        return "no such device";
    case 25:
        return "rate not supported";
    case 37:
        return "not available";
    case 46:
        return "the device is in use by another program";
    default:
        return "unknown error";
    }
}

// The code is fetched before anything else is called, so it belongs to the call that failed. The
// result is the tool's exit code, which lets a caller return it directly.
int Failure(const char* what) {
    const int32_t code = Vexa_ASIO_ErrorGetCode();
    std::fprintf(stderr, "asio: %s failed: %s (error %d)\n", what, ErrorText(code), code);
    return 1;
}

int List() {
    VexaDeviceInfo info{};
    uint32_t i = 0;
    for (; Vexa_ASIO_GetDeviceInfo(i, &info); ++i) {
        std::printf("%u: %s [%s]\n", i, static_cast<const char*>(info.name), info.driver);
        // Rates and channels are asked of the initialised device, so each one is opened in turn.
        // One that cannot be opened gets its reason printed and the listing goes on.
        if (!Vexa_ASIO_Init(static_cast<int32_t>(i), 0)) {
            const int32_t code = Vexa_ASIO_ErrorGetCode();
            std::printf("   cannot be opened: %s (error %d)\n", ErrorText(code), code);
            continue;
        }
        std::printf("   rates:");
        for (double r : kRates)
            if (Vexa_ASIO_CheckRate(r)) std::printf(" %g", r);
        VexaChannelInfo channel{};
        int32_t c = 0;
        // Channels are counted by asking for one after another until a call fails; c is then the
        // number of outputs.
        while (Vexa_ASIO_ChannelGetInfo(0, c, &channel))
            ++c;
        // Asked again because the loop ended on a failed call; the format printed is that of
        // channel 0.
        Vexa_ASIO_ChannelGetInfo(0, 0, &channel);
        std::printf("\n   outputs: %d (format %u)\n", c, channel.format);
        Vexa_ASIO_Free();
    }
    if (i == 0) std::printf("no output devices\n");
    return 0;
}

// Shared between Play and the Render callback, which gets its address through ChannelEnable. The
// data is filled before that and must not change while the device runs; only the two atomics are
// written during playback.
struct Playing {
    std::vector<uint8_t> data;
    std::atomic<size_t> position{0};
    std::atomic<bool> ended{false};
};

uint32_t Render(int32_t, int32_t, void* block, uint32_t length, void* user) {
    Playing& p = *static_cast<Playing*>(user);
    const size_t pos = p.position.load(std::memory_order_relaxed);
    // The length is in bytes. With 80 bytes of data, position 64 and a block of 32, n is 16 and
    // the position becomes 80. It never passes the end, so the subtraction cannot wrap.
    const size_t n = std::min<size_t>(length, p.data.size() - pos);
    if (n > 0) std::memcpy(block, p.data.data() + pos, n);
    p.position.store(pos + n, std::memory_order_relaxed);
    // Only a short block marks the end: when the data fills the last block exactly, the flag is
    // set by the next call, which copies nothing.
    if (n < length) p.ended.store(true, std::memory_order_release);
    return static_cast<uint32_t>(n);
}

int32_t FindDevice(const std::string& which) {
    char* end = nullptr;
    const long index = std::strtol(which.c_str(), &end, 10);
    // Only a text that is a number to its last character is an index, so "2" is one and "2 out" is
    // looked up as a name. The index is not checked against the devices here; Init does that.
    if (!which.empty() && *end == '\0') return static_cast<int32_t>(index);
    VexaDeviceInfo info{};
    for (uint32_t i = 0; Vexa_ASIO_GetDeviceInfo(i, &info); ++i)
        if (which == static_cast<const char*>(info.name)) return static_cast<int32_t>(i);
    return -1;
}

int Play(int argc, char** argv) {
    const std::string device = argv[2];
    const std::string path = argv[3];
    double rate = 44100;
    int32_t pair = 0;
    float volume = 1.0f;
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rate")
            rate = std::atof(argv[i + 1]);
        else if (option == "--pair")
            pair = std::atoi(argv[i + 1]);
        else if (option == "--volume")
            volume = static_cast<float>(std::atof(argv[i + 1]));
        else {
            std::fprintf(stderr, "asio: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    Playing playing;
    // The arguments are UTF-8 (on Windows made so from the wide command line).
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "asio: cannot read %s\n", path.c_str());
        return 1;
    }
    playing.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A frame is two floats of 4 bytes, so a file of 1003 bytes is cut to 125 * 8 = 1000.
    playing.data.resize(playing.data.size() / 8 * 8); // whole stereo frames
    const int32_t index = FindDevice(device);
    if (index < 0) {
        std::fprintf(stderr, "asio: no device \"%s\"\n", device.c_str());
        return 1;
    }
    // The player's order at playback start.
    if (!Vexa_ASIO_Init(index, 1)) return Failure("Init");
    if (!Vexa_ASIO_ChannelSetVolume(0, -1, volume)) return Failure("ChannelSetVolume");
    if (!Vexa_ASIO_SetRate(rate)) return Failure("SetRate");
    // Render serves the channel pair, and the next channel is joined to it below, so --pair 2
    // plays on channels 2 and 3 from one interleaved stream.
    if (!Vexa_ASIO_ChannelEnable(0, pair, Render, &playing)) return Failure("ChannelEnable");
    if (!Vexa_ASIO_ChannelJoin(0, pair + 1, pair)) return Failure("ChannelJoin");
    // The file's own sample type, which lets Render copy bytes without converting them.
    if (!Vexa_ASIO_ChannelSetFormat(0, pair, VEXA_FORMAT_FLOAT)) return Failure("ChannelSetFormat");
    if (!Vexa_ASIO_Start(0, 0)) return Failure("Start");
    // Waits for whichever comes first, the end of the data or a device that stops. Testing the
    // device as well keeps the tool from waiting forever for a callback that no longer comes.
    while (!playing.ended.load(std::memory_order_acquire) && Vexa_ASIO_IsStarted())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Asked before the Stop below, after which a device that had failed could not be told from one
    // stopped here.
    const bool stoppedByItself = !Vexa_ASIO_IsStarted();
    // Let the device's own buffer play out, as the player does.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Vexa_ASIO_ChannelReset(0, -1, VEXA_RESET_STOP);
    Vexa_ASIO_Stop();
    Vexa_ASIO_Free();
    const size_t frames = playing.position.load() / 8;
    std::printf("played %zu frames (%.3f s) at %g Hz\n", frames, frames / rate, rate);
    // A device that stopped after taking all the data still counts as a success; only data left
    // over makes the exit code 1.
    if (stoppedByItself && playing.position.load() < playing.data.size()) {
        std::fprintf(stderr, "asio: the device stopped before the end of the file\n");
        return 1;
    }
    return 0;
}

} // namespace

int Main(int argc, char** argv) {
    // Device names are read as char strings in List and FindDevice, so this is set before either
    // can run.
    Vexa_ASIO_SetUnicode(0);
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) return List();
    if (argc >= 4 && std::strcmp(argv[1], "play") == 0) return Play(argc, argv);
    std::fprintf(stderr, "usage: asio list\n"
                         "       asio play <device index or name> <raw stereo float file>"
                         " [--rate hz] [--pair first-channel] [--volume 0..1]\n");
    return 2;
}

#ifdef _WIN32
// The wide command line, so that file names outside the ANSI code page arrive whole.
int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const std::u8string u = std::filesystem::path(wargv[i]).u8string();
        args.emplace_back(u.begin(), u.end());
    }
    // The pointers lead into the strings of args, which is complete by now; adding to it later
    // could move them. The closing null matches what main receives.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return Main(argc, argv.data());
}
#else
int main(int argc, char** argv) {
    return Main(argc, argv);
}
#endif
