// Player sessions for the playback tests: the headless runtime with the main window, the real
// engine and plug-ins bound as the player binds them, virtual devices from a test
// configuration, fixtures with a counter pattern, and the main loop's timers.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/playlist/playlist_state.h"

namespace session {

// prefix, n in decimal, suffix ("t" 3 ".wav"): appended one by one, since a literal plus a
// temporary string makes g++ 12 at -O3 warn falsely.
std::string Named(const std::string& prefix, int64_t n, const std::string& suffix = "");

// Once per process; fails the test when the player cannot be set up.
void SetUpPlayer();

class Folder {
  public:
    Folder();
    ~Folder();
    std::string File(const std::string& name) const { return path_ + name; }
    const std::string& Path() const { return path_; } // with a trailing "/"

  private:
    std::string path_;
};

// Writes config as the output library's configuration file in folder, and selects the device
// named name as OutputDevice (pair 0). False when it is not listed.
bool UseDevice(const Folder& folder, const std::string& config, const std::string& name);

// A stereo WAV whose frame i holds the counter first + i: the left sample its low bits, the
// right one the bits above, so every frame of a session differs from every other.
void WriteCounterWav(const std::string& path, int64_t frames, int64_t first, int bits = 16,
                     int rate = 44100);
// A WAV of the same value in every sample.
void WriteConstantWav(const std::string& path, int64_t frames, int16_t value, int rate = 44100);
// Encodes a WAV with flac or ffmpeg (ALAC in M4A); false when the tool fails.
bool EncodeFlac(const std::string& wav, const std::string& flac);
bool EncodeAlac(const std::string& wav, const std::string& m4a);

// The playlist: emptied, and entries appended as the probe would append them.
void ClearPlaylist();
// A whole file; returns its decoded length.
int64_t AddFile(const std::string& path, const std::string& title = "");
// A CUE range [start, end) of a file's decoded stream.
void AddCueTrack(const std::string& path, int64_t start, int64_t end, const std::string& title);

// The decoded stream of a file (a range of it), read alone through the engine.
std::vector<uint8_t> Decode(const std::string& path, int64_t start = 0, int64_t end = -1);
std::vector<uint8_t> ReadFile(const std::string& path);

// Runs the main loop (timers 117 and 119) until done() holds or ms have passed.
bool RunUntil(const std::function<bool()>& done, int ms);
// StartPlayback, then the loop until the sequence has ended; false on a timeout.
bool PlayToEnd(int ms = 120000);
// Idle: no sequence, the device closed, the state reset.
bool PlayerIdle();

// Empty when got is want followed only by zeros; else where and how they differ.
std::string CompareStream(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want);

} // namespace session
