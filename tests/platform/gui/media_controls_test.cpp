// The media controls on the headless backend: commands come through the event queue in
// order, what the program publishes is kept and told to the desktop only when it changes, and
// without the desktop's offer (no session bus) nothing runs and nothing breaks.
#include "platform/gui/gui.h"
#include "platform/gui/headless/media_script.h"
#include "platform/gui/headless/script.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

const gui::MediaIdentity Identity{"TindorLight", "Tindor light", "tindor-light", {}};

class Media : public ::testing::Test {
  protected:
    void TearDown() override { headless::Reset(); }
};

} // namespace

TEST_F(Media, CommandsArriveAsEventsInOrder) {
    EXPECT_FALSE(gui::StartMediaControls(Identity)) << "before the runtime starts";
    ASSERT_TRUE(gui::InitGui());
    ASSERT_TRUE(gui::StartMediaControls(Identity));
    ASSERT_TRUE(gui::StartMediaControls(Identity)) << "again while running";
    const std::vector<gui::MediaCommand> sent = {
        gui::MediaPlay, gui::MediaNext,  gui::MediaPlayPause, gui::MediaPause,
        gui::MediaStop, gui::MediaRaise, gui::MediaQuit};
    for (gui::MediaCommand c : sent)
        headless::SendMediaCommand(c);
    for (gui::MediaCommand c : sent) {
        const gui::Event e = gui::WaitEvent(1000);
        EXPECT_EQ(gui::EventMediaCommand, e.Kind);
        EXPECT_EQ(c, e.Id);
        EXPECT_EQ(-1, e.Window);
    }
    EXPECT_EQ(gui::EventNone, gui::PollEvent().Kind);
}

TEST_F(Media, WhatIsPublishedIsKeptAndToldOnlyWhenItChanges) {
    ASSERT_TRUE(gui::InitGui());
    ASSERT_TRUE(gui::StartMediaControls(Identity));
    headless::PublishedMedia m = headless::Media();
    EXPECT_TRUE(m.Running);
    EXPECT_EQ("Tindor light", m.Identity.DisplayName);
    EXPECT_EQ("tindor-light", m.Identity.DesktopEntry);
    EXPECT_EQ(gui::MediaStatus::Stopped, m.Status);
    EXPECT_EQ(0, m.Notices);

    const gui::MediaTrack track{"/tindor/track/9", "Title", "Album", 1234567, "/covers/a.jpg"};
    for (int twice = 0; twice < 2; ++twice) {
        gui::SetMediaStatus(gui::MediaStatus::Playing);
        gui::SetMediaTrack(track);
        gui::SetMediaAbilities({false, true, true});
        gui::SetMediaPosition(500000); // read on demand: no notice
    }
    m = headless::Media();
    EXPECT_EQ(3, m.Notices);
    EXPECT_EQ(gui::MediaStatus::Playing, m.Status);
    EXPECT_EQ("/tindor/track/9", m.Track.Id);
    EXPECT_EQ(1234567, m.Track.LengthMicroseconds);
    EXPECT_TRUE(m.Abilities.CanGoNext);
    EXPECT_FALSE(m.Abilities.CanPlay);
    EXPECT_EQ(500000, m.Position);

    // Only the main thread publishes.
    std::thread([] { gui::SetMediaStatus(gui::MediaStatus::Paused); }).join();
    EXPECT_EQ(gui::MediaStatus::Playing, headless::Media().Status);

    // Each field of the track counts.
    gui::MediaTrack other = track;
    other.ArtPath.clear();
    gui::SetMediaTrack(other);
    EXPECT_EQ(4, headless::Media().Notices);

    gui::EndGui();
    EXPECT_FALSE(gui::MediaControlsRunning());
    EXPECT_FALSE(headless::Media().Running);
}

TEST_F(Media, WithoutTheDesktopsOfferNothingRuns) {
    ASSERT_TRUE(gui::InitGui());
    headless::SetMediaControlsOffered(false);
    EXPECT_FALSE(gui::StartMediaControls(Identity));
    EXPECT_FALSE(gui::MediaControlsRunning());
    gui::SetMediaStatus(gui::MediaStatus::Playing);
    gui::SetMediaTrack({"/tindor/track/1", "T", "", 0, ""});
    gui::StopMediaControls();
    EXPECT_FALSE(headless::Media().Running);
    // A later offer is taken.
    headless::SetMediaControlsOffered(true);
    EXPECT_TRUE(gui::StartMediaControls(Identity));
    EXPECT_EQ(gui::MediaStatus::Stopped, headless::Media().Status);
}
