// Names in sheets written on Windows: letter case does not count where the exact name is
// missing.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "player/playlist/cue_paths.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for one test. The process id keeps runs side by side apart, the test's name
// keeps tests of one process apart. It is removed when the object goes out of scope.
struct Scratch {
    fs::path Path;
    Scratch() {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        Path = fs::path(testing::TempDir()) /
               ("cue-paths-" + std::to_string(getpid()) + "-" + test->name());
        // Process ids come round again, so files left by an earlier run could otherwise match a
        // name that should be missing.
        fs::remove_all(Path);
        fs::create_directories(Path);
    }
    ~Scratch() { fs::remove_all(Path); }
    // The closing "/" matters: expected paths are the folder and the sheet's name simply joined.
    std::string Folder() const { return Path.string() + "/"; }
    void Touch(const std::string& name) const {
        fs::create_directories((Path / name).parent_path());
        std::ofstream(Path / name) << "x";
    }
};

TEST(CuePaths, LetterCaseCountsOnlyWhereTheExactNameIsMissing) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows file systems find a name in any letter case themselves";
#endif
    Scratch scratch;
    scratch.Touch("album.flac");
    scratch.Touch("Disc 1/Track.wav");
    scratch.Touch("café.wav");
    // These two differ in case alone, so the test needs a file system that keeps them as two
    // files.
    scratch.Touch("exact.wav");
    scratch.Touch("EXACT.WAV");
    scratch.Touch("Ænima/ÐÞ.flac");
    scratch.Touch("Мир.wav");
    const std::string f = scratch.Folder();
    struct {
        const char* Name;
        // A match gives the letters as on disk. Where just the folder matches, as in "disc
        // 1/missing.wav", the sheet's own spelling stays.
        std::string Resolved;
    } cases[] = {
        {"album.flac", f + "album.flac"},
        {"ALBUM.FLAC", f + "album.flac"},
        {"disc 1/TRACK.WAV", f + "Disc 1/Track.wav"},
        {"Disc 1/track.wav", f + "Disc 1/Track.wav"},
        {"CAFÉ.WAV", f + "café.wav"},
        {"æNIMA/ðþ.FLAC", f + "Ænima/ÐÞ.flac"},
        {"мир.WAV", f + "Мир.wav"},
        {"exact.wav", f + "exact.wav"}, // the exact name wins over the listing's order
        {"EXACT.WAV", f + "EXACT.WAV"},
        {"missing.wav", f + "missing.wav"}, // nothing matches: the plain join
        {"disc 1/missing.wav", f + "disc 1/missing.wav"},
        {"cafe.wav", f + "cafe.wav"}, // letters, not accents, fold
        {"../x.wav", f + "../x.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveSheetFile(f, c.Name), c.Resolved) << c.Name;
}

TEST(CuePaths, NamesCompareByFoldedLetters) {
    EXPECT_TRUE(SameNameIgnoringCase("Art", "aRT"));
    EXPECT_TRUE(SameNameIgnoringCase("ŁÓDŹ", "łódź"));
    EXPECT_TRUE(SameNameIgnoringCase("ΣΩ", "σω"));
    EXPECT_FALSE(SameNameIgnoringCase("Art", "Arts"));
    EXPECT_FALSE(SameNameIgnoringCase("a\xFF", "a\xFE")); // broken bytes compare as bytes
    EXPECT_TRUE(SameNameIgnoringCase("A\xFF", "a\xFF"));
    // U+00D7 and U+00F7 lie 0x20 apart, as À and à do, but are no letters; folding the whole block
    // by that distance would wrongly make them equal.
    EXPECT_FALSE(SameNameIgnoringCase("×", "÷"));
}

} // namespace
