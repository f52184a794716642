// Sheets read into the playlist on the headless runtime, their audio files made at test time
// and opened through the real engine and plug-ins.
#include "tests/player/playlist/playlist_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include "player/playlist/cue_sheet.h"

namespace {

using session::Entries;
using session::MakeTone;
using session::Session;
using session::SetDeviceRates;
using session::SetHighestRate;
using session::WriteWavHeader;

// Binary mode writes the text byte for byte, so the "\r\n" endings and non-text bytes in the
// sheets below reach the reader unchanged. The temporary stream closes at the end of the
// statement, so the file is complete before the next line reads it.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, so callers check the size before they
// compare contents.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The boxes shown since the last clear, as "title | text | style".
std::vector<std::string> Boxes() {
    std::vector<std::string> boxes;
    for (const auto& box : headless::MessageBoxes())
        boxes.push_back(box.Title + " | " + box.Text + " | " + std::to_string(box.Style));
    return boxes;
}

// The iterator's own descriptor is counted too. It adds one to each call, so comparing a count
// from before with one from after still shows a leak.
int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The bytes the loader reads for an entry: the stream positioned at CueStart, then
// CueEnd - CueStart bytes.
std::string DecodeRange(const TrackEntry& entry) {
    const uint32_t stream = OpenProbeStream(entry.FilePath);
    // These 11 bytes can never equal a range of whole 8-byte frames, so a failed open fails the
    // comparison instead of passing as an empty range.
    if (stream == 0) return "<no stream>";
    // CueEnd must not be below CueStart: a negative difference would turn into a huge size_t here.
    std::string out(size_t(entry.CueEnd - entry.CueStart), '\0');
    size_t got = 0;
    // A refused seek leaves got at 0, so the result is empty rather than samples from the wrong
    // place.
    if (Engine.Vexo_ChannelSetPosition(stream, uint64_t(entry.CueStart), 0) != 0) {
        while (got < out.size()) {
            // At most 1 MiB is asked for at a time, and the last request shrinks to what is left,
            // so nothing past CueEnd is read.
            const uint32_t ask = uint32_t(std::min<size_t>(out.size() - got, 1 << 20));
            const int32_t n = Engine.Vexo_ChannelGetData(stream, out.data() + got, ask);
            if (n <= 0) break;
            got += size_t(n);
        }
    }
    Engine.Vexo_StreamFree(stream);
    // Cut to what was really read. Without this a short decode would end in zero bytes that could
    // be mistaken for silence.
    out.resize(got);
    return out;
}

using CueSheet = Session;

// Twelve minutes at 44.1 kHz in decoded bytes. A frame takes 8 bytes, two channels of 32-bit
// float, whatever the sample format of the file: 720 * 44100 * 8 = 254016000.
constexpr int64_t Minutes12 = 12LL * 60 * 44100 * 8;

TEST_F(CueSheet, ThreeTracksOfOneFileWithTheirTextsRangesAndCover) {
    std::filesystem::create_directories(Folder + "audio");
    WriteWavHeader(Folder + "audio/Album.wav", 44100, 12 * 60 * 44100);
    // Two covers with different places, so the CoverPath check below tells which folder is
    // preferred.
    WriteText(Folder + "cover.jpg", "beside the sheet");
    WriteText(Folder + "audio/cover.jpg", "beside the audio");
    // Written on Windows: "\" and another letter case.
    WriteText(Folder + "album.cue", "PERFORMER \"Artist\"\r\n"
                                    "TITLE \"Album\"\r\n"
                                    "FILE \"AUDIO\\album.WAV\" WAVE\r\n"
                                    "  TRACK 01 AUDIO\r\n"
                                    "    TITLE \"One\"\r\n"
                                    "    PERFORMER \"Artist\"\r\n"
                                    "    INDEX 01 00:00:00\r\n"
                                    "  TRACK 02 AUDIO\r\n"
                                    "    TITLE \"Two\"\r\n"
                                    "    INDEX 00 03:58:50\r\n"
                                    "    INDEX 01 04:00:10\r\n"
                                    "  TRACK 03 AUDIO\r\n"
                                    "    TITLE \"Three\"\r\n"
                                    "    PERFORMER \"Guest\"\r\n"
                                    "    INDEX 01 08:30:00\r\n");
    // The device plays 44.1 kHz only: the sheet's rate.
    SetHighestRate(44100);
    // Taken before reading because ids go on from whatever earlier tests left in the counter.
    const int32_t counter = TrackIdCounter;
    const int descriptors = OpenDescriptors();
    ReadCueSheet(Folder + "album.cue", false);
    // Neither the sheet nor the streams opened to probe its audio may stay open after the read.
    EXPECT_EQ(OpenDescriptors(), descriptors);

    const std::string audio = Folder + "audio/Album.wav";
    // A CUE time is minutes:seconds:frames with 75 frames a second, 588 samples each at 44.1 kHz.
    // Track 2 starts at 04:00:10 = 240 * 44100 + 10 * 588 = 10589880 samples, times 8 = 84719040
    // bytes. Its INDEX 00 does not count: track 1 runs on to INDEX 01. Track 2 lasts 269.87
    // seconds and shows as 4:29, so durations are cut, not rounded.
    struct {
        const char* Title;
        int64_t Start, End;
        const char* Duration;
    } expected[] = {{"01 Artist - One", 0, 84719040, "  4:00"},
                    {"02  - Two", 84719040, 179928000, "  4:29"},
                    {"03 Guest - Three", 179928000, Minutes12, "  3:30"}};
    const std::vector<TrackEntry> entries = Entries();
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const TrackEntry& e = entries[i];
        SCOPED_TRACE(i);
        // The path has the spelling found on disk, not the one in the sheet; opening
        // "AUDIO\album.WAV" as written would fail on a case-sensitive file system.
        EXPECT_EQ(e.FilePath, audio);
        EXPECT_EQ(e.Extension, "WAV");
        EXPECT_EQ(e.SampleRate, 44100);
        // A track without its own PERFORMER does not take the album's: the name stays empty and
        // leaves two spaces, as in "02  - Two".
        EXPECT_EQ(e.Title, expected[i].Title);
        EXPECT_EQ(e.ListTitle, expected[i].Title);
        EXPECT_EQ(e.AlbumText, "Artist - Album");
        EXPECT_EQ(e.DurationText, expected[i].Duration);
        EXPECT_EQ(e.IsCueTrack, 1);
        EXPECT_EQ(e.CueStart, expected[i].Start);
        EXPECT_EQ(e.CueEnd, expected[i].End);
        EXPECT_EQ(e.LengthBytes, expected[i].End - expected[i].Start);
        // Every track moves the counter by two, so the three ids are counter + 2, + 4 and + 6.
        EXPECT_EQ(e.TrackId, counter + 2 * int32_t(i + 1));
        EXPECT_EQ(e.CoverPath, Folder + "cover.jpg");
    }
    EXPECT_EQ(PlaylistRate, 44100);
    // The first track starts at 0, each next one starts where the last ended, and the third ends
    // with the file, so the lengths add up to the whole file.
    EXPECT_EQ(PlaylistTotalBytes, Minutes12);
    EXPECT_TRUE(headless::MessageBoxes().empty());
}

TEST_F(CueSheet, ARangeDecodesToTheSameSamplesAsASoxTrimOfTheFile) {
    const std::string flac = Folder + "tone.flac";
    // FLAC is lossless, so two decoders must agree on every sample and the ranges can be compared
    // byte for byte.
    ASSERT_TRUE(session::Run("sox -n -r 44100 -c 2 -b 16 '" + flac +
                             "' synth 6 sine 440 sine 660 gain -3"));
    WriteText(Folder + "tone.cue", "FILE \"tone.flac\" WAVE\n"
                                   "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                   "TRACK 02 AUDIO\nINDEX 01 00:02:10\n"
                                   "TRACK 03 AUDIO\nINDEX 01 00:04:00\n");
    ReadCueSheet(Folder + "tone.cue", false);
    ASSERT_EQ(Playlist.Count(), 3);
    const TrackEntry second = Playlist.Copy(1);
    // 00:02:10 = 2 * 44100 + 10 * 588 frames; 00:04:00 = 4 * 44100 frames.
    ASSERT_EQ(second.CueStart, 94080 * 8);
    ASSERT_EQ(second.CueEnd, 176400 * 8);
    // The "s" suffix makes sox count samples per channel: skip 94080, then keep 176400 - 94080 =
    // 82320. The output is raw 32-bit float, the same layout as the engine's.
    ASSERT_TRUE(session::Run("sox '" + flac + "' -t raw -e floating-point -b 32 '" + Folder +
                             "trim.raw' trim 94080s 82320s"));
    const std::string trimmed = ReadText(Folder + "trim.raw");
    // Checked first so that an empty reference can never match an empty decode.
    ASSERT_EQ(trimmed.size(), size_t(82320 * 8));
    // Compared inside EXPECT_TRUE, so a mismatch does not print 658560 bytes of binary data.
    EXPECT_TRUE(DecodeRange(second) == trimmed);
}

TEST_F(CueSheet, AnM4aSheetIsDecodedByTheAppleLosslessPlugIn) {
    const std::string m4a = Folder + "live.m4a";
    ASSERT_TRUE(MakeTone(m4a, 48000, 3.0));
    WriteText(Folder + "live.cue", "FILE \"live.m4a\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                   "TRACK 02 AUDIO\nINDEX 01 00:01:00\n");
    ReadCueSheet(Folder + "live.cue", false);
    const std::vector<TrackEntry> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Extension, "M4A");
    // One second at 48 kHz is 48000 frames, or 384000 bytes. The offsets follow the rate of the
    // file, not a fixed 44.1 kHz.
    EXPECT_EQ(entries[1].CueStart, 48000 * 8);
    EXPECT_EQ(entries[1].CueEnd, 3 * 48000 * 8);
    // ffmpeg's decode of the same file, cut at the entry's bytes.
    ASSERT_TRUE(session::Run("ffmpeg -v error -y -i '" + m4a + "' -f f32le -c:a pcm_f32le '" +
                             Folder + "live.raw'"));
    const std::string reference = ReadText(Folder + "live.raw");
    // Keeps substr below in range: it throws when the start lies past the end, and would quietly
    // return less if the reference were short.
    ASSERT_GE(reference.size(), size_t(entries[1].CueEnd));
    EXPECT_TRUE(DecodeRange(entries[1]) ==
                reference.substr(size_t(entries[1].CueStart),
                                 size_t(entries[1].CueEnd - entries[1].CueStart)));
}

TEST_F(CueSheet, OneFilePerTrackAndAlbumTextsFromTheFirstTrack) {
    // 187 seconds show as 3:07. The second file's 3725 seconds show as 62:05, because minutes go
    // on past 60 without an hours field.
    WriteWavHeader(Folder + "1.wav", 44100, 44100 * 187);
    WriteWavHeader(Folder + "2.wav", 44100, 44100 * 3725);
    WriteText(Folder + "files.cue",
              "FILE \"1.wav\" WAVE\n  TRACK 01 AUDIO\n    PERFORMER \"Solo\"\n"
              "    TITLE \"First\"\n    INDEX 01 00:00:00\n"
              "FILE \"2.wav\" WAVE\n  TRACK 02 AUDIO\n    TITLE \"Second\"\n"
              "    INDEX 01 00:00:00\n");
    ReadCueSheet(Folder + "files.cue", false);
    const std::vector<TrackEntry> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].FilePath, Folder + "1.wav");
    EXPECT_EQ(entries[0].CueEnd, 187LL * 44100 * 8);
    EXPECT_EQ(entries[0].DurationText, "  3:07");
    EXPECT_EQ(entries[1].FilePath, Folder + "2.wav");
    // Offsets are counted within each file, so the second track starts again at 0 instead of after
    // the first file's bytes.
    EXPECT_EQ(entries[1].CueStart, 0);
    EXPECT_EQ(entries[1].CueEnd, 3725LL * 44100 * 8);
    EXPECT_EQ(entries[1].DurationText, " 62:05");
    // The first track's performer fills the album text of both entries but not the title of the
    // second.
    EXPECT_EQ(entries[1].Title, "02  - Second");
    for (const TrackEntry& e : entries)
        EXPECT_EQ(e.AlbumText, "Solo - First");
}

// The committed sheets that append each pause to the previous file, over WAV files of their
// lengths: every track plays its own file from its start to its end.
TEST_F(CueSheet, PausesAppendedToThePreviousFilePlayTheRightFiles) {
    for (const char* name : {"pauses_appended_even.cue", "pauses_appended_odd.cue"}) {
        SCOPED_TRACE(name);
        // Reading a sheet appends, so without this the second pass would find six entries.
        EmptyPlaylist();
        const std::string sheet = Folder + name;
        std::filesystem::copy_file(std::string(TINDOR_SOURCE_DIR) + "tests/fixtures/cue/" + name,
                                   sheet, std::filesystem::copy_options::overwrite_existing);
        // Three different lengths, so a track paired with the wrong file shows up in CueEnd as
        // well as in FilePath. The first ends at 200 * 48000 * 8 = 76800000.
        const int seconds[] = {200, 250, 180};
        for (int i = 0; i < 3; ++i)
            WriteWavHeader(Folder + "0" + std::to_string(i + 1) + ".wav", 48000,
                           uint64_t(seconds[i]) * 48000);
        ReadCueSheet(sheet, false);
        const std::vector<TrackEntry> entries = Entries();
        ASSERT_EQ(entries.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(entries[i].FilePath, Folder + "0" + std::to_string(i + 1) + ".wav");
            EXPECT_EQ(entries[i].CueStart, 0);
            EXPECT_EQ(entries[i].CueEnd, int64_t(seconds[i]) * 48000 * 8);
        }
    }
}

TEST_F(CueSheet, BeyondFourGibibytesTheOffsetsStayExact) {
    // 8-bit stereo keeps a 3.1-hour 192 kHz promise inside a WAV header.
    const uint64_t frames = 0xFFFFFFF0ull / 2;
    // Two bytes a frame give 4294967280 bytes of audio, just under what a 32-bit size field holds.
    // Decoded at 8 bytes a frame the same audio comes to 17179869120 bytes, well beyond 32 bits.
    WriteWavHeader(Folder + "long.wav", 192000, frames, 2, 8);
    WriteText(Folder + "long.cue", "FILE \"long.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                   "TRACK 02 AUDIO\nINDEX 01 180:00:00\n");
    ReadCueSheet(Folder + "long.cue", false);
    const std::vector<TrackEntry> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    // 180 minutes are 10800 * 192000 * 8 = 16588800000 bytes. Kept in 32 bits, this would come out
    // as 3703898112. The minutes field of the sheet also has three digits here.
    EXPECT_EQ(entries[0].CueEnd, 16588800000);
    EXPECT_EQ(entries[1].CueStart, 16588800000);
    EXPECT_EQ(entries[1].CueEnd, int64_t(frames) * 8);
    EXPECT_EQ(PlaylistTotalBytes, int64_t(frames) * 8);
}

TEST_F(CueSheet, ARateOtherThanThePlaylistsStopsQuietlyAMissingFileSaysSo) {
    WriteWavHeader(Folder + "a.wav", 44100, 44100 * 10);
    WriteWavHeader(Folder + "b.wav", 48000, 48000 * 10);
    WriteText(Folder + "rates.cue", "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                    "FILE \"b.wav\"\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
                                    "FILE \"a.wav\"\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n");
    WriteText(Folder + "missing.cue", "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                      "FILE \"gone.wav\"\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    const int descriptors = OpenDescriptors();
    ReadCueSheet(Folder + "rates.cue", false);
    // Track 3 would fit the playlist's 44.1 kHz but is not added either: the first other rate ends
    // the reading rather than skipping one track.
    EXPECT_EQ(Playlist.Count(), 1);
    EXPECT_TRUE(headless::MessageBoxes().empty());
    ReadCueSheet(Folder + "missing.cue", false);
    // The playlist was not emptied, so this is one track from each sheet. The track before the
    // missing file stays.
    EXPECT_EQ(Playlist.Count(), 2);
    // The box names the file as the sheet writes it, without the folder.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error | Error of the file 'gone.wav' | 4112"});
    EmptyPlaylist();
    // Into a playlist of another rate: nothing, quietly.
    WriteText(Folder + "b.cue", "FILE \"b.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    // Read again only to put one 44.1 kHz track in the playlist and so set its rate. It shows its
    // box again, which the next line clears.
    ReadCueSheet(Folder + "missing.cue", false);
    headless::ClearMessageBoxes();
    ReadCueSheet(Folder + "b.cue", false);
    EXPECT_EQ(Playlist.Count(), 1);
    EXPECT_EQ(PlaylistRate, 44100);
    // Covers every read since the count was taken, including those that stopped at a missing file
    // or another rate.
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_TRUE(headless::MessageBoxes().empty());
}

// A device that plays 44.1, 48, 96 and 192 kHz but not 88.2: a sheet of an 88.2 kHz file
// says so once and gives nothing; the file of a rate it plays is taken after it.
TEST_F(CueSheet, TracksOfARateTheDeviceLacksAreRefusedOnce) {
    SetDeviceRates({44100, 48000, 96000, 192000});
    WriteWavHeader(Folder + "gap.wav", 88200, 88200 * 10);
    WriteWavHeader(Folder + "hi.wav", 96000, 96000 * 10);
    WriteText(Folder + "gap.cue", "FILE \"gap.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                  "TRACK 02 AUDIO\nINDEX 01 00:05:00\n"
                                  "FILE \"hi.wav\"\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n");
    ReadCueSheet(Folder + "gap.cue", false);
    // Tracks 1 and 2 are both refused, yet only one box appears.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"PCM | Sample rate too match. | 4160"});
    ASSERT_EQ(Playlist.Count(), 1);
    // Unlike a rate that differs from the playlist's, a rate the device lacks does not end the
    // reading. With no TITLE or PERFORMER only the number and the separator are left.
    EXPECT_EQ(Playlist.Copy(0).Title, "03  - ");
    // The refused 88.2 kHz file must not set the playlist's rate, or the 96 kHz one would not have
    // been taken.
    EXPECT_EQ(PlaylistRate, 96000);
}

TEST_F(CueSheet, NinetyNineTracksFillTheListAndCountEveryId) {
    WriteWavHeader(Folder + "long.wav", 44100, 44100ull * 60 * 100);
    std::string sheet = "FILE \"long.wav\" WAVE\n";
    for (int i = 1; i <= 99; ++i) {
        char track[64];
        // Track i starts at minute i - 1, so track 99 starts at 98:00:00 and still has two minutes
        // of the 100-minute file.
        std::snprintf(track, sizeof track, "TRACK %02d AUDIO\nINDEX 01 %02d:00:00\n", i, i - 1);
        sheet += track;
    }
    WriteText(Folder + "99.cue", sheet);
    const int32_t counter = TrackIdCounter;
    ReadCueSheet(Folder + "99.cue", false);
    ASSERT_EQ(Playlist.Count(), 96);
    EXPECT_EQ(Playlist.Copy(95).Title, "96  - ");
    // Track 96 ends where track 97 starts, at 96:00:00, although track 97 found no room in the
    // list. Its end must not become the end of the file.
    EXPECT_EQ(Playlist.Copy(95).CueEnd, 96LL * 60 * 44100 * 8);
    // The three tracks past the limit of 96 still use up their ids: 99 * 2 = 198.
    EXPECT_EQ(TrackIdCounter, counter + 2 * 99);
}

TEST_F(CueSheet, BadSheetsAndFilesGiveNothingAndNeverHang) {
    WriteWavHeader(Folder + "a.wav", 44100, 44100 * 10);
    const std::string good = "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    // Opening a FIFO to read normally blocks until someone writes, and nobody does here, so coming
    // back at all is part of what is tested.
    ASSERT_EQ(mkfifo((Folder + "fifo.cue").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((Folder + "fifo.wav").c_str(), 0600), 0);
    std::filesystem::create_directories(Folder + "folder.cue");
    std::filesystem::create_directories(Folder + "dir.wav");
    // The link has an audio extension but leads to a device that never ends.
    ASSERT_EQ(symlink("/dev/zero", (Folder + "zero.wav").c_str()), 0);
    // A FILE that cannot be used says so, as the file dropped alone would.
    for (const char* name : {"fifo.wav", "dir.wav", "zero.wav", "gone.wav"}) {
        // The good track comes after the bad one, so a count of 0 shows that a FILE that cannot be
        // used ends the reading.
        WriteText(Folder + "names.cue",
                  "FILE \"" + std::string(name) + "\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n" + good);
        headless::ClearMessageBoxes();
        ReadCueSheet(Folder + "names.cue", false);
        EXPECT_EQ(Playlist.Count(), 0) << name;
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Error | Error of the file '" +
                                                    std::string(name) + "' | 4112"});
    }
    headless::ClearMessageBoxes();
    // The length is given because the prefix contains zero bytes, which would end a plain C string
    // after two characters.
    WriteText(Folder + "utf32.cue", std::string("\xFF\xFE\0\0", 4) + good);
    // A sheet larger than any sheet: its first lines are good, the rest never read.
    {
        WriteText(Folder + "huge.cue", good);
        // Extends the file with zero bytes to 256 MiB plus one, normally without using that much
        // disk space.
        ASSERT_EQ(truncate((Folder + "huge.cue").c_str(), (int64_t(256) << 20) + 1), 0);
    }
    const char* nothing[] = {"fifo.cue", "folder.cue", "utf32.cue", "missing.cue", "huge.cue"};
    for (const char* name : nothing) {
        ReadCueSheet(Folder + name, false);
        EXPECT_EQ(Playlist.Count(), 0) << name;
    }
    ReadCueSheet("/dev/zero", false);
    EXPECT_EQ(Playlist.Count(), 0);
    // 100 MB in one line after the good lines: read to its end, the good lines kept.
    WriteText(Folder + "long-line.cue", good + std::string(100 << 20, 'x') + "\"");
    ReadCueSheet(Folder + "long-line.cue", false);
    EXPECT_EQ(Playlist.Count(), 1);
    // A folder whose name is not UTF-8: the sheet is read, but the engine takes paths as
    // UTF-16, which cannot name its audio file, so reading stops there.
    const std::string odd = Folder + "odd\xFF/";
    // The byte 0xFF never occurs in valid UTF-8, so this folder's name has no UTF-8 reading.
    std::filesystem::create_directories(odd);
    WriteWavHeader(odd + "a.wav", 44100, 44100 * 10);
    WriteText(odd + "s.cue", good);
    ReadCueSheet(odd + "s.cue", false);
    // Still the one track from the long-line sheet; nothing was added from this folder.
    EXPECT_EQ(Playlist.Count(), 1);
    // The boxes were last cleared before the unreadable sheets, so this exact list also proves
    // that none of those showed a box.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error | Error of the file 'a.wav' | 4112"});
    headless::ClearMessageBoxes();
    if (geteuid() != 0) { // root reads any file
        WriteText(Folder + "locked.cue", good);
        chmod((Folder + "locked.cue").c_str(), 0);
        ReadCueSheet(Folder + "locked.cue", false);
        EXPECT_EQ(Playlist.Count(), 1);
    }
    EXPECT_TRUE(headless::MessageBoxes().empty());
}

} // namespace
