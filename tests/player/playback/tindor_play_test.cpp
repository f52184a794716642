// tools/tindor-play run as a listener runs it: the offsets it prints against the capture, and
// its exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "player/playback/playback_state.h"
#include "tests/player/flow/session/fade.h"
#include "tests/player/flow/session/wav_file.h"
#include "tests/player/playback/session.h"

using namespace session;

namespace {

const std::string Tool = std::string(TINDOR_BIN_DIR) + "tindor-play";

struct Result {
    int Exit;
    std::string Out;
    std::string Err;
};

// Runs the tool with the device configuration in folder; once the first line of output is
// there, does what during asks with the tool's process.
Result RunTool(const Folder& folder, const std::string& config, std::vector<std::string> args,
               const std::function<void(pid_t)>& during = nullptr) {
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
    if (during) {
        for (int i = 0; i < 10000 && ReadFile(out).empty(); ++i)
            usleep(1000);
        during(pid);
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
    // The device starts with 10 s loaded and the rest is decoded while it plays: paced much
    // faster than this, it outruns a sanitizer build's decoding.
    const Result r = RunTool(folder, Device("pacing speed 10\ncapture float cap.raw"), args);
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

// A rate the device does not play is said, never a silent exit: at intake for a device with
// a gap below its highest rate, at play when the device refuses the rate it is set to (it
// passed no rate when checked, which stands for 44.1 kHz).
TEST(TindorPlay, RatesTheDeviceDoesNotPlayAreSaid) {
    Folder folder;
    WriteCounterWav(folder.File("a.wav"), 44100, 0);
    WriteCounterWav(folder.File("gap.wav"), 88200, 0, 16, 88200);
    const struct {
        const char* Lines;
        const char* File;
        const char* Box;
    } cases[] = {
        {"rates 44100 48000 96000 192000", "gap.wav", "box\tPCM\tSample rate too match.\t4160\n"},
        {"fault rate 44100", "a.wav", "box\tASIO\t'Tool device' cannot play 44100 Hz.\t16\n"},
    };
    for (const auto& c : cases) {
        const Result r = RunTool(folder, Device(std::string("pacing speed 50\n") + c.Lines),
                                 {"--device", "Tool device", c.File});
        EXPECT_EQ(r.Exit, 1) << c.Lines;
        EXPECT_NE(r.Err.find(c.Box), std::string::npos) << c.Lines << "\n" << r.Err;
    }
}

TEST(TindorPlay, HelpGoesToStandardOutput) {
    Folder folder;
    const Result r = RunTool(folder, Device("pacing speed 50"), {"--help", "missing.wav"});
    EXPECT_EQ(r.Exit, 0);
    EXPECT_TRUE(r.Out.starts_with("usage: tindor-play [--lib DIR]")) << r.Out;
    EXPECT_NE(r.Out.find("--volume 4..190"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Err, "");
}

// Ctrl-C, a kill and a closed terminal each stop as the stop command does: the sound fades
// out, the capture holds the whole fade, and the exit code is 128 + the signal's number.
TEST(TindorPlay, SignalsStopWithTheFadeAndACompleteCapture) {
    Folder folder;
    const int16_t level = 20000;
    WriteWav(folder.File("square.wav"), 44100, SquareWave(44100 * 30, level));
    for (const std::pair<int, int>& c : {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
        const int signal = c.first, exit = c.second;
        SCOPED_TRACE(strsignal(signal));
        std::filesystem::remove(folder.File("cap.raw"));
        const Result r = RunTool(folder, Device("pacing realtime\ncapture int 16 cap.raw"),
                                 {"--device", "Tool device", "square.wav"}, [signal](pid_t pid) {
                                     usleep(1500000);
                                     kill(pid, signal);
                                 });
        EXPECT_EQ(r.Exit, exit) << r.Err;
        const std::vector<uint8_t> bytes = ReadFile(folder.File("cap.raw"));
        std::vector<int16_t> capture(bytes.size() / 2);
        std::memcpy(capture.data(), bytes.data(), capture.size() * 2);
        ExpectFadedEnd(capture, 2, level);
    }
}

// A later entry deleted before its turn: what was loaded plays, the engine's reason is told,
// and the sequence ends early.
TEST(TindorPlay, AVanishedEntryGivesTheEnginesReasonAndExits5) {
    Folder folder;
    // Two whole chunks: the loader opens the next entry only once the first has been heard.
    WriteCounterWav(folder.File("long.wav"), 2 * ChunkLimit / 8, 0);
    WriteCounterWav(folder.File("doomed.wav"), 4410, 0);
    const std::string doomed = folder.File("doomed.wav");
    const Result r = RunTool(folder, Device("pacing speed 200"),
                             {"--device", "Tool device", "long.wav", "doomed.wav"},
                             [&](pid_t) { std::filesystem::remove(doomed); });
    EXPECT_EQ(r.Exit, 5) << r.Err;
    EXPECT_NE(r.Err.find("box\tError\tCan't open the file\t16\n"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "0\t2\tlong\n");
}

// The device ran dry while the tool was held (as a loaded machine holds it): it plays on, and
// says so at its end.
TEST(TindorPlay, SaysHowOftenTheDeviceRanDry) {
    Folder folder;
    WriteCounterWav(folder.File("a.wav"), 44100, 0);
    const Result held = RunTool(folder, Device("pacing realtime"),
                                {"--device", "Tool device", "a.wav"}, [](pid_t pid) {
                                    kill(pid, SIGSTOP);
                                    usleep(200000);
                                    kill(pid, SIGCONT);
                                });
    EXPECT_EQ(held.Exit, 0) << held.Err;
    const size_t at = held.Err.find("underruns ");
    ASSERT_NE(at, std::string::npos) << held.Err;
    EXPECT_GE(std::atoi(held.Err.c_str() + at + 10), 1) << held.Err; // more on a loaded machine
}

} // namespace
