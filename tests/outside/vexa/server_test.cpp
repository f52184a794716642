// The shared row through a real sound server: listed first, played, and what the library does
// when the server holds its sink or ends under it.
#include "tests/outside/vexa/sound_server.h"
#include "tests/outside/vexa/vexa_support.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vexatest;
using soundserver::SoundServer;

namespace {

constexpr const char* kShared = "System default (shared)";

// A server in use, and the listing made again with no configured device; the shared row's
// index (0), or -1 when it is not listed first.
int32_t ListWith(const SoundServer& server, const TempFolder& tmp) {
    if (!server.Ready()) return -1;
    server.Use();
    UseConfig(tmp, "");
    VexaDeviceInfo info{};
    if (!Lib().GetDeviceInfo(0, &info) ||
        std::string(static_cast<const char*>(info.name)) != kShared)
        return -1;
    return 0;
}

// Frames whose every sample differs from its neighbours', well inside [-1, 1).
void Fill(Feed& feed, size_t frames) {
    feed.data.resize(frames * 8);
    auto* samples = reinterpret_cast<float*>(feed.data.data());
    for (size_t i = 0; i < frames * 2; ++i)
        samples[i] = static_cast<float>(static_cast<int>(i % 2000) - 1000) / 4096.0f;
}

double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The callbacks go on: more calls than now within ms.
bool Moving(const Feed& feed, int ms) {
    const uint64_t before = feed.calls.load();
    return WaitFor([&] { return feed.calls.load() > before + 2; }, ms);
}

} // namespace

TEST(VexaServer, TheSharedRowIsFirstAndPlaysWhatItIsFed) {
    SoundServer server;
    TempFolder tmp;
    ASSERT_EQ(0, ListWith(server, tmp));
    const Vexa& v = Lib();
    Feed feed;
    Fill(feed, 44100 / 2);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartPlaying(0, 0, feed, 1.0f, 44100)) << v.ErrorGetCode();
    EXPECT_TRUE(WaitFor([&] { return feed.zeroCalls.load() >= 2; }, 10000));
    // Taken at the server's pace, not in one gulp.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(350));
    EXPECT_EQ(feed.data.size(), feed.position.load());
    EXPECT_EQ(1, v.IsStarted());
    EXPECT_TRUE(feed.lengthsOk.load());
    EXPECT_LE(feed.maxLength.load(), 441u * 8); // blocks of at most 10 ms
    StopPlaying();
}

// The server ends while the device thread waits for room, and while it is in the callback (it
// then meets the end in its next write); or the server closes the stream.
TEST(VexaServer, AServerThatEndsStopsTheDeviceAndItsThread) {
    enum class End { Killed, KilledInCallback, StreamClosed };
    for (const End end : {End::Killed, End::KilledInCallback, End::StreamClosed}) {
        const bool inCallback = end == End::KilledInCallback;
        SCOPED_TRACE(end == End::Killed ? "waiting" : inCallback ? "in the callback" : "closed");
        SoundServer server;
        TempFolder tmp;
        ASSERT_EQ(0, ListWith(server, tmp));
        const Vexa& v = Lib();
        Feed feed;
        Fill(feed, 44100 * 30);
        ASSERT_TRUE(StartPlaying(0, 0, feed, 1.0f, 44100)) << v.ErrorGetCode();
        ASSERT_TRUE(Moving(feed, 5000));
        feed.hold = inCallback;
        ASSERT_TRUE(WaitFor([&] { return feed.entered.load() == inCallback; }, 2000));
        const auto ended = std::chrono::steady_clock::now();
        if (end == End::StreamClosed)
            ASSERT_TRUE(server.CloseAlsaStreams());
        else
            server.Kill();
        SleepMs(100);
        feed.hold = false;
        ASSERT_TRUE(WaitFor([&] { return v.IsStarted() == 0; }, 3000));
        EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::milliseconds(1000));
        const uint64_t calls = feed.calls.load();
        const double cpu = ProcessSeconds();
        SleepMs(300);
        EXPECT_EQ(calls, feed.calls.load());     // the device thread has ended
        EXPECT_LT(ProcessSeconds() - cpu, 0.05); // and nothing spins
        EXPECT_EQ(0, v.Stop());
        EXPECT_EQ(3, v.ErrorGetCode());
        EXPECT_EQ(1, v.Free());
        // The next open fails cleanly while no server runs, and works while one does.
        EXPECT_EQ(end == End::StreamClosed ? 1 : 0, v.Init(0, 1));
        v.Free();
    }
}

// The sink's node paused (the server takes nothing, as while a machine suspends) and resumed:
// playback goes on; held longer than 2 s, the device counts as gone.
TEST(VexaServer, AHeldSinkIsWaitedForThenGivenUp) {
    SoundServer server;
    TempFolder tmp;
    ASSERT_EQ(0, ListWith(server, tmp));
    const Vexa& v = Lib();
    Feed feed;
    Fill(feed, 44100 * 30);
    ASSERT_TRUE(StartPlaying(0, 0, feed, 1.0f, 44100)) << v.ErrorGetCode();
    ASSERT_TRUE(Moving(feed, 5000));
    ASSERT_TRUE(server.SinkCommand("Pause"));
    SleepMs(200); // what the buffer held is taken
    const uint64_t held = feed.calls.load();
    SleepMs(800);
    EXPECT_LE(feed.calls.load(), held + 2);
    EXPECT_EQ(1, v.IsStarted());
    ASSERT_TRUE(server.SinkCommand("Start"));
    EXPECT_TRUE(Moving(feed, 2000));
    EXPECT_EQ(1, v.IsStarted());

    ASSERT_TRUE(server.SinkCommand("Pause"));
    EXPECT_TRUE(WaitFor([&] { return v.IsStarted() == 0; }, 4000));
    EXPECT_EQ(0, v.Stop());
    EXPECT_EQ(3, v.ErrorGetCode());
    StopPlaying();
}

// A server that accepts its clients and never says a word: the listing and the open give up
// within 2 s, and the open fails (the device window shows the row grey).
TEST(VexaServer, AServerThatNeverAnswersIsGivenUp) {
    TempFolder tmp;
    const std::string socketPath = tmp.File("pipewire-0");
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(listener, 16));
    std::vector<int> clients;
    std::atomic<bool> done{false};
    std::thread mute([&] {
        while (!done.load()) {
            pollfd fd{listener, POLLIN, 0};
            if (poll(&fd, 1, 20) == 1) clients.push_back(accept(listener, nullptr, nullptr));
        }
    });
    setenv("XDG_RUNTIME_DIR", tmp.Path().c_str(), 1);
    const Vexa& v = Lib();
    const auto begin = std::chrono::steady_clock::now();
    UseConfig(tmp, "");
    VexaDeviceInfo info{};
    const bool listed = v.GetDeviceInfo(0, &info) != 0;
    const auto listing = std::chrono::steady_clock::now() - begin;
    const int32_t opened = listed ? v.Init(0, 0) : 1;
    const int32_t code = v.ErrorGetCode();
    const auto opening = std::chrono::steady_clock::now() - begin - listing;
    v.Free();
    done = true;
    mute.join();
    EXPECT_LT(listing, std::chrono::seconds(2));
    EXPECT_LT(opening, std::chrono::seconds(2));
    ASSERT_TRUE(listed);
    EXPECT_EQ(kShared, std::string(static_cast<const char*>(info.name)));
    EXPECT_EQ(0, opened);
    EXPECT_EQ(3, code);
    EXPECT_FALSE(clients.empty()); // the plug-in did call
    for (int c : clients)
        close(c);
    close(listener);
}
