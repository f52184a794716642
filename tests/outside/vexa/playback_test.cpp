// Playing through virtual devices in the player's order: what reaches the device, exactly.
#include "tests/outside/vexa/vexa_support.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <random>

using namespace vexatest;

namespace {

// Copies the memory as it is, so the feed delivers the exact bit pattern of each float.
std::vector<uint8_t> Bytes(const std::vector<float>& f) {
    std::vector<uint8_t> b(f.size() * 4);
    std::memcpy(b.data(), f.data(), b.size());
    return b;
}

// Plays feed on device from pair until it ran dry, then stops as the player does.
void PlayToEnd(int32_t device, int32_t pair, Feed& feed, float volume = 1.0f) {
    // A failed assertion returns from this helper only. The calling test goes on and then fails on
    // its capture.
    ASSERT_TRUE(StartPlaying(device, pair, feed, volume, 44100)) << Lib().ErrorGetCode();
    // Two empty calls, not one, so the device has asked again after the data ended. A timeout is
    // recorded but does not skip StopPlaying, which keeps the device from running on into the next
    // test.
    EXPECT_TRUE(WaitFor([&] { return feed.zeroCalls.load() >= 2; }, 10000));
    StopPlaying();
}

// True for a length of 0, so a capture that ends exactly with the data passes too.
bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Reads a little-endian signed integer of 1 to 4 bytes. The value is moved to the top of 32 bits
// and back, which spreads its sign: the bytes 00 00 80 give 0x800000, shifted left by 8 to
// 0x80000000, and back to -8388608. With 0 bytes the shift would be 32, which is undefined.
int32_t ReadInt(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    const uint32_t shift = 32 - 8 * bytes;
    return static_cast<int32_t>(v << shift) >> shift;
}

// Random source integers of bits, with both extremes, as the engine's floats.
std::vector<int32_t> SourceIntegers(uint32_t bits, size_t count, uint32_t seed) {
    // The generator is seeded with a fixed number, so a failure can be repeated.
    std::mt19937 rng(seed);
    // For 16 bits this is 32767, and the range runs from -32768 to 32767.
    const int32_t top = static_cast<int32_t>((1u << (bits - 1)) - 1);
    std::uniform_int_distribution<int32_t> d(-top - 1, top);
    std::vector<int32_t> s(count);
    for (int32_t& x : s)
        x = d(rng);
    // The first five values are set by hand, since random ones may miss the edges. The count
    // therefore has to be at least 5.
    s[0] = top;
    s[1] = -top - 1;
    s[2] = 0;
    s[3] = 1;
    s[4] = -1;
    return s;
}

// Divides by 2 to the power of bits - 1, so 16-bit -32768 becomes -1.0 and 16384 becomes 0.5. A
// float has 24 significant bits, so sources of up to 24 bits convert without loss.
std::vector<float> AsFloats(const std::vector<int32_t>& s, uint32_t bits) {
    std::vector<float> f(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        f[i] = std::ldexp(static_cast<float>(s[i]), -static_cast<int>(bits - 1));
    return f;
}

// Returns at most count samples and ignores what follows, usually the silence after the data. A
// short file gives fewer, and a last sample that is cut off is dropped, so callers compare sizes
// before they index.
std::vector<int32_t> CapturedIntegers(const std::string& path, uint32_t bits, size_t count) {
    const std::vector<uint8_t> raw = ReadFile(path);
    const uint32_t bytes = bits / 8;
    std::vector<int32_t> out;
    for (size_t i = 0; i < count && (i + 1) * bytes <= raw.size(); ++i)
        out.push_back(ReadInt(raw.data() + i * bytes, bytes));
    return out;
}

} // namespace

// Checks the callback and the capture together: which thread calls, for which channel and with
// what lengths, and that the bytes arrive unchanged.
TEST(VexaPlayback, StartOrderCallsBackOnTheDeviceThreadAndFloatCaptureHoldsTheBytes) {
    TempFolder tmp;
    // A relative capture path is taken from the configuration file's folder.
    ASSERT_EQ(1u, UseConfig(tmp, "virtual Float\nblock 512\npacing speed 40\n"
                                 "capture float float.raw\n"));
    Feed feed;
    std::mt19937 rng(7);
    // That is 40024 bytes. Blocks of 512 frames take 4096 bytes, so nine are full and the tenth
    // gets 3160.
    feed.data.resize(8 * 5000 + 8 * 3); // not a whole number of blocks: the last is short
    for (uint8_t& b : feed.data)
        b = static_cast<uint8_t>(rng()); // any bit patterns, NaNs among them
    PlayToEnd(FindDevice("Float"), 0, feed);
    EXPECT_NE(static_cast<uint64_t>(pthread_self()), feed.deviceThread.load());
    // Zero would also differ from this thread's id, so the check above proves nothing unless a
    // callback has stored a real id.
    EXPECT_NE(0u, feed.deviceThread.load());
    EXPECT_EQ(0, feed.channel.load());
    EXPECT_TRUE(feed.lengthsOk.load());
    EXPECT_EQ(512u * 8, feed.maxLength.load());
    const std::vector<uint8_t> got = ReadFile(tmp.File("float.raw"));
    ASSERT_GE(got.size(), feed.data.size());
    // The device writes whole blocks even when the callback fills just part of one. The short
    // tenth block is made up with zeros, so the capture has at least 40960 bytes.
    EXPECT_EQ(0u, got.size() % (512 * 8));
    // Compared as bytes because the random data contains NaNs, which are unequal even to
    // themselves as floats.
    EXPECT_EQ(0, std::memcmp(feed.data.data(), got.data(), feed.data.size()));
    EXPECT_TRUE(AllZero(got.data() + feed.data.size(), got.size() - feed.data.size()));
}

// Plays a stereo feed from channel 2 of four. The first pair has no source and has to come out
// silent, and the second has to carry left and right in order.
TEST(VexaPlayback, JoinedPairFeedsTheSecondPairOfAFourChannelDevice) {
    TempFolder tmp;
    ASSERT_EQ(1u, UseConfig(tmp, "virtual Quad\nchannels 4\nblock 256\npacing speed 40\n"
                                 "capture float " +
                                     tmp.File("quad.raw") + "\n"));
    Feed feed;
    std::vector<float> pairs(2 * 3000);
    // Starting at 1 leaves no sample at zero, so a lost one can't pass as silence. The division by
    // a power of two is exact, and the largest value, 6000 / 8192, stays below 1.
    for (size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = static_cast<float>(i + 1) / 8192.0f;
    feed.data = Bytes(pairs);
    PlayToEnd(FindDevice("Quad"), 2, feed);
    // The callback is told the first channel of the joined pair.
    EXPECT_EQ(2, feed.channel.load());
    const std::vector<uint8_t> raw = ReadFile(tmp.File("quad.raw"));
    // Two floats in become four floats out: 3000 frames of 16 bytes are 48000 bytes, which is 6000
    // samples times 8.
    ASSERT_GE(raw.size(), pairs.size() * 8);
    std::vector<float> got(raw.size() / 4);
    std::memcpy(got.data(), raw.data(), got.size() * 4);
    for (size_t f = 0; f < pairs.size() / 2; ++f) {
        ASSERT_EQ(0.0f, got[4 * f]) << f;
        ASSERT_EQ(0.0f, got[4 * f + 1]) << f;
        ASSERT_EQ(pairs[2 * f], got[4 * f + 2]) << f;
        ASSERT_EQ(pairs[2 * f + 1], got[4 * f + 3]) << f;
    }
}

// Sends integers through the float path and expects them back bit for bit, either at their own
// width or moved up into a wider one. No case narrows, so rounding plays no part here.
TEST(VexaPlayback, IntegerCaptureGivesTheSourceIntegersBack) {
    struct Case {
        uint32_t sourceBits, captureBits;
    };
    const Case cases[] = {{16, 16}, {24, 24}, {16, 24}, {24, 32}, {16, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceBits) + " bits into " + std::to_string(c.captureBits));
        TempFolder tmp;
        ASSERT_EQ(1u, UseConfig(tmp, "virtual Int\nblock 384\npacing speed 40\ncapture int " +
                                         std::to_string(c.captureBits) + " int.raw\n"));
        const std::vector<int32_t> source = SourceIntegers(c.sourceBits, 2 * 6000, c.captureBits);
        Feed feed;
        feed.data = Bytes(AsFloats(source, c.sourceBits));
        PlayToEnd(FindDevice("Int"), 0, feed);
        const std::vector<int32_t> got =
            CapturedIntegers(tmp.File("int.raw"), c.captureBits, source.size());
        // Has to stop the test on a short capture, because the loop reads got at each source
        // index.
        ASSERT_EQ(source.size(), got.size());
        // A 16-bit source in a 24-bit capture gives 8, so 1 is expected as 256 and -1 as -256. The
        // shift is done on unsigned values to keep negative samples out of a signed shift.
        const uint32_t shift = c.captureBits - c.sourceBits;
        for (size_t i = 0; i < source.size(); ++i)
            ASSERT_EQ(static_cast<int32_t>(static_cast<uint32_t>(source[i]) << shift), got[i])
                << "sample " << i;
    }
}

// At 16 bits a float is scaled by 32768. 1.0 would give 32768 and is held at 32767, and NaN
// becomes 0. Halves go to the even neighbour: 0.5 gives 0, 1.5 gives 2 and -2.5 gives -2.
TEST(VexaPlayback, IntegerConversionClampsAndRounds) {
    struct Case {
        float in;
        int32_t out; // at 16 bits
    };
    const Case cases[] = {
        {1.0f, 32767},       {-1.0f, -32768},           {3.5f, 32767},
        {-7.0f, -32768},     {std::nanf(""), 0},        {INFINITY, 32767},
        {-INFINITY, -32768}, {0.5f / 32768, 0},         {1.5f / 32768, 2},
        {-2.5f / 32768, -2}, {32767.4f / 32768, 32767}, {-32768.6f / 32768, -32768},
    };
    TempFolder tmp;
    ASSERT_EQ(1u, UseConfig(tmp, "virtual Int16\nblock 64\npacing fast\ncapture int 16 c.raw\n"));
    // Twelve values make six stereo frames, far less than a block of 64. Left and right alternate
    // through the table, and since the order is kept, got[i] belongs to cases[i].
    std::vector<float> in;
    for (const Case& c : cases)
        in.push_back(c.in);
    Feed feed;
    feed.data = Bytes(in);
    PlayToEnd(FindDevice("Int16"), 0, feed);
    const std::vector<int32_t> got = CapturedIntegers(tmp.File("c.raw"), 16, in.size());
    ASSERT_EQ(in.size(), got.size());
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(cases[i].out, got[i]) << "input " << cases[i].in;
}

// Guards against ChannelEnable putting the volume back to full: every captured sample has to be
// half its source.
TEST(VexaPlayback, VolumeSetBeforeEnableApplies) {
    TempFolder tmp;
    ASSERT_EQ(1u, UseConfig(tmp, "virtual Int24\nblock 256\npacing speed 40\n"
                                 "capture int 24 v.raw\n"));
    std::vector<int32_t> source = SourceIntegers(24, 2 * 3000, 3);
    // Clears the lowest bit, which rounds odd values down: 8388607 becomes 8388606 and -1 becomes
    // -2. Without it the result would depend on how halves are rounded.
    for (int32_t& s : source)
        s &= ~1; // even, so that half of it is exact
    Feed feed;
    feed.data = Bytes(AsFloats(source, 24));
    // The player's order sets the volume before ChannelEnable.
    PlayToEnd(FindDevice("Int24"), 0, feed, 0.5f);
    const std::vector<int32_t> got = CapturedIntegers(tmp.File("v.raw"), 24, source.size());
    ASSERT_EQ(source.size(), got.size());
    for (size_t i = 0; i < source.size(); ++i)
        ASSERT_EQ(source[i] / 2, got[i]) << "sample " << i;
}

// Runs one device through a list of faults set in its configuration. Each case brings extra lines
// and its own check, and a check that opens the device has to close it again, because the next
// case uses the same library.
TEST(VexaPlayback, InjectedFaults) {
    const Vexa& v = Lib();
    // The checks capture this by reference. They are built while it is still -1 and see the index
    // that the loop stores just before calling them.
    int32_t device = -1; // the case's device, found after its configuration is in use
    struct Case {
        const char* what;
        const char* lines;
        std::function<void(TempFolder&)> check;
    };
    const Case cases[] = {
        {"init fails", "fault init\n",
         [&](TempFolder&) {
             EXPECT_EQ(0, v.Init(device, 0));
             EXPECT_EQ(3, v.ErrorGetCode());
         }},
        {"held by another program", "fault busy\n",
         [&](TempFolder&) {
             EXPECT_EQ(0, v.Init(device, 1));
             EXPECT_EQ(46, v.ErrorGetCode());
         }},
        {"a rate check fails", "rates 44100 48000\nfault rate 48000\n",
         [&](TempFolder&) {
             // 48000 is in the list and still has to be refused, by CheckRate and SetRate alike,
             // while 44100 keeps working.
             ASSERT_EQ(1, v.Init(device, 0));
             EXPECT_EQ(1, v.CheckRate(44100));
             EXPECT_EQ(0, v.CheckRate(48000));
             EXPECT_EQ(25, v.ErrorGetCode());
             EXPECT_EQ(0, v.SetRate(48000));
             EXPECT_EQ(25, v.ErrorGetCode());
             v.Free();
         }},
        {"stops by itself after 5 blocks", "fault stop 5\n",
         [&](TempFolder&) {
             // The feed holds 100000 frames and two rounds of five 128-frame blocks use 1280, so
             // the stop can't come from running out of data.
             Feed feed;
             feed.data.assign(8 * 100000, 0);
             for (int round = 0; round < 2; ++round) {
                 // A second Start after the fault runs again.
                 ASSERT_TRUE(round == 0 ? StartPlaying(device, 0, feed, 1.0f, 44100)
                                        : v.Start(0, 0) != 0);
                 EXPECT_TRUE(WaitFor([&] { return v.IsStarted() == 0; }, 5000));
                 // The feed is not reset between the rounds, so the count is 5 after the first and
                 // 10 after the second.
                 EXPECT_EQ(5u * (round + 1), feed.calls.load());
                 // The device has already stopped by itself, so Stop fails and hands over the
                 // fault as code 3. The Start of the next round works without enabling the
                 // channels again.
                 EXPECT_EQ(0, v.Stop());
                 EXPECT_EQ(3, v.ErrorGetCode());
             }
             StopPlaying();
         }},
        {"vanishes at its byte, and the thread ends", "fault gone 12344\ncapture float gone.raw\n",
         [&](TempFolder& tmp) {
             Feed feed;
             feed.data.assign(8 * 100000, 1);
             ASSERT_TRUE(StartPlaying(device, 0, feed, 1.0f, 44100));
             EXPECT_TRUE(WaitFor([&] { return v.IsStarted() == 0; }, 5000));
             // The count is taken once the device is gone and has to be the same 50 ms later. A
             // thread still running would have called again in that time.
             const uint64_t calls = feed.calls.load();
             SleepMs(50);
             EXPECT_EQ(calls, feed.calls.load());
             EXPECT_EQ(0, v.Stop());
             EXPECT_EQ(3, v.ErrorGetCode());
             StopPlaying();
             // 12344 bytes are twelve blocks of 1024 and 56 more, so the device vanishes seven
             // frames into the thirteenth. Capture and feed both have to end at that byte, with
             // nothing taken from the feed that was not played.
             EXPECT_EQ(12344u, ReadFile(tmp.File("gone.raw")).size());
             EXPECT_EQ(12344u, feed.position.load());
         }},
        {"suspended, then goes on without a loss", "fault suspend 8000\ncapture float s.raw\n",
         [&](TempFolder& tmp) {
             Feed feed;
             feed.data.resize(8 * 5000);
             for (size_t i = 0; i < feed.data.size(); ++i)
                 feed.data[i] = static_cast<uint8_t>(i * 7);
             const auto begin = std::chrono::steady_clock::now();
             ASSERT_TRUE(StartPlaying(device, 0, feed, 1.0f, 44100));
             EXPECT_TRUE(WaitFor([&] { return feed.zeroCalls.load() >= 2; }, 10000));
             // A suspended device still counts as started, unlike one that stopped or vanished.
             EXPECT_EQ(1, v.IsStarted());
             // Shows that the suspend really took place. Without a lower limit the case would also
             // pass if the fault were ignored.
             EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));
#ifndef _WIN32
             // A suspend is not the player's gap. Not asserted under Windows, whose timers wake
             // the device thread late on a loaded machine, which counts rightly as an underrun;
             // the suspend's path is the same code on both.
             EXPECT_EQ(0u, v.GetUnderruns());
#endif
             StopPlaying();
             const std::vector<uint8_t> got = ReadFile(tmp.File("s.raw"));
             ASSERT_GE(got.size(), feed.data.size());
             EXPECT_EQ(0, std::memcmp(feed.data.data(), got.data(), feed.data.size()));
         }},
        {"a late callback is an underrun, counted per start", "block 256\n",
         [&](TempFolder&) {
             // The callback is held up on purpose. The hold is set before the start, and the pause
             // is timed from the moment the callback was entered, so the delay falls inside a
             // callback and not into the time the device takes to start.
             Feed feed;
             feed.data.assign(8 * 1000000, 0);
             feed.hold = true;
             ASSERT_TRUE(StartPlaying(device, 0, feed, 1.0f, 44100));
             ASSERT_TRUE(WaitFor([&] { return feed.entered.load(); }, 5000));
             SleepMs(60); // ten blocks
             feed.hold = false;
             // Polled, because the library may count the gap only some time after the callback has
             // been let go.
             EXPECT_TRUE(WaitFor([&] { return v.GetUnderruns() >= 1; }, 2000));
             // An underrun is no fault of the device, so Stop succeeds here.
             EXPECT_EQ(1, v.Stop());
             EXPECT_GE(v.GetUnderruns(), 1u); // still readable after the stop
             ASSERT_EQ(1, v.Start(0, 0));
             // The new Start has to set the count back to 0. Reading it at once leaves little time
             // for a fresh underrun.
             EXPECT_EQ(0u, v.GetUnderruns());
             StopPlaying();
         }},
        {"block sizes vary", "fault vary 64 256\ncapture float vary.raw\n",
         [&](TempFolder& tmp) {
             Feed feed;
             std::mt19937 rng(11);
             feed.data.resize(8 * 20000);
             for (uint8_t& b : feed.data)
                 b = static_cast<uint8_t>(rng());
             PlayToEnd(device, 0, feed);
             EXPECT_TRUE(feed.lengthsOk.load());
             // Lengths are in bytes, so 64 to 256 frames are 512 to 2048.
             EXPECT_GE(feed.minLength.load(), 64u * 8);
             EXPECT_LE(feed.maxLength.load(), 256u * 8);
             // Without this a constant block size within the limits would pass as well.
             EXPECT_LT(feed.minLength.load(), feed.maxLength.load());
             const std::vector<uint8_t> got = ReadFile(tmp.File("vary.raw"));
             ASSERT_GE(got.size(), feed.data.size());
             EXPECT_EQ(0, std::memcmp(feed.data.data(), got.data(), feed.data.size()));
         }},
        {"capture file cannot be written", "capture float no/such/folder/x.raw\n",
         [&](TempFolder&) {
             // The file is opened on starting, so the missing folder shows up as a failed start
             // with code 2. Nothing runs at that point, and Free is enough to clean up.
             Feed feed;
             EXPECT_FALSE(StartPlaying(device, 0, feed, 1.0f, 44100));
             EXPECT_EQ(2, v.ErrorGetCode());
             EXPECT_EQ(0, v.IsStarted());
             v.Free();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so no capture left by an earlier one can be read by mistake.
        // The case's lines follow the common ones and may repeat a keyword, as the late callback
        // does with "block 256".
        TempFolder tmp;
        ASSERT_EQ(1u, UseConfig(tmp, std::string("virtual Faulty\npacing speed 40\nblock 128\n") +
                                         c.lines));
        device = FindDevice("Faulty");
        c.check(tmp);
    }
}
