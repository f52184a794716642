// The player on the shared row of a real sound server that ends while a track plays: the
// listener is told, the window is idle, and the play command works again once a new server
// runs, without a restart of the player.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gui/gui.h"
#include "platform/gui/headless/script.h"
#include "player/device/device_state.h"
#include "player/playback/play_marks.h"
#include "player/playback/playback_outcome.h"
#include "player/playback/playback_state.h"
#include "player/playback/transport.h"
#include "player/playback/transport_flags.h"
#include "tests/outside/vexa/sound_server.h"
#include "tests/player/playback/session.h"

using namespace session;
using soundserver::SoundServer;

namespace {

constexpr const char* Shared = "System default (shared)";

// Playing: the callback hands out more of the stream within ms.
bool Heard(int ms) {
    const int64_t before = NowPlaying.Read().PlayedBytes;
    return RunUntil([&] { return NowPlaying.Read().PlayedBytes > before + 8 * 4410; }, ms);
}

} // namespace

TEST(ServerSession, AServerThatEndsIsSaidAndPlayWorksOnceANewOneRuns) {
    SetUpPlayer();
    auto server = std::make_unique<SoundServer>();
    ASSERT_TRUE(server->Ready());
    server->Use();
    Folder folder;
    ASSERT_TRUE(UseDevice(folder, "", Shared));
    SelectedDevice.Name = Shared; // as the device window leaves it
    SelectedDevice.DeviceIndex = OutputDevice;
    ClearPlaylist();
    WriteCounterWav(folder.File("long.wav"), 44100 * 30, 0);
    AddFile(folder.File("long.wav"));
    headless::ClearMessageBoxes();

    StartPlayback();
    ASSERT_NE(SequenceState.load(), 0);
    ASSERT_TRUE(Heard(10000));
    server->Kill();
    ASSERT_TRUE(RunUntil([] { return SequenceState.load() == 0; }, 3000));
    EXPECT_EQ(LastOutcome, PlaybackOutcome::DeviceStopped);
    EXPECT_EQ(PlayingFlag, 0);
    EXPECT_TRUE(PlayerIdle());
    const std::vector<headless::MessageBoxRecord> boxes = headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "ASIO");
    EXPECT_EQ(boxes[0].Text, std::string("'") + Shared +
                                 "' stopped: the sound server or the sound card went away.");
    EXPECT_EQ(boxes[0].Style, uint32_t(gui::MessageIconError));

    server.reset();
    SoundServer again;
    ASSERT_TRUE(again.Ready());
    again.Use();
    headless::ClearMessageBoxes();
    StartPlayback();
    EXPECT_NE(SequenceState.load(), 0);
    EXPECT_EQ(PlayingFlag, 1);
    EXPECT_TRUE(Heard(10000));
    StopSequence();
    EXPECT_TRUE(PlayerIdle());
    EXPECT_TRUE(headless::MessageBoxes().empty());
}
