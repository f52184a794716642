// A player session for the playlist's tests: the headless runtime with the main window
// built, the real engine and plug-ins bound as the player binds them, an empty playlist,
// and a scratch folder for audio files made at test time.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/gui/gui.h"
#include "platform/gui/headless/script.h"
#include "player/device/device_state.h"
#include "player/engine/entry_points.h"
#include "player/playlist/cover.h"
#include "player/playlist/intake.h"
#include "player/playlist/panel.h"
#include "player/playlist/playlist_state.h"
#include "player/playlist/track_probe.h"
#include "player/shell/binding.h"
#include "player/shell/settings_file.h"
#include "player/ui/fonts.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "player/ui/palette.h"

namespace session {

// Frames of 16-bit stereo: the header, then the data as a hole of zeros (the file is extended,
// not written), so that even hours take no room and no time. The engine ends a file whose
// data ends early, so the data must be there.
inline void WriteWavHeader(const std::string& path, int32_t rate, uint64_t frames, int channels = 2,
                           int bits = 16) {
    const uint32_t align = uint32_t(channels * bits / 8);
    const uint64_t size = frames * align;
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [](std::string& s, uint32_t v) {
        s += char(v & 0xFF);
        s += char((v >> 8) & 0xFF);
    };
    std::string h = "RIFF";
    u32(h, uint32_t(std::min<uint64_t>(36 + size, 0xFFFFFFFFu)));
    h += "WAVEfmt ";
    u32(h, 16);
    u16(h, 1);
    u16(h, uint32_t(channels));
    u32(h, uint32_t(rate));
    u32(h, uint32_t(rate) * align);
    u16(h, align);
    u16(h, uint32_t(bits));
    h += "data";
    u32(h, uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu)));
    std::ofstream(path, std::ios::binary) << h;
    std::filesystem::resize_file(path, h.size() + std::min<uint64_t>(size, 0xFFFFFFFFu));
}

inline bool Run(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status != 0) ADD_FAILURE() << "failed: " << command;
    return status == 0;
}

// A short tone in any format sox writes (by the file's extension), or M4A through ffmpeg.
inline bool MakeTone(const std::string& path, int32_t rate, double seconds = 0.2) {
    const std::string ext = path.substr(path.rfind('.') + 1);
    const std::string synth = " synth " + std::to_string(seconds) + " sine 440";
    if (ext == "m4a") {
        const std::string wav = path + ".src.wav";
        return Run("sox -n -r " + std::to_string(rate) + " -c 2 -b 16 '" + wav + "'" + synth) &&
               Run("ffmpeg -v error -y -i '" + wav + "' -c:a alac '" + path + "'") &&
               std::filesystem::remove(wav);
    }
    const std::string type = ext == "aif" ? " -t aiff" : "";
    return Run("sox -n -r " + std::to_string(rate) + " -c 2 -b 16" + type + " '" + path + "'" +
               synth);
}

// The device's flags for a highest rate.
// A device that plays exactly these of the ten rates.
inline void SetDeviceRates(const std::vector<int32_t>& rates) {
    SelectedDevice = DeviceEntry{};
    for (size_t i = 0; i < DeviceRates.size(); ++i)
        for (int32_t rate : rates)
            if (DeviceRates[i] == rate) SelectedDevice.RateFlags[i] = 1;
}
// A device that plays every one of the ten rates up to this one.
inline void SetHighestRate(int32_t rate) {
    std::vector<int32_t> rates;
    for (size_t i = 0; i < DeviceRates.size() && (i == 0 || DeviceRates[i - 1] != rate); ++i)
        rates.push_back(DeviceRates[i]);
    SetDeviceRates(rates);
}

inline std::vector<TrackEntry> Entries() {
    std::vector<TrackEntry> entries;
    for (int i = 0; i < Playlist.Count(); ++i)
        entries.push_back(Playlist.Copy(i));
    return entries;
}

class Session : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gui::InitGui());
        LoadFonts();
        SetPalette();
        BindingFailure failure;
        ASSERT_TRUE(BindLibrariesFrom(TINDOR_LIB_DIR, failure)) << failure.Text;
    }

    void SetUp() override {
        Settings.ShowCover = 1;
        BuildMainWindow(1);
        SetHighestRate(768000);
        EmptyPlaylist();
        headless::ClearMessageBoxes();
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("playlist-") + std::to_string(getpid()) + "-" +
                           test->test_suite_name() + "-" + test->name();
        for (char& c : name)
            if (c == '/') c = '_';
        Folder = (std::filesystem::path(testing::TempDir()) / name).string() + "/";
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
    }

    void TearDown() override {
        BlankCover();
        EmptyPlaylist();
        FreeMainWindowPictures();
        headless::Reset();
        std::filesystem::remove_all(Folder);
    }

    // Offers one path as a drop of one file would.
    bool Offer(const std::string& path) {
        const std::string ext = PathExtension(path);
        if (!ExtensionAccepted(ext) || !ProbeAudioFile(path, ext, false)) return false;
        AddTrack(false);
        return true;
    }

    std::string Folder; // ends with "/"
};

} // namespace session
