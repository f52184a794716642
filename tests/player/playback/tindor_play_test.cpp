// tools/tindor-play run as a listener runs it: the offsets it prints against the capture, and
// its exit codes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/player/playback/session.h"

using namespace session;

namespace {

const std::string Tool = std::string(TINDOR_BIN_DIR) + "tindor-play";

struct Result {
    int Exit;
    std::string Out;
    std::string Err;
};

// Runs the tool with the device configuration in folder; interrupt after the first line of
// output when asked.
Result RunTool(const Folder& folder, const std::string& config, std::vector<std::string> args,
               bool interrupt = false) {
    const std::string conf = folder.File("drivers.conf");
    std::ofstream(conf) << config;
    const std::string out = folder.File("out.txt"), err = folder.File("err.txt");
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("VEXA_DRIVERS", conf.c_str(), 1);
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(99);
        if (chdir(folder.Path().c_str()) != 0) _exit(99);
        std::vector<char*> argv{const_cast<char*>(Tool.c_str())};
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(Tool.c_str(), argv.data());
        _exit(98);
    }
    if (interrupt) {
        for (int i = 0; i < 10000 && ReadFile(out).empty(); ++i)
            usleep(1000);
        kill(pid, SIGINT);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto text = [](const std::string& path) {
        const std::vector<uint8_t> bytes = ReadFile(path);
        return std::string(bytes.begin(), bytes.end());
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(out), text(err)};
}

std::string Device(const std::string& lines) {
    return "virtual Tool device\nblock 440\n" + lines + "\n";
}

// The counter value that starts each track is found in the capture where the tool says.
TEST(TindorPlay, PrintsEachTrackAtItsFirstByte) {
    Folder folder;
    const int64_t frames[] = {30000, 100, 7000};
    int64_t counter = 0;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        names.push_back(Named("t", i, ".wav"));
        WriteCounterWav(folder.File(names.back()), frames[i], counter);
        counter += frames[i];
    }
    const Result r =
        RunTool(folder, Device("pacing speed 20\ncapture float cap.raw"),
                {"--device", "Tool device", "--volume", "190", names[0], names[1], names[2]});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const std::vector<uint8_t> capture = ReadFile(folder.File("cap.raw"));
    std::istringstream lines(r.Out);
    std::string line;
    int64_t start = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << r.Out;
        long long offset = -1, id = -1;
        char title[64] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "%lld\t%lld\t%63[^\n]", &offset, &id, title), 3)
            << line;
        EXPECT_EQ(offset, start * 8);
        EXPECT_EQ(id, 2 * (i + 1));
        EXPECT_STREQ(title, (Named("t", i)).c_str());
        float want[2] = {float(int16_t(start & 0xFFFF)) / 32768.0f,
                         float(int16_t((start >> 16) + 1)) / 32768.0f};
        ASSERT_GE(capture.size(), size_t(offset + 8));
        EXPECT_EQ(std::memcmp(capture.data() + offset, want, 8), 0) << "track " << i;
        start += frames[i];
    }
    EXPECT_FALSE(std::getline(lines, line));
}

std::vector<uint8_t> EngineFixture(const std::string& name) {
    return ReadFile(std::string(TINDOR_FIXTURE_DIR) + "engine/" + name);
}

// Files whose data ends before their headers say, or holds frames that do not decode: each
// track ends where its data ends and the next follows at once, the display switches there, and
// what does not decode plays as silence of its length and is reported.
TEST(TindorPlay, DamagedFilesPlayTheirDataAndSayWhatWasLost) {
    Folder folder;
    const char* files[] = {"ten_claims40.flac", "ten_corrupt.flac", "ten_m4a_cut.m4a"};
    // Each as ffmpeg decodes it, but for the frames that do not decode, which libFLAC gives as
    // silence (16-bit, in float form).
    std::vector<std::vector<uint8_t>> expected = {
        EngineFixture("ten_claims40.ref"), {}, EngineFixture("ten_m4a_cut.ref")};
    const std::vector<uint8_t> pcm = EngineFixture("ten_corrupt.flacref");
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const float v = float(int16_t(pcm[i] | pcm[i + 1] << 8)) / 32768.0f;
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
        expected[1].insert(expected[1].end(), b, b + 4);
    }
    std::vector<std::string> args = {"--device", "Tool device"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(expected[i].empty()) << files[i];
        const std::vector<uint8_t> bytes = EngineFixture(files[i]);
        std::ofstream(folder.File(files[i]), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        args.push_back(files[i]);
    }
    const Result r = RunTool(folder, Device("pacing speed 50\ncapture float cap.raw"), args);
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const std::vector<uint8_t> capture = ReadFile(folder.File("cap.raw"));
    std::istringstream lines(r.Out);
    std::string line;
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << r.Out;
        long long offset = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lld", &offset), 1) << line;
        EXPECT_EQ(offset, static_cast<long long>(start)) << files[i];
        ASSERT_GE(capture.size(), start + expected[i].size());
        EXPECT_TRUE(
            std::equal(expected[i].begin(), expected[i].end(), capture.begin() + long(start)))
            << files[i];
        start += expected[i].size();
    }
    long frames = 0;
    const size_t at = r.Err.find("damaged ");
    ASSERT_NE(at, std::string::npos) << r.Err;
    EXPECT_EQ(std::sscanf(r.Err.c_str() + at, "damaged %ld frames\n", &frames), 1);
    EXPECT_GT(frames, 0);
}

TEST(TindorPlay, ExitCodes) {
    Folder folder;
    WriteCounterWav(folder.File("a.wav"), 44100 * 4, 0);
    WriteCounterWav(folder.File("empty.wav"), 0, 0);
    const struct {
        const char* Lines;
        std::vector<std::string> Args;
        int Exit;
    } cases[] = {
        {"pacing speed 50", {"--device", "Tool device", "a.wav"}, 0},
        {"pacing speed 50", {"--device", "0", "--volume", "3", "a.wav"}, 2},
        {"pacing speed 50", {"--device", "Tool device", "--pair", "2", "a.wav"}, 2},
        {"pacing speed 50", {"--device", "Tool device"}, 2},
        {"pacing speed 50", {"--device", "Tool device", "--loud", "a.wav"}, 2},
        {"pacing speed 50", {"--device", "No such device", "a.wav"}, 1},
        {"pacing speed 50", {"--device", "Tool device", "missing.wav"}, 1},
        {"pacing speed 50", {"--device", "Tool device", "empty.wav"}, 1},
        {"fault init", {"--device", "Tool device", "a.wav"}, 1},
        {"pacing speed 2\nfault stop 50", {"--device", "Tool device", "a.wav"}, 4},
    };
    for (const auto& c : cases) {
        const Result r = RunTool(folder, Device(c.Lines), c.Args);
        std::string args;
        for (const std::string& a : c.Args)
            args += a + " ";
        EXPECT_EQ(r.Exit, c.Exit) << c.Lines << " / " << args << "\n" << r.Err;
    }
}

TEST(TindorPlay, CtrlCStopsAndExits130) {
    Folder folder;
    WriteCounterWav(folder.File("long.wav"), 44100 * 60, 0);
    const Result r =
        RunTool(folder, Device("pacing realtime"), {"--device", "Tool device", "long.wav"}, true);
    EXPECT_EQ(r.Exit, 130) << r.Err;
}

} // namespace
