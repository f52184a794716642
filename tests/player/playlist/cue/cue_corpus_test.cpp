// The committed sheets of tests/fixtures/cue, one for each way sheets are written, against
// entries worked out by hand from their times: bytes = (m*60*R + s*R + f*(R/75)) * 8.
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "tests/player/playlist/cue/cue_host.h"

namespace {

struct Expected {
    const char* File;
    int64_t Start, End;
    const char* Title;
    const char* Album;
};

struct Sheet {
    const char* Name;
    std::map<std::string, StandInFile> Files;
    std::vector<Expected> Entries;
    std::vector<std::string> Unusable = {}; // files said to be unusable
};

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(TINDOR_SOURCE_DIR) + "tests/fixtures/cue/" + name,
                     std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string Folder = "/music/album/";

const Sheet Sheets[] = {
    // One file, pauses inside it: each track runs from its INDEX 01 to the next one's.
    // UTF-8 without a mark, LF.
    {"single_file_pregaps.cue",
     {{"album.flac", {Seconds(720, 44100), 44100}}},
     {{"album.flac", 0, 84719040, "01 Ørsted Quartet - Opening", "Ørsted Quartet - Night Café"},
      // 04:00:10 = (240*44100 + 10*588) * 8; 08:30:00 = 510*44100*8
      {"album.flac", 84719040, 179928000, "02 Ørsted Quartet - Second",
       "Ørsted Quartet - Night Café"},
      {"album.flac", 179928000, Seconds(720, 44100), "03 Guest - Third",
       "Ørsted Quartet - Night Café"}}},
    // Each pause appended to the previous file, the next FILE between INDEX 00 and INDEX 01;
    // two lines before INDEX 00, so the look-ahead sees the INDEX 00, skips the FILE and takes
    // the next file's INDEX 01 00:00:00: an empty range, ended at the file's end. UTF-8 with
    // its mark, CR LF.
    {"pauses_appended_even.cue",
     {{"01.wav", {Seconds(200, 48000), 48000}},
      {"02.wav", {Seconds(250, 48000), 48000}},
      {"03.wav", {Seconds(180, 48000), 48000}}},
     {{"01.wav", 0, Seconds(200, 48000), "01  - One", "Band - Appended"},
      {"02.wav", 0, Seconds(250, 48000), "02  - Two", "Band - Appended"},
      {"03.wav", 0, Seconds(180, 48000), "03  - Three", "Band - Appended"}}},
    // The same layout with three lines before INDEX 00: the look-ahead meets the FILE line
    // and the track ends at its file's end. Windows-1252, CR LF.
    {"pauses_appended_odd.cue",
     {{"01.wav", {Seconds(200, 48000), 48000}},
      {"02.wav", {Seconds(250, 48000), 48000}},
      {"03.wav", {Seconds(180, 48000), 48000}}},
     {{"01.wav", 0, Seconds(200, 48000), "01 Café Band - Un été", "Café Band - Appended, Odd"},
      {"02.wav", 0, Seconds(250, 48000), "02 Café Band - Don’t", "Café Band - Appended, Odd"},
      {"03.wav", 0, Seconds(180, 48000), "03 Café Band - Fin", "Café Band - Appended, Odd"}}},
    // One file per track, pauses left out: whole files. UTF-16 LE, CR LF.
    {"pauses_left_out.cue",
     {{"Track 01.flac", {Seconds(100, 96000), 96000}},
      {"Track 02.flac", {Seconds(150, 96000), 96000}}},
     {{"Track 01.flac", 0, Seconds(100, 96000), "01 Солнце - Один", "Солнце - Left Out"},
      {"Track 02.flac", 0, Seconds(150, 96000), "02 Солнце - Два", "Солнце - Left Out"}}},
    // One file per track, each pause at the start of its own file. UTF-16 BE, CR, no final
    // line end. 00:01:50 at 88200 Hz = (88200 + 50*1176) * 8.
    {"file_per_track.cue",
     {{"a.aiff", {Seconds(60, 88200), 88200}},
      {"b.aiff", {Seconds(70, 88200), 88200}},
      {"c.aiff", {Seconds(80, 88200), 88200}}},
     {{"a.aiff", 0, Seconds(60, 88200), "01  - Alpha", "Trio - Prepended"},
      {"b.aiff", 1176000, Seconds(70, 88200), "02  - Beta", "Trio - Prepended"},
      {"c.aiff", Seconds(2, 88200), Seconds(80, 88200), "03  - Gamma", "Trio - Prepended"}}},
    // No album lines: the first track's performer and title stand for the album. The data
    // track is no entry, but its INDEX 01 ends the track before it. UTF-8, CR, no final
    // line end.
    {"no_album_texts.cue",
     {{"live.wav", {Seconds(360, 44100), 44100}}},
     {{"live.wav", 0, Seconds(120, 44100), "01 Opener - First Song", "Opener - First Song"},
      {"live.wav", Seconds(120, 44100), Seconds(300, 44100), "02  - No Performer",
       "Opener - First Song"}}},
    // Keywords in titles and later in lines are text: "LOW PROFILE" holds FILE, "BACKTRACK"
    // TRACK, and a title on the line after a track's INDEX 01 holds INDEX 01. UTF-8, CR LF.
    {"keyword_in_titles.cue",
     {{"Low Profile.flac", {Seconds(600, 44100), 44100}}},
     {{"Low Profile.flac", 0, Time(3, 10, 20, 44100), "01 The Files - BACKTRACK",
       "The Files - LOW PROFILE"},
      {"Low Profile.flac", Time(3, 10, 20, 44100), Time(7, 0, 0, 44100),
       "02 The Files - FILE UNDER INDEX 01 00:00:01", "The Files - LOW PROFILE"},
      {"Low Profile.flac", Time(7, 0, 0, 44100), Seconds(600, 44100), "03  - TRACK AUDIO",
       "The Files - LOW PROFILE"}}},
    // Minutes of three digits, whole: 568:53:25 is not cut to 568:53:2. UTF-8, LF.
    {"long_recording.cue",
     {{"day.flac", {Seconds(600 * 60, 44100), 44100}}},
     {{"day.flac", 0, Time(568, 53, 25, 44100), "01  - Morning", "Field Recordings - A Whole Day"},
      {"day.flac", Time(568, 53, 25, 44100), Seconds(600 * 60, 44100), "02  - Night",
       "Field Recordings - A Whole Day"}}},
    // Tabs, double spaces and trailing blanks between the words. UTF-8, CR LF.
    {"tabs_and_spaces.cue",
     {{"set.wav", {Seconds(60 * 60, 48000), 48000}}},
     {{"set.wav", 0, Time(0, 7, 37, 48000), "01  - Intro", "DJ - Mixed"},
      {"set.wav", Time(0, 7, 37, 48000), Time(0, 12, 0, 48000), "02  - Double", "DJ - Mixed"},
      {"set.wav", Time(0, 12, 0, 48000), Time(0, 20, 0, 48000), "03  - Tabs", "DJ - Mixed"},
      {"set.wav", Time(0, 20, 0, 48000), Seconds(60 * 60, 48000), "04  - Trailing", "DJ - Mixed"}}},
    // Times that break the rules count as absent: their tracks are skipped and the track
    // before runs to the next valid INDEX 01; a valid INDEX 01 after an invalid one is the
    // start. UTF-8, LF.
    {"invalid_times.cue",
     {{"a.wav", {Seconds(600, 44100), 44100}}},
     {{"a.wav", 0, Time(6, 0, 0, 44100), "01  - Good", "Band - Bad Times"},
      {"a.wav", Time(6, 0, 0, 44100), Time(7, 0, 0, 44100), "07  - Good Again", "Band - Bad Times"},
      {"a.wav", Time(7, 0, 0, 44100), Seconds(600, 44100), "08  - Second Try",
       "Band - Bad Times"}}},
    // An odd number of lines (INDEX 02, POSTGAP) between a track's INDEX 01 and the next
    // FILE, whose track has its pause at its own start: each track ends at its own file's
    // end, not at the next file's INDEX 01. UTF-8, CR LF.
    {"odd_lines_before_file.cue",
     {{"01.flac", {Seconds(200, 44100), 44100}},
      {"02.flac", {Seconds(300, 44100), 44100}},
      {"03.flac", {Seconds(100, 44100), 44100}}},
     {{"01.flac", 0, Seconds(200, 44100), "01  - One", "Band - Odd Lines"},
      {"02.flac", Time(0, 1, 50, 44100), Time(2, 0, 0, 44100), "02  - Two", "Band - Odd Lines"},
      {"02.flac", Time(2, 0, 0, 44100), Seconds(300, 44100), "03 Guest - Three",
       "Band - Odd Lines"},
      {"03.flac", Time(0, 0, 33, 44100), Seconds(100, 44100), "04  - Four", "Band - Odd Lines"}}},
    // Times that go backwards within the file: the track whose range would be negative is
    // skipped. UTF-8, LF.
    {"backwards_times.cue",
     {{"a.wav", {Seconds(600, 44100), 44100}}},
     {{"a.wav", 0, Time(5, 0, 0, 44100), "01  - One", "Band - Backwards"},
      {"a.wav", Time(3, 0, 0, 44100), Time(7, 0, 0, 44100), "03  - Three", "Band - Backwards"},
      {"a.wav", Time(7, 0, 0, 44100), Seconds(600, 44100), "04  - Four", "Band - Backwards"}}},
    // A FILE that cannot be used is said once; reading stops, the tracks before stay.
    {"unusable_file.cue",
     {{"01.wav", {Seconds(100, 44100), 44100}}, {"03.wav", {Seconds(100, 44100), 44100}}},
     {{"01.wav", 0, Seconds(100, 44100), "01  - One", "Band - Broken"}},
     {"02.wav"}},
};

TEST(CueCorpus, EverySheetGivesItsEntries) {
    for (const Sheet& sheet : Sheets) {
        SCOPED_TRACE(sheet.Name);
        StandInHost host;
        host.Files = sheet.Files;
        ReadCueTracks(Fixture(sheet.Name), Folder, 0, host);
        // Every sheet is checked, whichever fails.
        EXPECT_EQ(host.Tracks.size(), sheet.Entries.size());
        for (size_t i = 0; i < std::min(sheet.Entries.size(), host.Tracks.size()); i++) {
            const Expected& e = sheet.Entries[i];
            const CueTrack& t = host.Tracks[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(t.FilePath, Folder + e.File);
            EXPECT_EQ(t.CueStart, e.Start);
            EXPECT_EQ(t.CueEnd, e.End);
            EXPECT_EQ(t.Title, e.Title);
            EXPECT_EQ(t.AlbumText, e.Album);
            EXPECT_EQ(t.SampleRate, int32_t(sheet.Files.begin()->second.Rate));
        }
        EXPECT_EQ(host.RatesFixed, std::vector<int32_t>{int32_t(sheet.Files.begin()->second.Rate)});
        EXPECT_EQ(host.OpenNow, 0);
        std::vector<std::string> unusable;
        for (const std::string& name : sheet.Unusable)
            unusable.push_back(Folder + name);
        EXPECT_EQ(host.Unusable, unusable);
    }
}

} // namespace
