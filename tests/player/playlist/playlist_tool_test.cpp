// The playlist tool: its lines, escapes, message boxes and exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the built playlist tool as a child process and checks its exit code and both output
// streams. RunTool starts it inside a given folder, so that relative arguments resolve there,
// reads standard output through a pipe and standard error through a file in that folder. On
// standard output come tab-separated entry lines and a closing total; message boxes appear as
// lines on standard error. The fixture makes a folder named after the process and removes it after
// the test, and the tests fill it with audio made by sox.
struct Result {
    int Code;
    std::string Out, Err;
};

// The arguments are pasted into a shell command as they are, so a caller must quote names holding
// backslashes, tabs or odd bytes. The folder must end with a slash and contain no single quote.
Result RunTool(const std::string& arguments, const std::string& folder) {
    const std::string err = folder + "stderr.txt";
    const std::string command =
        "cd '" + folder + "' && '" TINDOR_BIN_DIR "playlist' " + arguments + " 2>'" + err + "'";
    // The code stays -1 if the pipe cannot be opened, and becomes -1 again below if the shell did
    // not exit normally.
    Result result{-1, {}, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t got;
    // Standard output is drained before pclose waits, otherwise a child with much to print could
    // block on a full pipe.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.Out.append(buffer, got);
    const int status = pclose(pipe);
    result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read after pclose, when the child has ended and the file is complete.
    std::ifstream in(err);
    result.Err.assign(std::istreambuf_iterator<char>(in), {});
    return result;
}

class PlaylistTool : public ::testing::Test {
  protected:
    void SetUp() override {
        Folder = (std::filesystem::path(testing::TempDir()) /
                  ("playlist-tool-" + std::to_string(getpid())))
                     .string() +
                 "/";
        // The folder's name holds one real backslash, which the tool has to escape in its lines.
        std::filesystem::create_directories(Folder + "Al\\bum");
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }
    std::string Folder;
};

TEST_F(PlaylistTool, PrintsOneLinePerEntryAndTheTotal) {
    // The file name holds a real tab, which would break the tab-separated line unless escaped, and
    // a two-byte UTF-8 letter, which is printed unchanged.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 '" + Folder +
                           "Al\\bum/t\t\xC3\xA9.wav' synth 0.5 sine 440 2>/dev/null")
                              .c_str()),
              0);
    std::ofstream(Folder + "Al\\bum/cover.png") << "x"; // found, though it is no picture
    // A name that is not UTF-8 cannot reach the engine, which takes UTF-16 paths.
    std::ofstream(Folder + "bad\xE9.flac") << "not audio";
    const Result r = RunTool("--cover 'Al\\bum/t\t\xC3\xA9.wav' 'bad\xE9.flac'", Folder);
    EXPECT_EQ(r.Code, 0);
    const std::string folder = Folder + "Al\\\\bum/";
    const std::string title = "t\\t\xC3\xA9";
    // Half a second at 48000 Hz is 24000 frames, at 8 bytes each 192000.
    const std::string bytes = std::to_string(24000 * 8);
    // After the duration come 0 for a whole file and two dashes where a sheet's track has its
    // start and end. The total counts one entry: the refused file adds nothing and does not change
    // the exit code.
    EXPECT_EQ(r.Out, folder + title + ".wav\twav\t48000\t" + title + "\tAl\\\\bum\t" + title +
                         "\t  0:00\t0\t-\t-\t" + bytes + "\t2\t" + folder + "cover.png\n" +
                         "total\t48000\t1\t" + bytes + "\n");
    EXPECT_NE(r.Err.find("box\tError\tError of the file 'bad\\xE9.flac'\t4112\n"),
              std::string::npos)
        << r.Err;
}

TEST_F(PlaylistTool, RelativePathsAreMadeAbsoluteWithoutDotComponents) {
    std::filesystem::create_directories(Folder + "Disc");
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + Folder +
                           "Disc/t.wav' synth 0.1 sine 440 2>/dev/null")
                              .c_str()),
              0);
    // The extension as found for a file, upper-cased by the scan of a folder.
    auto lines = [&](const std::string& extension) {
        // A tenth of a second is 4410 frames, or 35280 bytes. The last field is empty because no
        // cover was asked for.
        return Folder + "Disc/t.wav\t" + extension +
               "\t44100\tt\tDisc\tt\t  0:00\t0\t-\t-\t35280\t2\t\ntotal\t44100\t1\t35280\n";
    };
    const struct {
        const char* Arguments;
        const char* From;
        const char* Extension;
    } cases[] = {{"./Disc/../Disc/t.wav", "", "wav"},
                 {"Disc//t.wav", "", "wav"},
                 {"Disc/.", "", "WAV"},
                 {".", "Disc/", "WAV"}};
    // When the tool starts in Disc, stderr.txt lies in the scanned folder too; the single expected
    // entry shows that the scan passes it over.
    for (const auto& c : cases) {
        const Result r = RunTool(c.Arguments, Folder + c.From);
        EXPECT_EQ(r.Code, 0) << c.Arguments;
        EXPECT_EQ(r.Out, lines(c.Extension)) << c.Arguments;
    }
}

TEST_F(PlaylistTool, ExitCodes) {
    // Code 2 stands for arguments the tool rejects, code 1 for libraries it cannot load.
    EXPECT_EQ(RunTool("", Folder).Code, 2);
    EXPECT_EQ(RunTool("--max-rate 50000 x.wav", Folder).Code, 2);
    EXPECT_EQ(RunTool("--frobnicate x.wav", Folder).Code, 2);
    EXPECT_EQ(RunTool("--lib /nonexistent x.wav", Folder).Code, 1);
    // Asked for, the usage goes to standard output, and nothing is probed.
    const Result help = RunTool("--help missing.wav", Folder);
    EXPECT_EQ(help.Code, 0);
    EXPECT_TRUE(help.Out.starts_with("usage: playlist [--lib DIR]")) << help.Out;
    EXPECT_EQ(help.Err, "");
    // A missing file is no failure of the tool: it ends with 0 and an empty total.
    const Result r = RunTool("--max-rate 44100 missing.wav", Folder);
    EXPECT_EQ(r.Code, 0);
    EXPECT_EQ(r.Out, "total\t0\t0\t0\n");
}

// The device's rates: --max-rate plays every rate up to it, --rates exactly those listed (a
// device with a gap below its highest rate), for files and sheets alike.
TEST_F(PlaylistTool, RatesOfTheDevice) {
    for (const int rate : {44100, 88200, 96000})
        ASSERT_EQ(std::system(("sox -n -r " + std::to_string(rate) + " -c 2 -b 16 '" + Folder +
                               std::to_string(rate) + ".wav' synth 0.1 sine 440 2>/dev/null")
                                  .c_str()),
                  0);
    std::ofstream(Folder + "88200.cue") << "FILE \"88200.wav\" WAVE\n  TRACK 01 AUDIO\n"
                                           "    INDEX 01 00:00:00\n";
    // 4160 is the decimal form of the style 0x1040 that the probe tests expect.
    const std::string refused = "box\tPCM\tSample rate too match.\t4160\n";
    const struct {
        const char* Arguments;
        int Entries;
        bool Refused;
    } cases[] = {
        {"--max-rate 96000 88200.wav", 1, false},
        {"--max-rate 48000 88200.wav", 0, true},
        {"--rates 44100,48000,96000,192000 88200.wav", 0, true},
        {"--rates 44100,48000,96000,192000 88200.cue", 0, true},
        {"--rates 44100,48000,96000,192000 96000.wav", 1, false},
        {"--rates 48000 44100.wav", 0, true},
    };
    for (const auto& c : cases) {
        const Result r = RunTool(c.Arguments, Folder);
        EXPECT_EQ(r.Code, 0) << c.Arguments;
        // One line per entry plus the total, so a refused file leaves exactly one line.
        EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), c.Entries + 1)
            << c.Arguments << "\n"
            << r.Out;
        EXPECT_EQ(r.Err.find(refused) != std::string::npos, c.Refused) << c.Arguments << r.Err;
    }
    // An unsupported rate, a trailing comma and an empty list are argument errors.
    for (const char* bad : {"--rates 50000 x.wav", "--rates 44100, x.wav", "--rates '' x.wav"})
        EXPECT_EQ(RunTool(bad, Folder).Code, 2) << bad;
}

TEST_F(PlaylistTool, ASheetGivesItsTracksWithTheirRanges) {
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + Folder +
                           "disc.flac' synth 2 sine 440 2>/dev/null")
                              .c_str()),
              0);
    // A sheet's times are minutes, seconds and frames, so 00:01:00 is one second. The second track
    // has no performer of its own, and the sheet's "P" does not fill in: its title keeps the gap,
    // "02  - two".
    std::ofstream(Folder + "disc.cue") << "PERFORMER \"P\"\nTITLE \"T\"\nFILE \"disc.flac\" WAVE\n"
                                          "  TRACK 01 AUDIO\n    PERFORMER \"A\"\n"
                                          "    TITLE \"one\"\n    INDEX 01 00:00:00\n"
                                          "  TRACK 02 AUDIO\n    TITLE \"two\"\n"
                                          "    INDEX 01 00:01:00\n";
    const Result r = RunTool("disc.cue", Folder);
    EXPECT_EQ(r.Code, 0);
    const std::string file = Folder + "disc.flac\tFLAC\t44100\t";
    // One second is 352800 bytes. The first track ends where the second begins, and the last runs
    // to the file's end at 705600, so the two lengths add up to the total.
    const std::string half = std::to_string(44100 * 8), end = std::to_string(2 * 44100 * 8);
    EXPECT_EQ(r.Out, file + "01 A - one\tP - T\t01 A - one\t  0:01\t1\t0\t" + half + "\t" + half +
                         "\t2\t\n" + file + "02  - two\tP - T\t02  - two\t  0:01\t1\t" + half +
                         "\t" + end + "\t" + half + "\t4\t\n" + "total\t44100\t2\t" + end + "\n");
}

} // namespace
