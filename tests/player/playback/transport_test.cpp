// Transport on a 32-bit integer capture of a constant source: the levels the fades, the
// pause and the volume slider give the device, in order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/gui/headless/script.h"
#include "player/device/device_state.h"
#include "player/engine/entry_points.h"
#include "player/playback/play_marks.h"
#include "player/playback/playback_outcome.h"
#include "player/playback/playback_state.h"
#include "player/playback/transport.h"
#include "player/playback/transport_flags.h"
#include "player/shell/player_state.h"
#include "player/shell/settings_file.h"
#include "player/ui/layout.h"
#include "player/ui/palette.h"
#include "tests/player/playback/session.h"

using namespace session;

namespace {

constexpr int16_t Constant = 16384; // 0.5

// Every level the player gives the device, in order, a run of one level taken as one: the
// exact steps of the fades, whatever the device's thread made of them.
std::vector<double> GivenLevels;
decltype(Engine.Vexa_ASIO_ChannelSetVolume) DeviceSetVolume = nullptr;
int32_t RecordVolume(int32_t input, int32_t channel, float volume) {
    if (GivenLevels.empty() || GivenLevels.back() != volume) GivenLevels.push_back(volume);
    return DeviceSetVolume(input, channel, volume);
}

class Transport : public ::testing::Test {
  protected:
    void SetUp() override {
        SetUpPlayer();
        ClearPlaylist();
        DeviceSetVolume = Engine.Vexa_ASIO_ChannelSetVolume;
        Engine.Vexa_ASIO_ChannelSetVolume = RecordVolume;
        SetVolumePosition(190);
        GivenLevels.assign(1, 1.0);
        ASSERT_TRUE(UseDevice(device_,
                              "virtual Levels\nblock 64\npacing realtime\ncapture int 32 "
                              "levels.raw\n",
                              "Levels"));
        source_ = files_.File("constant.wav");
        WriteConstantWav(source_, 44100 * 30, Constant);
        headless::ClearMessageBoxes();
    }
    void TearDown() override {
        StopSequence();
        EXPECT_TRUE(PlayerIdle());
        SetVolumePosition(190);
        Engine.Vexa_ASIO_ChannelSetVolume = DeviceSetVolume;
    }
    void Wait(int ms) {
        RunUntil([] { return false; }, ms);
    }

    // The left channel's levels, runs of equal samples taken as one, as fractions of the
    // source at full volume.
    std::vector<double> Levels() const {
        const std::vector<uint8_t> raw = ReadFile(device_.File("levels.raw"));
        std::vector<double> levels;
        int32_t last = 1;
        for (size_t i = 0; i + 8 <= raw.size(); i += 8) {
            int32_t v;
            std::memcpy(&v, raw.data() + i, 4);
            if (v == last) continue;
            last = v;
            levels.push_back(double(v) / double(int64_t(1) << 30));
        }
        return levels;
    }
    static bool Near(double level, double expected) {
        return std::fabs(level - expected) <= 1e-5 * std::max(expected, 1e-3);
    }
    // Empty when the player gave exactly the expected levels, and the device played them in
    // that order. The capture may pass over a level: a busy machine can leave the device's
    // thread asleep through a whole 20 ms step. It must not show one out of order or a level
    // never given, and must show most of them.
    std::string GivenAndHeard(const std::vector<double>& expected, bool stopped) const {
        std::string given = Begins(GivenLevels, expected);
        if (given.empty() && GivenLevels.size() != expected.size())
            given = std::to_string(GivenLevels.size()) + " levels given, " +
                    std::to_string(expected.size()) + " expected";
        if (!given.empty()) return "given: " + given;
        std::vector<double> heard = expected;
        if (stopped) heard.push_back(0.0); // the silence of the stop
        const std::vector<double> levels = Levels();
        size_t next = 0;
        for (size_t i = 0; i < levels.size(); ++i) {
            while (next < heard.size() && !Near(levels[i], heard[next]))
                ++next;
            if (next == heard.size())
                return "heard: level " + std::to_string(i) + " (" + std::to_string(levels[i]) +
                       ") out of order or never given";
            ++next;
        }
        if (levels.empty() || !Near(levels[0], heard[0]) || 2 * levels.size() < heard.size())
            return "heard: " + std::to_string(levels.size()) + " levels of " +
                   std::to_string(heard.size());
        return "";
    }
    // Empty when levels begins with expected (each within a part in 10^5).
    static std::string Begins(const std::vector<double>& levels,
                              const std::vector<double>& expected) {
        for (size_t i = 0; i < expected.size(); ++i) {
            if (i >= levels.size())
                return "only " + std::to_string(levels.size()) + " levels, " +
                       std::to_string(expected.size()) + " expected";
            if (!Near(levels[i], expected[i]))
                return "level " + std::to_string(i) + " is " + std::to_string(levels[i]) +
                       ", expected " + std::to_string(expected[i]);
        }
        return "";
    }
    static std::vector<double> FadeOutLevels(double gain) {
        std::vector<double> levels;
        for (int n = 19; n >= 2; --n)
            levels.push_back(gain * n / 20);
        for (int n = 9; n >= 1; --n)
            levels.push_back(gain * n / 100);
        for (double f : {0.006, 0.002, 0.0002})
            levels.push_back(gain * f);
        return levels;
    }

    Folder files_;
    Folder device_;
    std::string source_;
};

// Pause fades down through 21 levels to silence, resume up through 21, stop fades out
// through 31.
TEST_F(Transport, PauseResumeAndStopFollowTheirLevels) {
    AddFile(source_);
    StartPlayback();
    ASSERT_EQ(PlayingFlag, 1);
    Wait(300);
    PausePlayback();
    EXPECT_EQ(Paused, 1);
    Wait(200);
    ResumePlayback();
    EXPECT_EQ(Paused, 0);
    Wait(200);
    StopSequence();
    EXPECT_TRUE(PlayerIdle());
    EXPECT_EQ(PlayingFlag, 0);

    std::vector<double> expected{1.0};
    for (int n = 19; n >= 1; --n)
        expected.push_back(n / 20.0);
    expected.push_back(0.0); // the last step, then the paused pair's silence
    for (int n = 1; n <= 20; ++n)
        expected.push_back(n / 20.0);
    for (double level : FadeOutLevels(1.0))
        expected.push_back(level);
    EXPECT_EQ(GivenAndHeard(expected, true), "");
}

// A key step sets the position first and never ramps; a slider click ramps in 31 steps.
TEST_F(Transport, KeyStepsJumpAndSliderClicksRamp) {
    AddFile(source_);
    StartPlayback();
    Wait(200);
    VolumePosition = 186;
    SetVolumePosition(186);
    Wait(100);
    SetVolumePosition(4);
    Wait(100);
    EXPECT_EQ(OutputGain.load(), 4.0f / 1.9f / 100.0f);
    std::vector<double> expected{1.0, 186 / 190.0};
    for (int k = 1; k <= 182; k += 6)
        expected.push_back((186 - k) / 190.0);
    EXPECT_EQ(expected.size(), 2u + 31u);
    expected.push_back(4 / 190.0);
    EXPECT_EQ(GivenAndHeard(expected, false), "");
}

// Pause while the sequence runs on a device that has stopped: the flag is set, and there is
// no fade to give and no pair to pause.
decltype(Engine.Vexa_ASIO_ChannelPause) DevicePause = nullptr;
int PauseCalls = 0;
int32_t CountPause(int32_t input, int32_t channel) {
    ++PauseCalls;
    return DevicePause(input, channel);
}

TEST_F(Transport, PauseOnAStoppedDeviceOnlySetsTheFlag) {
    AddFile(source_);
    StartPlayback();
    Wait(200);
    Engine.Vexa_ASIO_Stop();
    ASSERT_EQ(Engine.Vexa_ASIO_IsStarted(), 0);
    GivenLevels.clear();
    DevicePause = Engine.Vexa_ASIO_ChannelPause;
    Engine.Vexa_ASIO_ChannelPause = CountPause;
    PauseCalls = 0;
    PausePlayback();
    Engine.Vexa_ASIO_ChannelPause = DevicePause;
    EXPECT_EQ(Paused, 1);
    EXPECT_TRUE(GivenLevels.empty());
    EXPECT_EQ(PauseCalls, 0);
}

TEST_F(Transport, NextOnTheLastEntryFadesOutAndStops) {
    AddFile(source_);
    StartPlayback();
    Wait(200);
    NextTrack();
    EXPECT_TRUE(PlayerIdle());
    EXPECT_EQ(SelectedIndex, 0);
    std::vector<double> expected{1.0};
    for (double level : FadeOutLevels(1.0))
        expected.push_back(level);
    EXPECT_EQ(GivenAndHeard(expected, true), "");
}

TEST_F(Transport, NextRestartsAtTheFollowingEntry) {
    AddFile(source_, "first");
    AddFile(source_, "second");
    StartPlayback();
    Wait(200);
    NextTrack();
    EXPECT_NE(SequenceState.load(), 0);
    EXPECT_EQ(SelectedIndex, 1);
    EXPECT_EQ(NowPlaying.Read().TrackId, Playlist[1].TrackId);
    EXPECT_EQ(PlayingFlag, 1);
}

TEST_F(Transport, PlayWithNoRowSelectedFailsQuietly) {
    AddFile(source_);
    SelectedIndex = 1;
    StartPlayback();
    EXPECT_TRUE(PlayerIdle());
    EXPECT_EQ(PlayingFlag, 0);
    EXPECT_TRUE(headless::MessageBoxes().empty());
    EXPECT_EQ(LastOutcome, PlaybackOutcome::CouldNotStart);
}

TEST(Volume, PositionsGiveTheirGain) {
    SetUpPlayer();
    SetVolumePosition(190);
    EXPECT_EQ(OutputGain.load(), 1.0f);
    SetVolumePosition(4);
    EXPECT_EQ(OutputGain.load(), 4.0f / 1.9f / 100.0f);
    EXPECT_NEAR(OutputGain.load(), 4.0 / 190.0, 1e-7);
    SetVolumePosition(190);
}

TEST(Volume, SliderPositionFromTheCursor) {
    SetUpPlayer();
    const int bar = gui::GadgetRect(VolumeBar).X;
    const struct {
        int X;
        int64_t Position;
    } cases[] = {{126, 190}, {200, 190}, {12, 4}, {-5, 4}, {60, 87}, {13, 13}, {125, 190}};
    for (const auto& c : cases) {
        CursorPoint.X = bar + c.X;
        EXPECT_EQ(VolumeFromMainSlider(), c.Position) << "x " << c.X;
    }
}

} // namespace

namespace {

// The volume bar: its dots in the dark colour, the knob blended over them at the position.
TEST(Volume, BarShowsTheKnobAtThePosition) {
    SetUpPlayer();
    Settings.VolumeControl = 1;
    SetVolumePosition(95);
    const int knob = 68; // 95 / 1.9 * 1.2 + 8
    EXPECT_EQ(headless::CanvasPixel(VolumeBar, 20, 8), VolumeDarkColour);
    const auto blend = [](uint32_t src, uint32_t dst, int shift) {
        const uint32_t s = (src >> shift) & 255, d = (dst >> shift) & 255;
        return ((s * 164 + d * 91 + 127) / 255) << shift;
    };
    const auto over_ = [&](uint32_t dst) {
        return 0xFF000000u | blend(VolumeLightColour, dst, 16) | blend(VolumeLightColour, dst, 8) |
               blend(VolumeLightColour, dst, 0);
    };
    const uint32_t over = over_(VolumeDarkColour);
    EXPECT_EQ(headless::CanvasPixel(VolumeBar, knob, 8), over);
    EXPECT_NE(headless::CanvasPixel(VolumeBar, knob + 5, 8),
              headless::CanvasPixel(VolumeBar, knob, 8));
    // Full volume adds the small circle at the end, under the knob: blended twice.
    SetVolumePosition(190);
    EXPECT_EQ(headless::CanvasPixel(VolumeBar, 128, 8), over_(over));
}

} // namespace
