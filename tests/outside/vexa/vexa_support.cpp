/*
 * Loads the audio library at run time and gives the tests what they need to drive it. A test
 * usually calls UseConfig to describe virtual devices in a temporary folder, FindDevice to get an
 * index, StartPlaying to open that device, and StopPlaying to end. While a device runs, FeedProc
 * copies bytes out of the test's Feed on the device thread, and the two threads talk through the
 * Feed's atomic fields. The Feed must therefore outlive playback, which is why StopPlaying comes
 * before it goes out of scope.
 */
#include "tests/outside/vexa/vexa_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <random>
#include <thread>
#ifndef _WIN32
#include <sched.h>
#endif

namespace vexatest {

namespace {

// A missing symbol ends the whole test process, since a null pointer in the table would otherwise
// crash later, far from its cause.
template <typename F> void Bind(void* handle, F& f, const char* name) {
    void* p = dlsym(handle, name);
    if (p == nullptr) {
        std::fprintf(stderr, "vexa.dll lacks %s\n", name);
        std::abort();
    }
    f = reinterpret_cast<F>(p);
}

Vexa LoadVexa() {
    const std::string path = std::string(TINDOR_LIB_DIR) + "vexa.dll";
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a test. The handle is
    // never closed, so the pointers taken from it stay valid until the process ends.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        std::abort();
    }
    Vexa v{};
    Bind(h, v.GetVersion, "Vexa_ASIO_GetVersion");
    Bind(h, v.ErrorGetCode, "Vexa_ASIO_ErrorGetCode");
    Bind(h, v.SetUnicode, "Vexa_ASIO_SetUnicode");
    Bind(h, v.GetDeviceInfo, "Vexa_ASIO_GetDeviceInfo");
    Bind(h, v.Init, "Vexa_ASIO_Init");
    Bind(h, v.Free, "Vexa_ASIO_Free");
    Bind(h, v.CheckRate, "Vexa_ASIO_CheckRate");
    Bind(h, v.SetRate, "Vexa_ASIO_SetRate");
    Bind(h, v.Start, "Vexa_ASIO_Start");
    Bind(h, v.Stop, "Vexa_ASIO_Stop");
    Bind(h, v.IsStarted, "Vexa_ASIO_IsStarted");
    Bind(h, v.GetUnderruns, "Vexa_ASIO_GetUnderruns");
    Bind(h, v.ControlPanel, "Vexa_ASIO_ControlPanel");
    Bind(h, v.ChannelGetInfo, "Vexa_ASIO_ChannelGetInfo");
    Bind(h, v.ChannelReset, "Vexa_ASIO_ChannelReset");
    Bind(h, v.ChannelEnable, "Vexa_ASIO_ChannelEnable");
    Bind(h, v.ChannelJoin, "Vexa_ASIO_ChannelJoin");
    Bind(h, v.ChannelPause, "Vexa_ASIO_ChannelPause");
    Bind(h, v.ChannelSetFormat, "Vexa_ASIO_ChannelSetFormat");
    Bind(h, v.ChannelSetVolume, "Vexa_ASIO_ChannelSetVolume");
    return v;
}

} // namespace

// The static is initialised on the first call, once even when several threads arrive together, so
// tests may call this from any thread.
const Vexa& Lib() {
    static const Vexa v = LoadVexa();
    return v;
}

#ifdef _WIN32
const char kConfigHomeVariable[] = "LOCALAPPDATA";

namespace {

// With a length of -1 the terminating null is counted and converted too: "ab" gives n = 3 and a
// string of size 3. Callers should take c_str(), not size(). A failed conversion gives n = 0 and
// an empty C string.
std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
    return wide;
}

} // namespace

// Through the wide call: the values are UTF-8, not the ANSI code page.
void SetEnv(const char* name, const std::string& value) {
    SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
}

void UnsetEnv(const char* name) {
    // A null value deletes the variable; an empty string would not do as a substitute for null
    // here.
    SetEnvironmentVariableW(Wide(name).c_str(), nullptr);
}

int CurrentScheduling() {
    return GetThreadPriority(GetCurrentThread());
}

int RaisedScheduling() {
    return THREAD_PRIORITY_TIME_CRITICAL;
}

int NormalScheduling() {
    return THREAD_PRIORITY_NORMAL;
}
#else
const char kConfigHomeVariable[] = "XDG_CONFIG_HOME";

void SetEnv(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
}

void UnsetEnv(const char* name) {
    unsetenv(name);
}

int CurrentScheduling() {
    int policy = 0;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return policy;
}

int RaisedScheduling() {
    // Real-time priority where this process may have it.
    bool allowed = false;
    // The policy is tried on a thread of its own, so the caller's scheduling stays as it was.
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = 1;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return allowed ? SCHED_FIFO : SCHED_OTHER;
}

int NormalScheduling() {
    return SCHED_OTHER;
}
#endif

TempFolder::TempFolder() {
    // A name of its own in the system's temporary folder, made by this process alone.
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::filesystem::path p = base / ("vexa-test-" + std::to_string(random()));
        // create_directory returns false when the folder already exists, so a name in use leads to
        // another attempt and is never shared.
        if (std::filesystem::create_directory(p)) path_ = p.generic_string();
    }
    if (path_.empty()) std::abort();
}

TempFolder::~TempFolder() {
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

uint32_t CountDevices() {
    VexaDeviceInfo info{};
    uint32_t n = 0;
    while (Lib().GetDeviceInfo(n, &info))
        ++n;
    return n;
}

uint32_t firstConfigured = 0;

} // namespace

// Returns how many devices the text adds: with two hardware rows and one virtual device the counts
// are 2 and 3, so the result is 1. An empty text leaves just the hardware rows.
uint32_t UseConfig(const TempFolder& folder, const std::string& text) {
    const std::string path = folder.File("drivers.conf");
    SetEnv("VEXA_DRIVERS", path);
    // FindDevice compares names as char strings, so wide names must be off.
    Lib().SetUnicode(0);
    // Listed without the file first: what is there then is the sound hardware of this machine,
    // which comes before the configured devices.
    std::remove(path.c_str());
    firstConfigured = CountDevices();
    WriteFile(path, text.data(), text.size());
    return CountDevices() - firstConfigured;
}

int32_t FirstConfigured() {
    return static_cast<int32_t>(firstConfigured);
}

// The first match wins, hardware rows included. No match records a test failure but does not end
// the test, which goes on with -1.
int32_t FindDevice(const std::string& name) {
    VexaDeviceInfo info{};
    for (uint32_t i = 0; Lib().GetDeviceInfo(i, &info); ++i)
        if (name == static_cast<const char*>(info.name)) return static_cast<int32_t>(i);
    ADD_FAILURE() << "no device named \"" << name << "\"";
    return -1;
}

namespace {

// A path from UTF-8, which Windows opens through its wide calls.
std::filesystem::path Utf8Path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

} // namespace

int RunCommand(const std::string& command) {
#ifdef _WIN32
    // cmd.exe drops the first and last quote of a line that has more: one more pair keeps the
    // line's own.
    return _wsystem(Wide("\"" + command + "\"").c_str());
#else
    // On POSIX this is a wait status, not the exit code: a command that exits with 1 gives 256 on
    // Linux. Zero means success on both platforms.
    return std::system(command.c_str());
#endif
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(Utf8Path(path), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Returns the bytes copied, which may be fewer than asked. With 5096 bytes of data and blocks of
// 2048, successive calls return 2048, 2048, 1000 and then 0 each time.
uint32_t FeedProc(int32_t, int32_t channel, void* block, uint32_t length, void* user) {
    Feed& f = *static_cast<Feed*>(user);
    f.inside.store(true);
    f.deviceThread.store(static_cast<uint64_t>(pthread_self()));
    f.channel.store(channel);
    // A negative policy means not yet taken, so only the first callback records it.
    if (f.policy.load() < 0) f.policy.store(CurrentScheduling());
    // A frame is two float channels, 8 bytes, and a block must hold whole frames.
    if (length == 0 || length % 8 != 0) f.lengthsOk.store(false);
    if (length < f.minLength.load()) f.minLength.store(length);
    if (length > f.maxLength.load()) f.maxLength.store(length);
    if (const int us = f.sleepMicros.load(); us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    if (f.hold.load()) {
        f.entered.store(true);
        // The wait ends after 2000 sleeps of 1 ms, so a test that never clears hold cannot block
        // the device thread for good.
        for (int i = 0; i < 2000 && f.hold.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const size_t pos = f.position.load();
    // The minimum keeps position from passing the end of data, so this subtraction cannot wrap
    // while data keeps its size.
    const size_t n = std::min<size_t>(length, f.data.size() - pos);
    if (n > 0) std::memcpy(block, f.data.data() + pos, n);
    f.position.store(pos + n);
    if (n == 0) f.zeroCalls.fetch_add(1);
    // Counted after position and zeroCalls are updated, so a thread that sees the new count also
    // sees their values. During the fourth callback calls still reads 3.
    f.calls.fetch_add(1);
    f.inside.store(false);
    return static_cast<uint32_t>(n);
}

// The chain stops at the first call that fails and frees nothing, so the caller can still read the
// error code. Joining pair + 1 to pair makes one callback serve both channels.
bool StartPlaying(int32_t device, int32_t pair, Feed& feed, float volume, double rate) {
    const Vexa& v = Lib();
    v.Free();
    return v.Init(device, 1) && v.ChannelSetVolume(0, -1, volume) && v.SetRate(rate) &&
           v.ChannelEnable(0, pair, FeedProc, &feed) && v.ChannelJoin(0, pair + 1, pair) &&
           v.ChannelSetFormat(0, pair, VEXA_FORMAT_FLOAT) && v.Start(0, 0);
}

void StopPlaying() {
    const Vexa& v = Lib();
    v.ChannelReset(0, -1, VEXA_RESET_STOP);
    // Stop is repeated until the device reports that it has stopped; one already stopped skips the
    // loop and is just freed.
    while (v.IsStarted()) {
        v.Stop();
        SleepMs(1);
    }
    v.Free();
}

} // namespace vexatest
