#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/system.h"
#include "tests/platform/os/scratch_folder.h"
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

TEST(Pattern, MatchesWildcardsWithoutRegardToCase) {
    struct {
        const char* Name;
        const char* Pattern;
        bool Matches;
    } cases[] = {
        {"Front.PNG", "*.png", true},
        {"front.png", "FRONT.*", true},
        {"cover.jpeg", "*.jpg", false},
        {"cover.jpg.txt", "*.jpg", false},
        {"README", "*.*", true},
        {".hidden", "*.*", true},
        {"a.b.c", "*.*", true},
        {"README", "*", true},
        {"README", "*.txt", false},
        {"README", "READ*.*", true},
        {"cover", "cover.*", true},
        {"covers", "cover.*", false},
        {"track01.flac", "track??.flac", true},
        {"track1.flac", "track??.flac", false},
        {"Été.wav", "?té.WAV", true},
        {"ab", "a*b*", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
        {"", "*", true},
        {"x", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::MatchesPattern(c.Name, c.Pattern), c.Matches)
            << '"' << c.Name << "\" against \"" << c.Pattern << '"';
}

TEST(Folders, ListingMatchesWithoutRegardToCaseAndTellsFoldersFromFiles) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path.empty());
    for (const char* name : {"Front.PNG", "cover.png", "notes.txt", "README", "b.Png"})
        os::CloseFile(os::CreateNewFile(scratch.Path + name));
    ASSERT_TRUE(os::CreateFolder(scratch.Path + "Art"));
    ASSERT_TRUE(os::CreateFolder(scratch.Path + "disc.png"));
#ifdef _WIN32 // no links made here
    const std::vector<std::string> expected = {"b.Png", "cover.png", "disc.png", "Front.PNG"};
#else
    ASSERT_EQ(symlink("Art", (scratch.Path + "art.link.png").c_str()), 0);
    const std::vector<std::string> expected = {"art.link.png", "b.Png", "cover.png", "disc.png",
                                               "Front.PNG"};
#endif

    std::vector<os::FolderEntry> entries;
    ASSERT_TRUE(os::ListFolder(scratch.Path, "*.png", entries));
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); i++) {
        EXPECT_EQ(entries[i].Name, expected[i]); // names as they are
        bool folder = entries[i].Name == "disc.png" || entries[i].Name == "art.link.png";
        EXPECT_EQ(entries[i].IsFolder, folder) << entries[i].Name;
    }

    ASSERT_TRUE(os::ListFolder(scratch.Path, "*.*", entries));
    EXPECT_EQ(entries.size(), expected.size() + 3); // README too, without a dot
    ASSERT_TRUE(os::ListFolder(scratch.Path, "nothing*", entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(os::ListFolder(scratch.Path + "missing/", "*.*", entries));
    EXPECT_FALSE(os::ListFolder(scratch.Path + "README/", "*.*", entries));
}

// As Windows file systems list a folder: by the names' UTF-16 code units,
// each upper-cased, whatever order the names were made in; names that differ only in case by
// their bytes.
TEST(Folders, ListingIsInCaseInsensitiveOrdinalOrder) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path.empty());
    const std::vector<std::string> ordered = {
        "01.wav",     "02.wav", "03.wav", "04.wav", "A", "aZ",
        "a_b", // '_' comes after the capital letters
        "b",          "C",      "Track",  "track",  "z",
        "\u00E9a",    // éa: É, and before Éb though its bytes come after
        "\u00C9b",    // Éb
        "\U0001F3B5", // a surrogate pair in UTF-16, so below U+FF21
        "\uFF21",     // fullwidth A
        "\xE9x",      // not UTF-8: U+FFFD
    };
    // Made in an order that is neither the result nor its reverse.
    const size_t made[] = {2, 0, 3, 1, 16, 9, 5, 14, 7, 12, 4, 10, 15, 6, 13, 8, 11};
    ASSERT_EQ(ordered.size(), std::size(made));
    for (const size_t i : made) {
#ifdef _WIN32
        // Windows holds names in UTF-16; one with the first byte of no UTF-8 cannot be made.
        if (i == 16) continue;
        // Names that differ only in case are one name there.
        if (ordered[i] == "track") continue;
#endif
        const os::FileHandle file = os::CreateNewFile(scratch.Path + ordered[i]);
        ASSERT_NE(file, os::InvalidFile) << ordered[i];
        os::CloseFile(file);
    }
    std::vector<os::FolderEntry> entries;
    ASSERT_TRUE(os::ListFolder(scratch.Path, "*", entries));
    std::vector<std::string> names;
    for (const os::FolderEntry& entry : entries)
        names.push_back(entry.Name);
#ifdef _WIN32
    std::vector<std::string> madeHere = ordered;
    madeHere.pop_back();
    madeHere.erase(std::find(madeHere.begin(), madeHere.end(), "track"));
    EXPECT_EQ(names, madeHere);
#else
    EXPECT_EQ(names, ordered);
#endif
}

TEST(Folders, ExistAndCreate) {
    ScratchFolder scratch;
    std::string folder = scratch.Path + "Quorvane/";
    EXPECT_FALSE(os::FolderExists(folder));
    EXPECT_TRUE(os::CreateFolder(folder));
    EXPECT_TRUE(os::FolderExists(folder));
    EXPECT_TRUE(os::FolderExists(scratch.Path + "Quorvane")); // with or without the slash
    EXPECT_FALSE(os::CreateFolder(folder));                   // exists already
    EXPECT_FALSE(os::CreateFolder(scratch.Path + "a/b/"));    // one level at a time
    os::CloseFile(os::CreateNewFile(scratch.Path + "file"));
    EXPECT_FALSE(os::FolderExists(scratch.Path + "file"));
}

TEST(Folders, ExecutablePathAndFolder) {
    std::string path = os::ExecutablePath();
    std::string folder = os::ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    const std::string name = std::string("os_folders_test") + os::ExecutableSuffix;
    EXPECT_EQ(path, folder + name);
    EXPECT_EQ(path, std::string(TINDOR_BIN_DIR) + name);
}

#ifdef _WIN32
// The shell's own folder, which Wine keeps in its prefix; made if missing, with "/" only.
TEST(LocalAppData, IsTheShellsLocalApplicationDataFolder) {
    const char* expected = getenv("LOCALAPPDATA");
    ASSERT_NE(expected, nullptr);
    std::string shown = expected;
    std::replace(shown.begin(), shown.end(), '\\', '/');
    const std::string folder = os::LocalAppDataFolder();
    EXPECT_EQ(folder, shown + "/");
    EXPECT_TRUE(os::FolderExists(folder));
    EXPECT_EQ(folder.find('\\'), std::string::npos);
}
#else
class LocalAppData : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            const char* value = getenv(name);
            Saved.push_back({name, value ? value : "", value != nullptr});
        }
    }
    void TearDown() override {
        for (const auto& [name, value, set] : Saved)
            set ? setenv(name.c_str(), value.c_str(), 1) : unsetenv(name.c_str());
    }
    struct Variable {
        std::string Name, Value;
        bool Set;
    };
    std::vector<Variable> Saved;
};

TEST_F(LocalAppData, FollowsTheDesktopsDataFolder) {
    ScratchFolder scratch;
    setenv("XDG_DATA_HOME", (scratch.Path + "data").c_str(), 1);
    EXPECT_EQ(os::LocalAppDataFolder(), scratch.Path + "data/"); // made when missing
    EXPECT_TRUE(os::FolderExists(scratch.Path + "data/"));

    setenv("HOME", (scratch.Path + "home").c_str(), 1);
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(os::LocalAppDataFolder(), scratch.Path + "home/.local/share/");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(os::LocalAppDataFolder(), scratch.Path + "home/.local/share/");

    os::CloseFile(os::CreateNewFile(scratch.Path + "file"));
    setenv("XDG_DATA_HOME", (scratch.Path + "file/data").c_str(), 1);
    EXPECT_EQ(os::LocalAppDataFolder(), ""); // cannot be made: unknown
}
#endif

} // namespace
