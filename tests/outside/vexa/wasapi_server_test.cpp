// WASAPI through Wine's audio driver and a real sound server (with_sound_server.sh): the shared
// default plays, paced by the endpoint, and stops by itself when the server ends; the exclusive
// rows open or say that they are held.
#include "tests/outside/vexa/vexa_support.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using namespace vexatest;

namespace {

constexpr int32_t kShared = 0; // the shared default comes first

// The system's rows alone: no configured device.
void WithoutConfiguration(TempFolder& tmp) {
    SetEnv("VEXA_DRIVERS", tmp.File("none.conf"));
}

} // namespace

TEST(VexaWasapiServer, SharedDefaultProbesAndPlaysAtTheEndpointsPace) {
    TempFolder tmp;
    WithoutConfiguration(tmp);
    const Vexa& v = Lib();
    VexaDeviceInfo info{};
    ASSERT_TRUE(v.GetDeviceInfo(kShared, &info)) << "Wine lists no endpoint";
    EXPECT_STREQ("System default (shared)", static_cast<const char*>(info.name));

    ASSERT_TRUE(v.Init(kShared, 0)) << v.ErrorGetCode();
    VexaChannelInfo channel{};
    EXPECT_TRUE(v.ChannelGetInfo(0, 1, &channel));
    EXPECT_EQ(19u, channel.format);
    EXPECT_FALSE(v.ChannelGetInfo(0, 2, &channel)); // a stereo pair
    for (double rate : {44100.0, 48000.0, 96000.0})
        EXPECT_TRUE(v.CheckRate(rate)) << rate;
    for (double rate : {7999.0, 44100.5}) {
        EXPECT_FALSE(v.CheckRate(rate)) << rate;
        EXPECT_EQ(25, v.ErrorGetCode());
    }
    v.Free();

    // Half a second at 48 kHz: taken at the endpoint's pace, in blocks of at most 10 ms.
    Feed feed;
    feed.data.assign(8 * 24000, 0);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartPlaying(kShared, 0, feed, 1.0f, 48000)) << v.ErrorGetCode();
    EXPECT_TRUE(WaitFor([&] { return feed.zeroCalls.load() >= 1; }, 10000));
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(1, v.IsStarted());
    StopPlaying();
    EXPECT_EQ(feed.data.size(), feed.position.load());
    // The buffer (100 ms) is filled at once; the rest comes as the endpoint plays.
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_TRUE(feed.lengthsOk.load());
    EXPECT_LE(feed.maxLength.load(), 480u * 8);
    EXPECT_EQ(RaisedScheduling(), feed.policy.load());
}

TEST(VexaWasapiServer, ExclusiveRowsOpenOrSayTheyAreHeld) {
    TempFolder tmp;
    WithoutConfiguration(tmp);
    const Vexa& v = Lib();
    VexaDeviceInfo info{};
    uint32_t rows = 0;
    for (uint32_t i = 1; v.GetDeviceInfo(i, &info); ++i) {
        ++rows;
        SCOPED_TRACE(static_cast<const char*>(info.name));
        // Wine 8 refuses an exclusive stream driven by events as AUDCLNT_E_DEVICE_IN_USE.
        if (v.Init(static_cast<int32_t>(i), 0)) {
            EXPECT_TRUE(v.CheckRate(44100) || v.CheckRate(48000));
            v.Free();
        } else {
            EXPECT_EQ(46, v.ErrorGetCode());
        }
    }
    EXPECT_GE(rows, 1u); // the server's sink, as an endpoint of its own
}

// Last: the server does not come back.
TEST(VexaWasapiServer, SharedDefaultStopsByItselfWhenTheServerEnds) {
    TempFolder tmp;
    WithoutConfiguration(tmp);
    const Vexa& v = Lib();
    Feed feed;
    feed.data.assign(8 * 48000 * 60, 0);
    ASSERT_TRUE(StartPlaying(kShared, 0, feed, 1.0f, 48000)) << v.ErrorGetCode();
    ASSERT_TRUE(WaitFor([&] { return feed.calls.load() >= 10; }, 5000));
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(nullptr, folder);
    WriteFile(std::string("Z:") + folder + "/end-server", "", 0);
    EXPECT_TRUE(WaitFor([&] { return v.IsStarted() == 0; }, 10000));
    const uint64_t calls = feed.calls.load();
    SleepMs(100);
    EXPECT_EQ(calls, feed.calls.load()); // the thread has ended
    EXPECT_EQ(0, v.Stop());
    EXPECT_EQ(3, v.ErrorGetCode());
    StopPlaying();
}
