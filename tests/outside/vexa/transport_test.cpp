// The transport contract the player's end-of-playlist, pause and stop logic depend on.
#include "tests/outside/vexa/vexa_support.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace vexatest;

namespace {

const char* kSpeedy = "virtual Speedy\nblock 256\npacing speed 40\n";

uint32_t StopFromCallback(int32_t input, int32_t channel, void* block, uint32_t length,
                          void* user) {
    Feed& f = *static_cast<Feed*>(user);
    if (f.calls.load() == 3) Lib().Stop();
    return FeedProc(input, channel, block, length, user);
}

} // namespace

TEST(VexaTransport, CallbacksGoOnAfterShortAndZeroReturnsUntilStop) {
    TempFolder tmp;
    ASSERT_EQ(1u, UseConfig(tmp, kSpeedy));
    const int32_t device = FindDevice("Speedy");
    const Vexa& v = Lib();
    Feed feed;
    feed.data.assign(256 * 8 * 2 + 1000, 1); // two full blocks, one short one, then nothing
    ASSERT_TRUE(StartPlaying(device, 0, feed, 1.0f, 48000));
    for (int i = 0; i < 4; ++i) {
        SleepMs(10);
        EXPECT_EQ(1, v.IsStarted()); // the player waits for this at the end of the data
    }
    EXPECT_TRUE(WaitFor([&] { return feed.zeroCalls.load() >= 20; }, 5000));
    EXPECT_EQ(1, v.IsStarted());
    EXPECT_EQ(1, v.Stop());
    EXPECT_EQ(0, v.IsStarted());
    const uint64_t calls = feed.calls.load();
    SleepMs(20);
    EXPECT_EQ(calls, feed.calls.load());
    StopPlaying();
}

TEST(VexaTransport, PauseResumeAndResetOfThePair) {
    TempFolder tmp;
    ASSERT_EQ(1u, UseConfig(tmp, kSpeedy));
    const int32_t device = FindDevice("Speedy");
    const Vexa& v = Lib();
    for (int32_t pausedChannel : {0, 1}) { // the pair pauses from either of its channels
        SCOPED_TRACE(pausedChannel);
        Feed feed;
        ASSERT_TRUE(StartPlaying(device, 0, feed, 1.0f, 48000));
        ASSERT_TRUE(WaitFor([&] { return feed.calls.load() > 5; }, 5000));

        ASSERT_EQ(1, v.ChannelPause(0, pausedChannel));
        uint64_t calls = feed.calls.load();
        SleepMs(30);
        EXPECT_EQ(calls, feed.calls.load());
        EXPECT_EQ(1, v.IsStarted());

        ASSERT_EQ(1, v.ChannelReset(0, -1, VEXA_RESET_RESUME));
        EXPECT_TRUE(WaitFor([&] { return feed.calls.load() > calls + 5; }, 5000));

        // Slow callbacks, so that the reset is likely to come while one runs.
        feed.sleepMicros.store(2000);
        SleepMs(5);
        ASSERT_EQ(1, v.ChannelReset(0, -1, VEXA_RESET_STOP));
        EXPECT_FALSE(feed.inside.load());
        calls = feed.calls.load();
        SleepMs(30);
        EXPECT_EQ(calls, feed.calls.load());
        EXPECT_EQ(1, v.IsStarted());
        // Reset 3 unjoined channel 1 too: it cannot be paused into the old pair's head.
        EXPECT_EQ(1, v.ChannelEnable(0, 0, FeedProc, &feed));
        EXPECT_EQ(1, v.ChannelReset(0, -1, VEXA_RESET_STOP));
        StopPlaying();
    }
}

TEST(VexaTransport, StopWhileACallbackRunsReturns) {
    TempFolder tmp;
    ASSERT_EQ(1u, UseConfig(tmp, kSpeedy));
    const int32_t device = FindDevice("Speedy");
    const Vexa& v = Lib();
    struct Case {
        const char* who;
        std::function<void()> stop;
    };
    const Case cases[] = {
        {"the main thread", [&] { EXPECT_EQ(1, v.Stop()); }},
        {"another thread",
         [&] {
             std::thread other([&] { EXPECT_EQ(1, v.Stop()); });
             other.join();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        Feed feed;
        feed.hold.store(true);
        ASSERT_TRUE(StartPlaying(device, 0, feed, 1.0f, 48000));
        ASSERT_TRUE(WaitFor([&] { return feed.entered.load(); }, 5000));
        // The callback is blocked briefly, as by a page fault or a slow copy.
        std::thread release([&] {
            SleepMs(30);
            feed.hold.store(false);
        });
        c.stop();
        EXPECT_FALSE(feed.inside.load());
        EXPECT_EQ(0, v.IsStarted());
        const uint64_t calls = feed.calls.load();
        release.join();
        SleepMs(10);
        EXPECT_EQ(calls, feed.calls.load());
        StopPlaying();
    }

    // From the callback itself: the device stops once the callback has returned.
    Feed feed;
    v.Free();
    ASSERT_TRUE(v.Init(device, 1));
    ASSERT_TRUE(v.ChannelEnable(0, 0, StopFromCallback, &feed));
    ASSERT_TRUE(v.ChannelJoin(0, 1, 0));
    ASSERT_TRUE(v.Start(0, 0));
    EXPECT_TRUE(WaitFor([&] { return v.IsStarted() == 0; }, 5000));
    SleepMs(20);
    EXPECT_EQ(4u, feed.calls.load());
    EXPECT_EQ(1, v.Free());
}

TEST(VexaTransport, IsStartedAndVolumeFromAnotherThreadWhileTheMainThreadStartsAndStops) {
    TempFolder tmp;
    ASSERT_EQ(1u, UseConfig(tmp, kSpeedy));
    const int32_t device = FindDevice("Speedy");
    const Vexa& v = Lib();
    std::atomic<bool> done{false};
    std::atomic<int> seenStarted{0}, seenStopped{0};
    // The loading thread's fades and the player's end check, every millisecond.
    std::thread poller([&] {
        for (int i = 0; !done.load(); ++i) {
            (v.IsStarted() ? seenStarted : seenStopped).fetch_add(1);
            v.ChannelSetVolume(0, -1, static_cast<float>(i % 21) / 20.0f);
            SleepMs(1);
        }
    });
    for (int round = 0; round < 8; ++round) {
        Feed feed;
        feed.data.assign(8 * 4096, 0);
        const int started = seenStarted.load();
        ASSERT_TRUE(StartPlaying(device, 0, feed, 1.0f, 48000));
        WaitFor([&] { return feed.calls.load() > 3; }, 2000);
        // Until the poller has seen each state: a busy machine may keep it from running.
        WaitFor([&] { return seenStarted.load() > started; }, 2000);
        const int stopped = seenStopped.load();
        StopPlaying();
        WaitFor([&] { return seenStopped.load() > stopped; }, 2000);
    }
    done.store(true);
    poller.join();
    EXPECT_GT(seenStarted.load(), 0);
    EXPECT_GT(seenStopped.load(), 0);
}

// When each callback came, taken on the device thread, so that a test thread held up by a
// busy machine does not spoil the figure.
struct Stamps {
    Feed feed;
    std::vector<int64_t> at = std::vector<int64_t>(1000, 0);
    std::atomic<size_t> count{0};
};

uint32_t StampProc(int32_t input, int32_t channel, void* block, uint32_t length, void* user) {
    Stamps& s = *static_cast<Stamps*>(user);
    const size_t i = s.count.load();
    if (i < s.at.size()) {
        s.at[i] = std::chrono::steady_clock::now().time_since_epoch().count();
        s.count.store(i + 1);
    }
    return FeedProc(input, channel, block, length, &s.feed);
}

// The rate over the windows of one second between the stamps (after the first few) that
// comes nearest to 48 kHz at 480 frames a call; 0 when no window is complete.
double BestRate(const std::vector<int64_t>& at, size_t n) {
    double best = 0;
    for (size_t first = 5; first < n;) {
        size_t last = first;
        while (last + 1 < n && at[last] - at[first] < 1000000000)
            ++last;
        if (at[last] - at[first] < 1000000000) break;
        const double rate = static_cast<double>(last - first) * 480 /
                            (static_cast<double>(at[last] - at[first]) / 1e9);
        if (std::abs(rate - 48000) < std::abs(best - 48000)) best = rate;
        first = last;
    }
    return best;
}

TEST(VexaTransport, RealTimePacingKeepsTheRate) {
    TempFolder tmp;
    ASSERT_EQ(1u, UseConfig(tmp, "virtual Clock\nrates 48000\nblock 480\npacing realtime\n"));
    const Vexa& v = Lib();
    Stamps stamps;
    Feed& feed = stamps.feed;
    v.Free();
    ASSERT_TRUE(v.Init(FindDevice("Clock"), 1) && v.ChannelSetVolume(0, -1, 1.0f) &&
                v.SetRate(48000) && v.ChannelEnable(0, 0, StampProc, &stamps) &&
                v.ChannelJoin(0, 1, 0) && v.ChannelSetFormat(0, 0, VEXA_FORMAT_FLOAT) &&
                v.Start(0, 0));
    // Windows of one second, up to three: a busy machine may hold the device thread up in
    // one of them, but pacing at a wrong rate misses in all of them.
    double best = 0;
    for (int window = 1; window <= 3 && std::abs(best - 48000) >= 4800; ++window) {
        // The device must be stopped before stamps goes: no ASSERT until then.
        if (!WaitFor([&] { return stamps.count.load() >= 5 + 102 * static_cast<size_t>(window); },
                     10000))
            break;
        best = BestRate(stamps.at, stamps.count.load());
    }
    StopPlaying();
    EXPECT_NEAR(48000, best, 4800);
    EXPECT_TRUE(feed.lengthsOk.load());

    EXPECT_EQ(RaisedScheduling(), feed.policy.load());
}

TEST(VexaTransport, DevicePacedAsFastAsPossibleStaysAtNormalPriority) {
    TempFolder tmp;
    ASSERT_EQ(1u, UseConfig(tmp, "virtual Fast\npacing fast\n"));
    Feed feed;
    ASSERT_TRUE(StartPlaying(FindDevice("Fast"), 0, feed, 1.0f, 44100));
    ASSERT_TRUE(WaitFor([&] { return feed.calls.load() > 0; }, 2000));
    StopPlaying();
    EXPECT_EQ(NormalScheduling(), feed.policy.load());
}
