// The committed sheets of tests/fixtures/cue, one for each way sheets are written, against
// entries worked out by hand from their times: bytes = (m*60*R + s*R + f*(R/75)) * 8.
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
};

TEST(CueCorpus, EverySheetGivesItsEntries) {
    for (const Sheet& sheet : Sheets) {
        SCOPED_TRACE(sheet.Name);
        StandInHost host;
        host.Files = sheet.Files;
        ReadCueTracks(Fixture(sheet.Name), Folder, 0, host);
        ASSERT_EQ(host.Tracks.size(), sheet.Entries.size());
        for (size_t i = 0; i < sheet.Entries.size(); i++) {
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
    }
}

} // namespace
