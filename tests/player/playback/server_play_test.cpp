// tools/tindor-play through the shared row of a real sound server: a whole file played, the
// server killed under it, and what the server's sink plays compared with the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/outside/vexa/sound_server.h"
#include "tests/player/playback/session.h"

using namespace session;
using soundserver::SoundServer;

namespace {

const std::string Tool = std::string(TINDOR_BIN_DIR) + "tindor-play";

std::string Text(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// tindor-play playing the file path of folder on device 0 with no configured device, in the
// server's environment; its output beside the file.
struct ToolRun {
    pid_t Pid = -1;
    std::string Out, Err;

    ToolRun(const Folder& folder, const SoundServer& server, const std::string& path)
        : Out(folder.File(path + ".out")), Err(folder.File(path + ".err")) {
        const std::string conf = folder.File("drivers.conf");
        std::ofstream(conf) << "";
        Pid = fork();
        if (Pid == 0) {
            server.Use();
            setenv("VEXA_DRIVERS", conf.c_str(), 1);
            if (!freopen(Out.c_str(), "w", stdout) || !freopen(Err.c_str(), "w", stderr)) _exit(99);
            std::vector<std::string> args{Tool, "--device", "0", folder.File(path)};
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(Tool.c_str(), argv.data());
            _exit(98);
        }
    }

    // The exit code once it ends within ms (-1 when it did not, and it is then killed).
    int Wait(int ms, rusage* usage = nullptr) {
        int status = 0;
        rusage own{};
        for (int i = 0; i < ms; ++i) {
            if (wait4(Pid, &status, WNOHANG, usage ? usage : &own) == Pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            usleep(1000);
        }
        kill(Pid, SIGKILL);
        wait4(Pid, &status, 0, usage ? usage : &own);
        return -1;
    }

    // Once the first track is heard (its line is printed).
    bool Playing(int ms) const {
        for (int i = 0; i < ms && Text(Out).empty(); ++i)
            usleep(1000);
        return !Text(Out).empty();
    }
};

double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

// Processor time so far of a running process.
double ProcessorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The samples of a WAV file's data chunk, each moved to the top of 32 bits.
std::vector<int32_t> WavSamples(const std::string& path) {
    const std::vector<uint8_t> b = ReadFile(path);
    std::vector<int32_t> samples;
    int bytes = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &b[at + 4], 4);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 24 <= b.size())
            bytes = (b[at + 22] | b[at + 23] << 8) / 8;
        if (std::memcmp(&b[at], "data", 4) == 0 && bytes > 0) {
            const size_t end = std::min(b.size(), at + 8 + size);
            for (size_t i = at + 8; i + bytes <= end; i += bytes) {
                uint32_t v = 0;
                for (int k = 0; k < bytes; ++k)
                    v |= uint32_t(b[i + k]) << (8 * (4 - bytes + k));
                samples.push_back(int32_t(v));
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

} // namespace

TEST(ServerPlay, AWholeFileThroughTheSharedRowThenTheServerKilledUnderTheNext) {
    SoundServer server;
    ASSERT_TRUE(server.Ready());
    Folder folder;
    WriteCounterWav(folder.File("a.wav"), 44100 / 2, 0);
    WriteCounterWav(folder.File("b.wav"), 44100 * 20, 0);

    ToolRun whole(folder, server, "a.wav");
    EXPECT_EQ(whole.Wait(20000), 0) << Text(whole.Err);
    EXPECT_EQ(Text(whole.Out).substr(0, 2), "0\t") << Text(whole.Out);

    ToolRun killed(folder, server, "b.wav");
    ASSERT_TRUE(killed.Playing(20000)) << Text(killed.Err);
    usleep(300000);
    const double before = ProcessorSeconds(killed.Pid);
    const auto end = std::chrono::steady_clock::now();
    server.Kill();
    rusage usage{};
    const int exit = killed.Wait(3000, &usage);
    const auto took = std::chrono::steady_clock::now() - end;
    EXPECT_EQ(exit, 4) << Text(killed.Err);
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_LT(Seconds(usage.ru_utime) + Seconds(usage.ru_stime) - before, 0.3);
    EXPECT_NE(Text(killed.Err)
                  .find("box\tASIO\t'System default (shared)' stopped: the sound "
                        "server or the sound card went away.\t16\n"),
              std::string::npos)
        << Text(killed.Err);
}

// A server that may run at the file's rate follows the stream, and then its sink plays the
// file's integers unchanged (16 and 24 bits, 44.1 and 96 kHz). The recorder joins once the
// player has set the rate, so that the rate is the player's doing.
TEST(ServerPlay, TheSinkPlaysTheFileExactlyWhenTheServerFollowsItsRate) {
    const struct { int Bits, Rate; } cases[] = {{16, 44100}, {24, 96000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Named("bits ", c.Bits) + Named(" rate ", c.Rate));
        SoundServer server({48000, 44100, 96000});
        ASSERT_TRUE(server.Ready());
        Folder folder;
        const std::string file = folder.File("c.wav");
        WriteCounterWav(file, c.Rate * 2, 1, c.Bits, c.Rate);
        ToolRun play(folder, server, "c.wav");
        ASSERT_TRUE(play.Playing(20000)) << Text(play.Err);
        usleep(200000);
        const std::string recording = folder.File("rec.wav");
        const pid_t recorder = server.StartRecording(recording, c.Rate);
        EXPECT_EQ(play.Wait(20000), 0) << Text(play.Err);
        usleep(200000);
        SoundServer::StopRecording(recorder);

        // Each frame of a counter file says which frame it is; a recorder on a loaded machine
        // drops whole buffers now and then, so every frame heard must be the file's frame of its
        // counter, unchanged, and come after the one before it.
        const std::vector<int32_t> want = WavSamples(file), got = WavSamples(recording);
        const int low = c.Bits == 16 ? 16 : 24;
        size_t first = 0; // the recording's first sound
        while (first + 1 < got.size() && got[first] == 0 && got[first + 1] == 0)
            first += 2;
        size_t last = got.size(); // and its last
        while (last >= first + 2 && got[last - 2] == 0 && got[last - 1] == 0)
            last -= 2;
        ASSERT_GT(last, first + size_t(c.Rate)) << "less than half a second heard";
        int64_t previous = -1;
        for (size_t i = first; i < last; i += 2) {
            const int64_t left = uint32_t(got[i]) >> (32 - c.Bits);
            const int64_t right = got[i + 1] >> (32 - c.Bits);
            const int64_t frame = (((right - 1) << low) | left) - 1; // the file counts from 1
            ASSERT_GT(frame, previous) << "recorded frame " << (i - first) / 2;
            ASSERT_LT(size_t(2 * frame + 1), want.size()) << "recorded frame " << (i - first) / 2;
            ASSERT_EQ(want[2 * frame], got[i]) << "file frame " << frame;
            ASSERT_EQ(want[2 * frame + 1], got[i + 1]) << "file frame " << frame;
            previous = frame;
        }
    }
}
