// NowPlaying and the progress display: marks switch at the exact byte where each track
// begins, and the display follows the track heard, once a second.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gui/gui.h"
#include "player/playback/play_marks.h"
#include "player/playback/playback_state.h"
#include "player/playback/progress.h"
#include "player/playback/transport.h"
#include "player/ui/layout.h"
#include "tests/player/playback/session.h"

using namespace session;

namespace {

class NowPlayingSession : public ::testing::Test {
  protected:
    void SetUp() override {
        SetUpPlayer();
        ClearPlaylist();
    }
    void TearDown() override {
        if (SequenceState.load() != 0) StopSequence();
        EXPECT_TRUE(PlayerIdle());
    }
    // Counter WAVs of these frame counts, one after the other in the counter.
    std::vector<int64_t> AddTracks(const std::vector<int64_t>& frames) {
        std::vector<int64_t> starts;
        int64_t counter = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const std::string path = files_.File(Named("t", i, ".wav"));
            WriteCounterWav(path, frames[i], counter);
            AddFile(path, Named("Track ", i));
            starts.push_back(counter * 8);
            counter += frames[i];
        }
        return starts;
    }
    // The byte offset in the capture of the frame that holds counter value c.
    static int64_t FindCounter(const std::vector<uint8_t>& capture, int64_t c) {
        float want[2] = {float(int16_t(c & 0xFFFF)) / 32768.0f,
                         float(int16_t((c >> 16) + 1)) / 32768.0f};
        for (size_t i = 0; i + 8 <= capture.size(); i += 8)
            if (std::memcmp(capture.data() + i, want, 8) == 0) return int64_t(i);
        return -1;
    }

    Folder files_;
};

// Every mark taken lands at its track's first byte; a track shorter than a block puts two
// boundaries into one block, and the second mark is taken one call later, still exactly.
TEST_F(NowPlayingSession, MarksSwitchAtTheFirstByteOfEachTrack) {
    const std::vector<int64_t> starts = AddTracks({1030, 100, 5000, 8, 3000});
    Folder device;
    ASSERT_TRUE(UseDevice(
        device, "virtual Marks\nblock 512\npacing speed 50\ncapture float m.raw\n", "Marks"));
    ASSERT_TRUE(PlayToEnd());
    const std::vector<uint8_t> capture = ReadFile(device.File("m.raw"));
    // The log is kept until the next start.
    ASSERT_EQ(TakenMarks.Count(), starts.size());
    for (uint32_t i = 0; i < TakenMarks.Count(); ++i) {
        const TakenMark mark = TakenMarks.At(i);
        EXPECT_EQ(mark.Offset, starts[i]) << "mark " << i;
        EXPECT_EQ(mark.TrackId, Playlist[int(i)].TrackId);
        EXPECT_STREQ(mark.Title, (Named("Track ", i)).c_str());
        // The counter value that starts the track is where the mark says.
        EXPECT_EQ(FindCounter(capture, starts[i] / 8), mark.Offset) << "mark " << i;
    }
}

// A sheet whose last range runs past its file's data (wrong times, or a file replaced since):
// the track ends with the data, and the next entry's mark is taken at its first byte.
TEST_F(NowPlayingSession, CueRangeBeyondTheDataEndsWithTheData) {
    const std::string sheetFile = files_.File("sheet.wav");
    WriteCounterWav(sheetFile, 3000, 0);
    AddCueTrack(sheetFile, 1000 * 8, 9000 * 8, "Past the end");
    const std::string after = files_.File("after.wav");
    WriteCounterWav(after, 2000, 3000);
    AddFile(after, "After");
    Folder device;
    ASSERT_TRUE(UseDevice(
        device, "virtual Marks\nblock 512\npacing speed 50\ncapture float m.raw\n", "Marks"));
    ASSERT_TRUE(PlayToEnd());
    ASSERT_EQ(TakenMarks.Count(), 2u);
    EXPECT_EQ(TakenMarks.At(1).Offset, 2000 * 8);
    EXPECT_EQ(TakenMarks.At(1).TrackId, Playlist[1].TrackId);
    EXPECT_EQ(FindCounter(ReadFile(device.File("m.raw")), 3000), 2000 * 8);
}

struct Shown {
    int64_t Second;
    int64_t TrackId;
    int32_t Selected;
    int64_t Heard; // bytes handed to the device when it was drawn
};

// The display follows what is heard: all three tracks are decoded before the first is heard,
// yet the row, the title and the track id change only when each track's bytes reach the
// device, and the line is redrawn once a second, not at every tick.
TEST_F(NowPlayingSession, DisplayFollowsTheTrackHeardOnceASecond) {
    const std::vector<int64_t> starts = AddTracks({66150, 66150, 66150}); // 1.5 s each
    Folder device;
    ASSERT_TRUE(UseDevice(device, "virtual Heard\nblock 512\npacing realtime\n", "Heard"));
    StartPlayback();
    std::vector<Shown> shown;
    int ticks = 0;
    while (SequenceState.load() != 0 && ticks < 200) {
        const gui::Event event = gui::WaitEvent(50);
        if (event.Kind != gui::EventTimer) continue;
        if (event.Id == 119) CheckPlaybackEnd();
        if (event.Id != 117 || SequenceState.load() == 0) continue;
        ++ticks;
        const int64_t before = ShownSecond;
        UpdateProgress();
        if (ShownSecond != before && SequenceState.load() != 0)
            shown.push_back({ShownSecond, ShownTrackId, SelectedIndex, RenderedBytes.load()});
    }
    ASSERT_EQ(SequenceState.load(), 0);
    ASSERT_FALSE(shown.empty());
    size_t track = 0;
    for (const Shown& s : shown) {
        while (track + 1 < starts.size() && s.TrackId == Playlist[int(track + 1)].TrackId)
            ++track;
        EXPECT_EQ(s.TrackId, Playlist[int(track)].TrackId);
        EXPECT_EQ(s.Selected, int32_t(track));
        EXPECT_GE(s.Heard, starts[track]) << "track " << track << " shown before it was heard";
    }
    EXPECT_EQ(track, starts.size() - 1);
    // Seconds 0 and 1 of each track: at most six redraws over some twenty ticks.
    EXPECT_LE(shown.size(), 6u);
    EXPECT_GE(ticks, 3 * int(shown.size()));
}

// The row of the track heard is scrolled into view.
TEST_F(NowPlayingSession, RowThreePagesDownComesIntoView) {
    std::vector<int64_t> frames(30, 2000);
    AddTracks(frames);
    SelectedIndex = 27;
    PageIndex = 0;
    Folder device;
    ASSERT_TRUE(UseDevice(device, "virtual Rows\nblock 512\npacing realtime\n", "Rows"));
    StartPlayback();
    ASSERT_TRUE(RunUntil([] { return ShownTrackId != 0; }, 5000));
    EXPECT_EQ(SelectedIndex, 27);
    EXPECT_EQ(PageIndex, 2); // rows 16 to 31
}

} // namespace
