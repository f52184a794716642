/*
 * Checks how settings are read from and written to their binary form, first on byte vectors in
 * memory and then through real files. The in-memory cases build file images out of the magic,
 * UTF-16 text, a line end and value bytes, and compare the record that comes back. The on-disk
 * cases go through shared globals: LoadSettingsFile sets SettingsValid and fills StoredSettings
 * from an accepted file, and TakeStoredSettings then carries the stored values into Settings.
 * These globals outlive a single test, so a case that needs a known start sets them itself before
 * loading.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <vector>

#include "player/shell/settings_file.h"
#include "player/shell/utf16.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The order matters: the same four bytes reversed are among the refused files below.
const Bytes Magic = {0x0D, 0x3B, 0x34, 0x01};

// Appends the parts without separators or padding, so Join({Magic, CrLf, {7}}) is 4 + 4 + 1 = 9
// bytes.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Encodes UTF-16 with the low byte first and no terminator, so u"A\n" becomes 41 00 0A 00. A
// character outside the basic plane takes two units and so four bytes.
Bytes Units(const std::u16string& text) {
    Bytes out;
    for (char16_t u : text) {
        out.push_back(uint8_t(u & 0xFF));
        out.push_back(uint8_t(u >> 8));
    }
    return out;
}

struct ReadCase {
    const char* Label;
    Bytes File;
    // The expected return value of ReadSettingsBytes, separate from the fields: a false case may
    // still fill them.
    bool Valid;
    SettingsRecord Expected; // compared only when the magic matched
};

// The parameters after the name follow the order of the value bytes in the file. The braces fill
// SettingsRecord by position, so reordering its members would silently shift the values here.
SettingsRecord Record(std::string name, uint8_t pair, uint8_t r96, uint8_t r192, uint8_t r384,
                      int8_t level, uint8_t control, uint8_t cover) {
    return {std::move(name), pair, r96, r192, r384, level, control, cover};
}

// In file order: output pair 3, 96k on, 192k off, 384k on, volume 40, volume control 1, cover 0.
const Bytes Seven = {3, 1, 0, 1, 40, 1, 0};
// The line end is two UTF-16 units, not two bytes.
const Bytes CrLf = {0x0D, 0, 0x0A, 0};

// Value bytes start right after whatever ended the name, and missing ones read as zero. In the
// case of CR before another unit, the bytes after CR are 5, 0, 1, 1, 1, 9, 0, 0: pair 5, rates 0,
// 1, 1, volume 1, control 9, cover 0, with the last byte left over.
TEST(SettingsFile, ReadsByTheFileRules) {
    const ReadCase cases[] = {
        {"whole file", Join({Magic, Units(u"ASIO Card"), CrLf, Seven, {0xFF}}), true,
         Record("ASIO Card", 3, 1, 0, 1, 40, 1, 0)},
        {"ends after the line end: seven zero bytes, still valid",
         Join({Magic, Units(u"Card"), CrLf}), true, Record("Card", 0, 0, 0, 0, 0, 0, 0)},
        {"name without line end takes the rest", Join({Magic, Units(u"Card\x01")}), true,
         Record("Card\x01", 0, 0, 0, 0, 0, 0, 0)},
        {"LF alone ends the name", Join({Magic, Units(u"A\n"), Seven}), true,
         Record("A", 3, 1, 0, 1, 40, 1, 0)},
        {"NUL ends the name", Join({Magic, Units(u"A"), {0, 0}, Seven}), true,
         Record("A", 3, 1, 0, 1, 40, 1, 0)},
        {"CR before another unit is consumed alone",
         Join({Magic, Units(u"A\r"), {0x05, 0x00}, {1, 1, 1, 9, 0, 0}}), true,
         Record("A", 0x05, 0, 1, 1, 1, 9, 0)},
        {"CR at the end of the file", Join({Magic, Units(u"A\r")}), true,
         Record("A", 0, 0, 0, 0, 0, 0, 0)},
        {"odd trailing byte is a unit with a zero high byte", Join({Magic, Units(u"AB"), {'C'}}),
         true, Record("ABC", 0, 0, 0, 0, 0, 0, 0)},
        {"odd trailing byte after the line end is the output pair", Join({Magic, CrLf, {7}}), true,
         Record("", 7, 0, 0, 0, 0, 0, 0)},
        {"non-ASCII name", Join({Magic, Units(u"Gerät \u00e9\U0001F3B5"), CrLf, Seven}), true,
         Record("Gerät é\xF0\x9F\x8E\xB5", 3, 1, 0, 1, 40, 1, 0)},
        {"lone surrogate becomes U+FFFD", Join({Magic, {0x00, 0xD8}, CrLf, Seven}), true,
         Record("\xEF\xBF\xBD", 3, 1, 0, 1, 40, 1, 0)},
        {"output pair is not checked", Join({Magic, CrLf, {0xFE, 0, 0, 0, 95, 0, 1, 0xFF}}), true,
         Record("", 0xFE, 0, 0, 0, 95, 0, 1)},
        {"volume 95 is valid", Join({Magic, CrLf, {0, 1, 1, 1, 95, 1, 1}}), true,
         Record("", 0, 1, 1, 1, 95, 1, 1)},
        {"volume 96 voids the whole file", Join({Magic, CrLf, {0, 1, 1, 1, 96, 1, 1}}), false,
         Record("", 0, 1, 1, 1, 96, 1, 1)},
        {"volume 0x80 voids the whole file", Join({Magic, CrLf, {0, 1, 1, 1, 0x80, 1, 1}}), false,
         Record("", 0, 1, 1, 1, -128, 1, 1)},
        {"volume 0xFF voids the whole file", Join({Magic, CrLf, {0, 1, 1, 1, 0xFF, 1, 1}}), false,
         Record("", 0, 1, 1, 1, -1, 1, 1)},
        {"5 bytes: magic and one byte of name", Join({Magic, {'Z'}}), true,
         Record("Z", 0, 0, 0, 0, 0, 0, 0)},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.Label);
        SettingsRecord stored;
        // The fields are compared even where the result is false. A volume out of range is found
        // after the record has been filled, so 96 arrives as 96 and 0x80 as -128 in the signed
        // field.
        EXPECT_EQ(ReadSettingsBytes(c.File.data(), c.File.size(), stored), c.Valid);
        EXPECT_EQ(stored.DriverName, c.Expected.DriverName);
        EXPECT_EQ(stored.OutputPair, c.Expected.OutputPair);
        EXPECT_EQ(stored.Rate96k, c.Expected.Rate96k);
        EXPECT_EQ(stored.Rate192k, c.Expected.Rate192k);
        EXPECT_EQ(stored.Rate384k, c.Expected.Rate384k);
        EXPECT_EQ(stored.VolumeLevel, c.Expected.VolumeLevel);
        EXPECT_EQ(stored.VolumeControl, c.Expected.VolumeControl);
        EXPECT_EQ(stored.ShowCover, c.Expected.ShowCover);
    }
}

TEST(SettingsFile, RefusedFilesLeaveTheStoredValuesAlone) {
    const Bytes refused[] = {
        Magic,                                         // 4 bytes: not read
        {0x0D, 0x3B, 0x34},                            // shorter still
        Join({{0x0D, 0x3B, 0x34, 0x02}, CrLf, Seven}), // wrong magic
        Join({{0x01, 0x34, 0x3B, 0x0D}, CrLf, Seven}), // magic in the wrong byte order
    };
    for (const Bytes& file : refused) {
        // Nine differs from a zeroed field and from the values in Seven, so both a reset and a
        // partial read would show.
        SettingsRecord stored = Record("Kept", 9, 9, 9, 9, 9, 9, 9);
        EXPECT_FALSE(ReadSettingsBytes(file.data(), file.size(), stored));
        EXPECT_EQ(stored.DriverName, "Kept");
        EXPECT_EQ(stored.OutputPair, 9);
        EXPECT_EQ(stored.VolumeLevel, 9);
    }
}

TEST(SettingsFile, WritesTheDevicesPartAndTheValuesInUse) {
    // Volume 77, control 1, cover 0. SettingsToStore puts these behind the device's name, pair and
    // rates, which come from the second argument.
    const PlayerSettings inUse{77, 1, 0};
    const Bytes written = WriteSettingsBytes(SettingsToStore(inUse, {"", 2, 1, 0, 1}));
    EXPECT_EQ(written, Join({Magic, CrLf, {2, 1, 0, 1, 77, 1, 0, 0xFF}}));
    // 4 bytes of magic, 4 of line end, 7 values and the closing 0xFF. Each UTF-16 unit of a name
    // adds two more.
    EXPECT_EQ(written.size(), 16u);

    const Bytes named = WriteSettingsBytes(SettingsToStore(inUse, {"Ab", 0, 0, 1, 0}));
    EXPECT_EQ(named, Join({Magic, {'A', 0, 'b', 0}, CrLf, {0, 0, 1, 0, 77, 1, 0, 0xFF}}));
}

class SettingsFileOnDisk : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep cases that run in parallel processes out of each
        // other's folder.
        Folder = std::filesystem::path(testing::TempDir()) /
                 ("settings-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have left a folder behind if it died before
        // TearDown.
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
        Path = (Folder / "lp.is").string();
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    void Write(const Bytes& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of the statement,
        // before the test goes on to load the file.
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Bytes Read() {
        std::ifstream in(Path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path Folder;
    // SetUp only makes the folder; no file exists here until a case writes or saves one.
    std::string Path;
};

TEST_F(SettingsFileOnDisk, MissingEmptyAndFolderAreNotValid) {
    StoredSettings = Record("Before", 1, 1, 1, 1, 50, 1, 1);
    // Set to true before each load, so that a false afterwards must come from the load itself.
    SettingsValid = true;
    LoadSettingsFile(Path);
    EXPECT_FALSE(SettingsValid);

    Write({});
    SettingsValid = true;
    LoadSettingsFile(Path);
    EXPECT_FALSE(SettingsValid);

    std::filesystem::remove(Path);
    // A folder under the file's name exists but holds no bytes to read.
    std::filesystem::create_directory(Path);
    SettingsValid = true;
    LoadSettingsFile(Path);
    EXPECT_FALSE(SettingsValid);
    EXPECT_EQ(StoredSettings.DriverName, "Before");
}

TEST_F(SettingsFileOnDisk, SaveThenLoadRoundTripsANonAsciiName) {
    SetDefaultSettings();
    Settings.VolumeLevel = 61;
    Settings.VolumeControl = 1;
    Settings.ShowCover = 0;
    const std::string name = "Æther Audio – Kanal ½ \xE2\x99\xAB";
    ASSERT_TRUE(SaveSettingsFile(Path, {name, 4, 1, 1, 0}));
    // The name has 23 UTF-16 units, so the file is 16 + 46 = 62 bytes.
    EXPECT_EQ(Read().size(), 16u + 2 * Utf8ToUtf16(name).size());

    // Cleared so that the values compared below can only have come from the file.
    StoredSettings = {};
    LoadSettingsFile(Path);
    ASSERT_TRUE(SettingsValid);
    EXPECT_EQ(StoredSettings.DriverName, name);
    EXPECT_EQ(StoredSettings.OutputPair, 4);
    EXPECT_EQ(StoredSettings.Rate96k, 1);
    EXPECT_EQ(StoredSettings.Rate192k, 1);
    EXPECT_EQ(StoredSettings.Rate384k, 0);

    // Puts 95 and 1 back over the saved 61 and 0, which proves that TakeStoredSettings restores
    // them.
    SetDefaultSettings();
    EXPECT_EQ(Settings.VolumeLevel, 95);
    EXPECT_EQ(Settings.ShowCover, 1);
    TakeStoredSettings();
    EXPECT_EQ(Settings.VolumeLevel, 61);
    EXPECT_EQ(Settings.VolumeControl, 1);
    EXPECT_EQ(Settings.ShowCover, 0);
}

// The window builds its cover panel only for 1, so a stored 2 must mean off to every reader.
TEST_F(SettingsFileOnDisk, CoverViewIsOnOnlyForOne) {
    for (const uint8_t stored : {0, 1, 2, 0xFF}) {
        SCOPED_TRACE(int(stored));
        Write(Join({Magic, CrLf, {0, 0, 0, 0, 95, 0, stored, 0xFF}}));
        // The default for the cover is 1, so a 0 below shows that the stored byte was taken and
        // not skipped.
        SetDefaultSettings();
        LoadSettingsFile(Path);
        ASSERT_TRUE(SettingsValid);
        TakeStoredSettings();
        EXPECT_EQ(Settings.ShowCover, stored == 1 ? 1 : 0);
    }
}

TEST_F(SettingsFileOnDisk, InvalidFileKeepsTheDefaults) {
    // Only the volume is out of range. Control 1 and cover 0 are the opposite of the defaults, so
    // taking just the good fields would fail the checks.
    Write(Join({Magic, CrLf, {4, 1, 1, 1, 96, 1, 0, 0xFF}}));
    SetDefaultSettings();
    LoadSettingsFile(Path);
    EXPECT_FALSE(SettingsValid);
    TakeStoredSettings();
    EXPECT_EQ(Settings.VolumeLevel, 95);
    EXPECT_EQ(Settings.VolumeControl, 0);
    EXPECT_EQ(Settings.ShowCover, 1);
}

TEST_F(SettingsFileOnDisk, FailedSaveLeavesTheOldFileIntact) {
    const Bytes old = Join({Magic, Units(u"Old"), CrLf, Seven, {0xFF}});
    Write(old);
    // Writes beyond 8 bytes fail (also for root, unlike folder permissions).
    struct sigaction ignore = {}, previous = {};
    // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with an
    // error that the save can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered, as an unprivileged process could not raise the hard one
    // again. The new file would need 16 + 2 * 29 = 74 bytes, far above 8.
    rlimit small = {8, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved_ok = SaveSettingsFile(Path, {"A much longer new driver name", 0, 1, 1, 1});
    // Restored before any check, because the limit holds for the whole process and would also cut
    // test output that goes to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(Read(), old);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"lp.is"}) << "no temporary file left behind";
}

TEST_F(SettingsFileOnDisk, OversizedFileIsNotRead) {
    Bytes big = Join({Magic, CrLf, Seven});
    // The first 15 bytes are a well-formed file, and the padding takes it one byte past the limit,
    // so the size is the only ground for refusal.
    big.resize(size_t(SettingsFileLimit) + 1, 'x');
    Write(big);
    LoadSettingsFile(Path);
    EXPECT_FALSE(SettingsValid);
}

} // namespace
