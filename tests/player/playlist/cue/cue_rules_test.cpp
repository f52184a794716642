// The reader's rules and the decisions taken where sheets leave them open, on small sheets
// written here.
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "player/playlist/cue_sheet.h"
#include "player/playlist/cue_text.h"
#include "tests/player/playlist/cue/cue_host.h"

namespace {

using namespace std::string_literals;

// Max and Min are the values a conversion must stop at when the true result lies above or below 64
// bits.
constexpr int64_t Max = std::numeric_limits<int64_t>::max();
constexpr int64_t Min = std::numeric_limits<int64_t>::min();

// The conversion is lenient: it takes signs, missing fields and trailing letters, and does not
// limit seconds or frames. A frame is Rate / 75 samples in whole numbers, a sample 8 bytes. So
// 04:00:10 at 44100 is (240 * 44100 + 10 * 588) * 8 = 84719040, and "+1:-30:00" is 60 - 30 = 30
// seconds.
TEST(CueTime, ConvertsAtTheRateAndSaturatesWhereItWouldOverflow) {
    struct {
        const char* Time;
        int32_t Rate;
        int64_t Bytes;
        // False means Bytes holds the limit instead of the true value. 999999999999 minutes at
        // 768000 would need about 3.7e20 bytes, where 64 bits end near 9.2e18.
        bool Fits;
    } cases[] = {
        {"00:00:00", 44100, 0, true},
        {"04:00:10", 44100, 84719040, true},
        {"08:30:00", 44100, 179928000, true},
        {"00:00:01", 48000, 640 * 8, true},
        {"00:00:75", 176400, 176400 * 8, true},
        {"00:00:01", 44099, 587 * 8, true}, // R / 75 truncated
        // Three hours at 192 kHz lie beyond 4 GiB.
        {"180:00:00", 192000, 16588800000, true},
        {"99:99:99", 44100, (6039LL * 44100 + 99 * 588) * 8, true},
        {" \t1:02:03", 44100, (62LL * 44100 + 3 * 588) * 8, true},
        {"+1:-30:00", 44100, 30LL * 44100 * 8, true},
        {"-1:00:00", 44100, -60LL * 44100 * 8, true},
        {"1a:30x:7", 44100, (90LL * 44100 + 7 * 588) * 8, true}, // digits up to another
        {"2", 44100, 120LL * 44100 * 8, true},                   // missing fields are 0
        {"::5", 44100, 5LL * 588 * 8, true},
        {"1:2:3:4", 44100, (62LL * 44100 + 3 * 588) * 8, true}, // three fields only
        {"", 44100, 0, true},
        // Eight digits of minutes still fit; more may not.
        {"99999999:00:00", 352800, 16934399830656000, true},
        {"999999999999:00:00", 768000, Max, false},
        {"-999999999999:00:00", 768000, Min, false},
        {"99999999999999999999:00:00", 44100, Max, false},
        {"00:00:99999999999999999999", 44100, Max, false},
    };
    for (const auto& c : cases) {
        int64_t bytes = 0;
        EXPECT_EQ(CueTimeToBytesChecked(c.Time, c.Rate, bytes), c.Fits) << c.Time;
        EXPECT_EQ(bytes, c.Bytes) << c.Time << " at " << c.Rate;
        // The unchecked form has no way to report an overflow, so it must give the same limit
        // instead of a wrapped number.
        EXPECT_EQ(CueTimeToBytes(c.Time, c.Rate), c.Bytes) << c.Time;
    }
}

TEST(CueLines, EndAtCrLfCrLfOrZeroAndFieldsSplitAtWholeSeparators) {
    // The s suffix keeps the text after the zero byte; a plain literal would end at "d". After "e"
    // the first CR ends its line, and the CR LF that follows ends an empty one, which gives the ""
    // before "f".
    const std::string text = "a\rb\nc\r\nd\0e\r\r\nf\n"s;
    CueLineReader reader(text);
    std::vector<std::string> lines;
    while (!reader.AtEnd())
        lines.emplace_back(reader.Next());
    // Seven lines and no eighth: the LF after "f" ends that line and does not begin an empty one.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "e", "", "f"}));
    // Reading past the end is allowed and gives an empty line.
    EXPECT_EQ(reader.Next(), "");

    // The second field is what lies between the first separator and the next, or the line's end if
    // there is no other. Without a separator it is empty, as it is between two that touch: "TRACK
    // TRACK 01" split at "TRACK " has nothing between them.
    EXPECT_EQ(SecondField("TITLE \"a\" b \"c\"", "\""), "a");
    EXPECT_EQ(SecondField("TITLE \"no closing quote", "\""), "no closing quote");
    EXPECT_EQ(SecondField("TITLE none", "\""), "");
    EXPECT_EQ(SecondField("TRACK TRACK 01 AUDIO", "TRACK "), "");
    EXPECT_EQ(SecondField("  INDEX 01 00:01:02", "INDEX 01 "), "00:01:02");
    // Characters count as UTF-16 units; a pair that does not fit is left out whole.
    EXPECT_EQ(FirstCharacters("é1234567890", 8), "é1234567");
    // The note U+1F3B5 takes two units. After seven digits it would reach 9 of 8 and is dropped
    // whole; after six, in the next check, it fills exactly 8.
    EXPECT_EQ(FirstCharacters("1234567\U0001F3B5", 8), "1234567");
    EXPECT_EQ(FirstCharacters("123456\U0001F3B5", 8), "123456\U0001F3B5");
}

// Keywords are compared as whole first words, so a keyword later in a line, as in REM FILE, does
// not count. An index time is checked strictly here, unlike in the conversion to bytes, which
// would accept a sign or a missing field.
TEST(CueLines, AKeywordIsTheFirstWordAndAnIndexTimeIsTheWordAfterItsNumber) {
    const struct {
        const char* Line;
        const char* Keyword;
    } keywords[] = {
        {"TITLE \"x\"", "TITLE"},
        {" \t TITLE\t\"x\"", "TITLE"},
        {"REM FILE \"x\"", "REM"},
        {"\"FILE\" x", "\"FILE\""},
        {"", ""},
        {" \t", ""},
    };
    for (const auto& k : keywords)
        EXPECT_EQ(Keyword(k.Line), k.Keyword) << k.Line;

    const struct {
        const char* Line;
        // A valid time has exactly three fields of digits, none empty, with seconds up to 59 and
        // frames up to 74. Minutes may have more than two digits. The value counts, not the
        // length: a frame field of many zeros and a 1 is valid and is returned as written.
        const char* Time; // nullptr: counts as absent
    } times[] = {
        {"INDEX 01 00:00:00", "00:00:00"},
        {"    INDEX 01 568:53:25", "568:53:25"},
        {"INDEX 01  00:07:37", "00:07:37"},
        {"\tINDEX\t01\t00:07:37\t", "00:07:37"},
        {"INDEX 01 1:2:3 trailing", "1:2:3"},
        {"INDEX 01 00:59:74", "00:59:74"},
        {"INDEX 01 00:60:00", nullptr},
        {"INDEX 01 00:00:75", nullptr},
        {"INDEX 01 00:00", nullptr},
        {"INDEX 01 00:00:00:00", nullptr},
        {"INDEX 01 :00:00", nullptr},
        {"INDEX 01 00::00", nullptr},
        {"INDEX 01 00:00:", nullptr},
        {"INDEX 01 -1:00:00", nullptr},
        {"INDEX 01 +1:00:00", nullptr},
        {"INDEX 01 0a:00:00", nullptr},
        {"INDEX 01 00:00:0000000000000000000001", "00:00:0000000000000000000001"},
        {"INDEX 01 00:00:9999999999999999999999", nullptr},
        {"INDEX 01", nullptr},
        {"INDEX 0100:00:00", nullptr},
        {"INDEX 1 00:00:00", nullptr},
        {"index 01 00:00:00", nullptr},
        {"REM INDEX 01 00:00:00", nullptr},
    };
    for (const auto& t : times) {
        std::string time = "unset";
        EXPECT_EQ(IndexTime(t.Line, "01", time), t.Time != nullptr) << t.Line;
        // The time is compared only after success, so what a refused line leaves in it is left
        // open.
        if (t.Time != nullptr) {
            EXPECT_EQ(time, t.Time) << t.Line;
        }
    }
    std::string time;
    // The number asked for must be the line's own, or the start of a pause (00) could pass for the
    // start of a track (01).
    EXPECT_FALSE(IndexTime("INDEX 01 00:00:00", "00", time));
    EXPECT_TRUE(IndexTime("INDEX 00 00:00:00", "00", time));
}

// One sheet and what the host must have recorded after it was read. Titles and Ranges run in
// parallel, one item for each entry, so a skipped track shows as a gap in the title numbers.
struct Case {
    const char* What;
    // A std::string, not a char pointer, because some sheets contain zero bytes that must not cut
    // them short.
    std::string Sheet;
    std::vector<std::string> Titles; // of the entries, in order
    // Start and end in bytes of the decoded stream, the end being the first byte after the track.
    std::vector<std::pair<int64_t, int64_t>> Ranges;
    // Names in the order they were asked for, failed ones included. A file named later in a sheet
    // but absent here shows that reading stopped before it.
    std::vector<std::string> Opened;
};

// Files of the cases: 10 minutes at 44.1 kHz, except where named.
StandInHost CaseHost() {
    StandInHost host;
    // The names absent from this map matter too: opening "missing.wav" fails because it is not
    // here. "silent.wav" opens with length 0 and "norate.wav" with rate 0, which test two
    // different outcomes: a skipped track and a stopped sheet.
    host.Files = {{"a.wav", {Seconds(600, 44100), 44100}},
                  {"b.wav", {Seconds(300, 44100), 44100}},
                  {"other.wav", {Seconds(600, 48000), 48000}},
                  {"hi.wav", {Seconds(600, 352800), 352800}},
                  {"sub/c.flac", {Seconds(60, 44100), 44100}},
                  {"short.wav", {Seconds(10, 44100), 44100}},
                  {"silent.wav", {0, 44100}},
                  {"norate.wav", {Seconds(10, 44100), 0}}};
    return host;
}

// The length of a.wav, so also the end of a last track in it: 600 * 44100 * 8 = 211680000.
constexpr int64_t A = Seconds(600, 44100);
// Ten seconds, 3528000 bytes, is also the whole of short.wav; a track that starts there has
// nothing left to play and is skipped.
constexpr int64_t S10 = Seconds(10, 44100);
constexpr int64_t S20 = Seconds(20, 44100);

// A title is the track number, the performer and the title; without a performer two spaces stand
// before the dash. One frame at 44.1 kHz is 588 * 8 = 4704 bytes, so INDEX 01 00:00:20 starts at
// 94080. In the sheet with short.wav, track 01 starts at 5 s and the next index says 20 s, so its
// end is cut to 10 s; the tracks at 20, 10 and 30 s start at or after the file's end and give no
// entry.
const Case Cases[] = {
    {"a keyword inside quoted text or later in a line is text",
     "TITLE \"THE FILE\"\nREM FILE \"b.wav\"\nFILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nREM TRACK 02 "
     "AUDIO\nPERFORMER \"THE TITLES\"\nTITLE \"INDEX 01 00:00:10\"\nINDEX 01 00:00:00\nxTRACK 03 "
     "AUDIO\nthe INDEX 01 00:01:00\n",
     {"01 THE TITLES - INDEX 01 00:00:10"},
     {{0, A}},
     {"a.wav"}},
    {"a track's own TITLE with FILE stays its title",
     "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"FILE UNDER JAZZ\"\nINDEX 01 00:00:00\n",
     {"01  - FILE UNDER JAZZ"},
     {{0, A}},
     {"a.wav"}},
    {"keywords are case-sensitive",
     "file \"b.wav\" WAVE\nFILE \"a.wav\" WAVE\ntrack 01 audio\nTRACK 02 AUDIO\nindex 01 "
     "00:00:10\nINDEX 01 00:00:20\n",
     {"02  - "},
     {{20 * 588 * 8, A}},
     {"a.wav"}},
    {"a keyword follows leading spaces and tabs; only the first 2 characters number a track",
     " \t FILE \"a.wav\"\n\tTRACK\t123 AUDIO\n  INDEX 01 00:00:00\nTRACK 02 MODE1/2352\nINDEX 01 "
     "00:00:10\n",
     {"12  - "},
     {{0, 10 * 588 * 8}},
     {"a.wav"}},
    {"a FILE line without a quoted name is ignored; an unclosed quote runs to the line's end",
     "FILE \"a.wav\nFILE b.wav\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
     {"01  - "},
     {{0, A}},
     {"a.wav"}},
    {"a time is taken whole, not cut to 8 characters",
     "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:0012\nTRACK 02 AUDIO\nINDEX 01 0000:00:20\n",
     {"01  - ", "02  - "},
     {{12 * 588 * 8, 20 * 588 * 8}, {20 * 588 * 8, A}},
     {"a.wav"}},
    {"a track whose INDEX 01 is never valid, or that has none before the next TRACK, is "
     "skipped",
     "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 "
     "00:10\nTRACK 03 AUDIO\nINDEX 00 00:15:00\nTRACK 04 AUDIO\nINDEX 01 00:20:00\nTRACK 05 "
     "AUDIO\nINDEX 01 1:00:00 x\n",
     {"01  - ", "04  - ", "05  - "},
     {{0, S20}, {S20, Seconds(60, 44100)}, {Seconds(60, 44100), A}},
     {"a.wav"}},
    {"an unopenable FILE stops reading and keeps the tracks before (its box in its own test)",
     "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"missing.wav\"\nTRACK 02 "
     "AUDIO\nINDEX 01 00:00:00\nFILE \"b.wav\"\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n",
     {"01  - "},
     {{0, A}},
     {"a.wav", "missing.wav"}},
    {"a file of another rate stops reading at its first track",
     "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"other.wav\"\nTRACK 02 "
     "AUDIO\nINDEX 01 00:00:00\nFILE \"b.wav\"\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n",
     {"01  - "},
     {{0, A}},
     {"a.wav", "other.wav"}},
    {"a file without a usable rate stops reading",
     "FILE \"norate.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
     {},
     {},
     {"norate.wav"}},
    {"a TRACK before any usable FILE is skipped",
     "TRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"a.wav\"\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n",
     {"02  - "},
     {{S10, A}},
     {"a.wav"}},
    {"a FILE among a track's lines is that track's file (the pause appended before it)",
     "FILE \"b.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 "
     "04:00:00\nFILE \"a.wav\"\nINDEX 01 00:00:00\n",
     {"01  - ", "02  - "},
     {{0, Seconds(300, 44100)}, {0, A}},
     {"b.wav", "a.wav"}},
    {"an end beyond the file is its length; a start at or beyond it skips the track",
     "FILE \"short.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:05:00\nTRACK 02 AUDIO\nINDEX 01 "
     "00:20:00\nTRACK 03 AUDIO\nINDEX 01 00:10:00\nTRACK 04 AUDIO\nINDEX 01 00:30:00\n",
     {"01  - "},
     {{5 * 44100 * 8, S10}},
     {"short.wav"}},
    {"a range that comes out empty or negative skips its track",
     "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:20:00\nTRACK 02 AUDIO\nINDEX 01 "
     "00:10:00\nTRACK 03 AUDIO\nINDEX 01 00:10:00\nINDEX 00 00:30:00\n",
     {"03  - "},
     {{S10, A}},
     {"a.wav"}},
    {"the look-ahead stops at a FILE after any number of lines; a pause before it is no end",
     "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 "
     "00:10:00\nFILE \"b.wav\"\nINDEX 01 00:00:01\nREM one\nFILE \"short.wav\"\nTRACK 03 "
     "AUDIO\nINDEX 01 00:00:02\n",
     {"01  - ", "02  - ", "03  - "},
     {{0, A}, {588 * 8, Seconds(300, 44100)}, {2 * 588 * 8, S10}},
     {"a.wav", "b.wav", "short.wav"}},
    {"a start far beyond the file or negative skips its track",
     "FILE \"hi.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 "
     "99999999:00:00\nTRACK 03 AUDIO\nINDEX 01 -1:00:00\nTRACK 04 AUDIO\nINDEX 01 00:10:00\n",
     {"01  - ", "04  - "},
     {{0, Seconds(600, 352800)}, {Seconds(10, 352800), Seconds(600, 352800)}},
     {"hi.wav"}},
    {"a file of length 0 gives no track",
     "FILE \"silent.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
     {},
     {},
     {"silent.wav"}},
    {"a track without INDEX 01 at the sheet's end is its whole file",
     "FILE \"a.wav\"\nTRACK 01 AUDIO\nTITLE \"t\"\n",
     {"01  - t"},
     {{0, A}},
     {"a.wav"}},
    {"names written on Windows use \"/\"",
     "FILE \"sub\\c.flac\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
     {"01  - "},
     {{0, Seconds(60, 44100)}},
     {"sub/c.flac"}},
    {"a zero byte ends a line",
     "FILE \"a.wav\"\0TRACK 01 AUDIO\0INDEX 01 00:00:00"s,
     {"01  - "},
     {{0, A}},
     {"a.wav"}},
    {"a UTF-32 LE mark: nothing read",
     "\xFF\xFE\0\0F\0\0\0"s + "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
     {},
     {},
     {}},
    {"a UTF-32 BE mark: nothing read",
     "\0\0\xFE\xFF"s + "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
     {},
     {},
     {}},
    {"a sheet of only a UTF-16 mark, or an odd byte after it, ends", "\xFF\xFE\x46"s, {}, {}, {}},
};

TEST(CueRules, Cases) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.What);
        // A new host for each case, since its lists only grow and would carry entries into the
        // next one.
        StandInHost host = CaseHost();
        ReadCueTracks(c.Sheet, "/s/", 0, host);
        std::vector<std::string> titles;
        std::vector<std::pair<int64_t, int64_t>> ranges;
        for (const CueTrack& t : host.Tracks) {
            titles.push_back(t.Title);
            ranges.emplace_back(t.CueStart, t.CueEnd);
            // Beyond the exact numbers, a range must not be empty and must stay inside its file,
            // whatever times the sheet gives.
            EXPECT_LT(t.CueStart, t.CueEnd);
            EXPECT_LE(t.CueEnd, t.FileLength);
        }
        EXPECT_EQ(titles, c.Titles);
        EXPECT_EQ(ranges, c.Ranges);
        EXPECT_EQ(host.Opened, c.Opened);
        // An opened file must be released on each way out, also where the sheet stops early at a
        // wrong or missing rate.
        EXPECT_EQ(host.OpenNow, 0);
    }
}

// The sheet writes a backslash and a small-letter extension; the entry holds "/" and capitals.
// FileLength is that of the whole audio file, here 60 seconds.
TEST(CueRules, TheEntryCarriesFileExtensionAndRate) {
    StandInHost host = CaseHost();
    ReadCueTracks("FILE \"sub\\c.flac\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "/s/", 0, host);
    // Stops the test here if there is no entry, because the lines below index the first one.
    ASSERT_EQ(host.Tracks.size(), 1u);
    EXPECT_EQ(host.Tracks[0].FilePath, "/s/sub/c.flac");
    EXPECT_EQ(host.Tracks[0].Extension, "FLAC");
    EXPECT_EQ(host.Tracks[0].SampleRate, 44100);
    EXPECT_EQ(host.Tracks[0].FileLength, Seconds(60, 44100));
}

// The third argument is the rate the playlist already has, 0 for none. With 0 the first added
// track fixes the rate and the host is told; with another value the files must match it, and
// nothing is reported as fixed.
TEST(CueRules, APlaylistRateIsKeptOrStopsTheSheet) {
    const std::string sheet = "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    StandInHost same = CaseHost();
    ReadCueTracks(sheet, "/s/", 44100, same);
    EXPECT_EQ(same.Tracks.size(), 1u);
    EXPECT_TRUE(same.RatesFixed.empty());
    StandInHost other = CaseHost();
    // a.wav has 44100, so a playlist at 48000 gets no track from it and keeps its rate.
    ReadCueTracks(sheet, "/s/", 48000, other);
    EXPECT_TRUE(other.Tracks.empty());
    EXPECT_TRUE(other.RatesFixed.empty());
    // A skipped track fixes no rate: the playlist stays without one.
    StandInHost skipped = CaseHost();
    // silent.wav opens with a good rate but has length 0. If the rate were fixed on opening
    // instead of on adding, a playlist still empty would be tied to 44100.
    ReadCueTracks("FILE \"silent.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "/s/", 0, skipped);
    EXPECT_TRUE(skipped.RatesFixed.empty());
}

// The choice between UTF-8 and Windows-1252 holds for the whole sheet, not line by line. In the
// second case the stray E9 in the title also changes the performer: its bytes C3 A9, valid UTF-8
// by themselves, become two characters. A UTF-8 mark settles the choice beforehand, and a broken
// sequence then becomes U+FFFD.
TEST(CueRules, TheCodePageIsJudgedOncePerSheet) {
    struct {
        const char* What;
        std::string Sheet;
        const char* Album;
    } cases[] = {
        {"valid UTF-8 throughout", "PERFORMER \"Caf\xC3\xA9\"\nTITLE \"x\"\n", "Café - x"},
        // One byte that is not UTF-8 makes the whole sheet Windows-1252.
        {"one stray byte", "PERFORMER \"Caf\xC3\xA9\"\nTITLE \"\xE9t\xE9\"\n", "CafÃ© - été"},
        {"Windows-1252's high bytes", "PERFORMER \"\x80\x96\x9F\"\nTITLE \"\x81\"\n",
         "€–Ÿ - \u0081"},
        {"UTF-8 mark, a broken sequence replaced",
         "\xEF\xBB\xBFPERFORMER \"a\xE9\"\nTITLE \"\xC3\xA9\"\n", "a\uFFFD - é"},
    };
    for (const auto& c : cases) {
        StandInHost host = CaseHost();
        // The texts are seen only through an entry, so each sheet gets a file and a track added.
        // These lines are plain ASCII and do not sway the choice.
        ReadCueTracks(c.Sheet + "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "/s/", 0,
                      host);
        ASSERT_EQ(host.Tracks.size(), 1u) << c.What;
        EXPECT_EQ(host.Tracks[0].AlbumText, c.Album) << c.What;
    }
    // UTF-16, with a pair and a lone surrogate.
    const std::u16string text = u"PERFORMER \"\U0001F3B5\"\r\nTITLE \""s + char16_t(0xD800) +
                                u"\"\r\nFILE \"a.wav\"\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00";
    // Both byte orders must give the same text, told apart by the mark alone.
    for (bool bigEndian : {false, true}) {
        std::string sheet = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        // For "P", 0x0050, big-endian gives 00 50 and little-endian 50 00. The sheet is thus full
        // of zero bytes, which end a line in decoded text, so it has to be decoded before it is
        // split into lines.
        for (char16_t unit : text) {
            const char high = char(unit >> 8), low = char(unit & 0xFF);
            // The braces make a string of these two characters; with parentheses the first would
            // be taken as a count.
            sheet += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        StandInHost host = CaseHost();
        ReadCueTracks(sheet, "/s/", 0, host);
        ASSERT_EQ(host.Tracks.size(), 1u) << bigEndian;
        // The surrogate pair comes out as one character, and the lone 0xD800 as U+FFFD without
        // harm to the quote after it. The last line has no line end and still counts, or there
        // would be no entry.
        EXPECT_EQ(host.Tracks[0].AlbumText, "\U0001F3B5 - \uFFFD") << bigEndian;
    }
}

} // namespace
