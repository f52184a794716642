// Shared by the tests of vexa.dll: the library loaded by file name as the player loads it,
// configuration files in a temporary folder, and a callback that feeds a buffer.
#ifndef TESTS_VEXA_SUPPORT_H
#define TESTS_VEXA_SUPPORT_H

#include "outside/include/vexa.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vexatest {

struct Vexa {
    uint32_t (*GetVersion)();
    int32_t (*ErrorGetCode)();
    int32_t (*SetUnicode)(int32_t);
    int32_t (*GetDeviceInfo)(uint32_t, VexaDeviceInfo*);
    int32_t (*Init)(int32_t, uint32_t);
    int32_t (*Free)();
    int32_t (*CheckRate)(double);
    int32_t (*SetRate)(double);
    int32_t (*Start)(uint32_t, uint32_t);
    int32_t (*Stop)();
    int32_t (*IsStarted)();
    uint32_t (*GetUnderruns)();
    int32_t (*ControlPanel)();
    int32_t (*ChannelGetInfo)(int32_t, int32_t, VexaChannelInfo*);
    int32_t (*ChannelReset)(int32_t, int32_t, uint32_t);
    int32_t (*ChannelEnable)(int32_t, int32_t, VexaAsioProc, void*);
    int32_t (*ChannelJoin)(int32_t, int32_t, int32_t);
    int32_t (*ChannelPause)(int32_t, int32_t);
    int32_t (*ChannelSetFormat)(int32_t, int32_t, uint32_t);
    int32_t (*ChannelSetVolume)(int32_t, int32_t, float);
};

// The library from TINDOR_LIB_DIR, bound once; aborts the test program when it cannot load.
const Vexa& Lib();

// The process environment, as the library reads it.
void SetEnv(const char* name, const std::string& value);
void UnsetEnv(const char* name);
// The variable that moves the folder of the default configuration file: $XDG_CONFIG_HOME on
// Linux, %LOCALAPPDATA% on Windows.
extern const char kConfigHomeVariable[];

// The calling thread's scheduling: its policy on Linux (SCHED_OTHER, SCHED_FIFO, ...), its
// priority on Windows.
int CurrentScheduling();
// What a device thread paced in real time has here, and what an ordinary thread has.
int RaisedScheduling();
int NormalScheduling();

// A temporary folder, removed with its files.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Writes text as drivers.conf into folder, points VEXA_DRIVERS at it and lists the devices
// again. Returns the number of configured devices listed (after any sound hardware).
uint32_t UseConfig(const TempFolder& folder, const std::string& text);
// The index of the first configured device in the listing of the last UseConfig: the number
// of hardware devices listed before them.
int32_t FirstConfigured();
// The index of the device with that UTF-8 name; when there is none, fails the test and
// returns -1.
int32_t FindDevice(const std::string& name);

// Runs a command line through the system's shell (UTF-8; on Windows through the wide call, so
// that names outside the ANSI code page pass) and returns its exit status.
int RunCommand(const std::string& command);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const void* data, size_t size);

// Polls pred every millisecond until it holds or ms have passed.
template <typename Pred> bool WaitFor(Pred pred, int ms);
void SleepMs(int ms);

// A callback that hands out data, then returns 0 (or tail bytes once, see below).
struct Feed {
    std::vector<uint8_t> data;
    std::atomic<size_t> position{0};
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> zeroCalls{0};
    std::atomic<uint64_t> deviceThread{0}; // pthread id the callback ran on
    std::atomic<int32_t> channel{-1};
    std::atomic<int> policy{-1};       // CurrentScheduling() of the device thread
    std::atomic<bool> lengthsOk{true}; // every length a positive multiple of 8
    std::atomic<uint32_t> minLength{UINT32_MAX};
    std::atomic<uint32_t> maxLength{0};
    std::atomic<bool> inside{false};
    std::atomic<int> sleepMicros{0};  // time each call takes
    std::atomic<bool> hold{false};    // calls wait while set (at most 2 s)
    std::atomic<bool> entered{false}; // set once a call waits in hold
};
uint32_t FeedProc(int32_t input, int32_t channel, void* block, uint32_t length, void* user);

// The player's order at playback start on device (the pair at pair); true when all succeed.
bool StartPlaying(int32_t device, int32_t pair, Feed& feed, float volume, double rate);
// The player's stop: reset 3, Stop while started, Free.
void StopPlaying();

template <typename Pred> bool WaitFor(Pred pred, int ms) {
    for (int i = 0; i < ms; ++i) {
        if (pred()) return true;
        SleepMs(1);
    }
    return pred();
}

} // namespace vexatest

#endif
