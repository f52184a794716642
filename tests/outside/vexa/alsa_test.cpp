// The ALSA path: a raw float file played through an ALSA PCM made of ALSA's file plugin, and
// the integers it wrote compared with the source integers; ALSA's default as the shared first
// device (the test configuration routes it to that file behind a fixed rate of 48 kHz).
#include "tests/outside/vexa/vexa_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

using namespace vexatest;

namespace {

const char* kConfig = "pcm vexatest\n"
                      "    name Test file output\n"
                      "    pacing speed 10\n"
                      "pcm vexatest\n"
                      "    name Quad file output\n"
                      "    channels 4\n"
                      "    pacing speed 10\n";

// 24-bit source integers and the raw float file the engine would decode them to.
std::vector<int32_t> WriteSource(const std::string& path, size_t frames) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> d(-(1 << 23), (1 << 23) - 1);
    std::vector<int32_t> s(2 * frames);
    std::vector<float> f(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        s[i] = i == 0 ? (1 << 23) - 1 : i == 1 ? -(1 << 23) : d(rng);
        f[i] = std::ldexp(static_cast<float>(s[i]), -23);
    }
    WriteFile(path, f.data(), f.size() * 4);
    return s;
}

// The PCM's file holds 32-bit integers (the first format probed): the pair at pair, the
// other channels silent, silence after the end.
void ExpectWritten(const std::string& path, const std::vector<int32_t>& source, uint32_t channels,
                   uint32_t pair) {
    const std::vector<uint8_t> raw = ReadFile(path);
    const size_t frames = source.size() / 2;
    ASSERT_GE(raw.size(), frames * channels * 4);
    ASSERT_EQ(0u, raw.size() % (channels * 4));
    std::vector<int32_t> got(raw.size() / 4);
    std::memcpy(got.data(), raw.data(), got.size() * 4);
    for (size_t f = 0; f < got.size() / channels; ++f)
        for (uint32_t c = 0; c < channels; ++c) {
            const bool fed = f < frames && (c == pair || c == pair + 1);
            const int32_t want =
                fed ? static_cast<int32_t>(static_cast<uint32_t>(source[2 * f + c - pair]) << 8)
                    : 0;
            ASSERT_EQ(want, got[f * channels + c]) << "frame " << f << " channel " << c;
        }
}

std::string DriverOf(int32_t index) {
    VexaDeviceInfo info{};
    return Lib().GetDeviceInfo(static_cast<uint32_t>(index), &info) ? info.driver : "";
}

uint32_t OutputsOf(int32_t index) {
    const Vexa& v = Lib();
    if (!v.Init(index, 0)) return 0;
    VexaChannelInfo info{};
    uint32_t count = 0;
    while (v.ChannelGetInfo(0, static_cast<int32_t>(count), &info))
        ++count;
    v.Free();
    return count;
}

bool TakesRate(int32_t index, double rate) {
    const Vexa& v = Lib();
    const bool ok = v.Init(index, 0) && v.CheckRate(rate);
    v.Free();
    return ok;
}

} // namespace

TEST(VexaAlsa, TheSharedDefaultIsFirstResampledAndPlaysWhatTheCallbackWrote) {
    TempFolder tmp;
    ASSERT_EQ(2u, UseConfig(tmp, "pcm fixed48\n"
                                 "    name Direct 48k\n"
                                 "virtual Test device\n"));
    EXPECT_EQ(0, FindDevice("System default (shared)"));
    EXPECT_EQ("default", DriverOf(0));
    EXPECT_EQ(1, FirstConfigured()); // no card here: the configured devices follow it
    EXPECT_EQ(1, FindDevice("Direct 48k"));
    EXPECT_EQ(2, FindDevice("Test device"));

    // A stereo pair, although the PCM behind it takes any count; ALSA resamples to its fixed
    // 48 kHz for this device only.
    EXPECT_EQ(2u, OutputsOf(0));
    for (double rate : {44100.0, 48000.0, 96000.0})
        EXPECT_TRUE(TakesRate(0, rate)) << rate;
    EXPECT_FALSE(TakesRate(1, 44100));
    EXPECT_TRUE(TakesRate(1, 48000));

    // At the PCM's own rate nothing is converted: the file gets exactly what was written.
    const std::string written = tmp.File("default.raw");
    setenv("VEXA_TEST_PCM_FILE", written.c_str(), 1);
    const std::vector<int32_t> source = WriteSource(tmp.File("source.f32"), 12000);
    Feed feed;
    feed.data = ReadFile(tmp.File("source.f32"));
    ASSERT_TRUE(StartPlaying(0, 0, feed, 1.0f, 48000)) << Lib().ErrorGetCode();
    EXPECT_TRUE(WaitFor([&] { return feed.zeroCalls.load() >= 2; }, 10000));
    EXPECT_LE(feed.maxLength.load(), 480u * 8); // blocks of at most 10 ms still
    StopPlaying();
    ExpectWritten(written, source, 2, 0);
}

TEST(VexaAlsa, AConfiguredDefaultTakesTheFirstPlace) {
    TempFolder tmp;
    struct Case {
        const char* config;
        const char* name;
    };
    // Without a name it keeps the shared device's name, which the player has stored.
    const Case cases[] = {
        {"virtual Before\npcm default\n    pacing speed 10\n", "System default (shared)"},
        {"virtual Before\npcm default\n    name Paced default\n    pacing speed 10\n",
         "Paced default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseConfig(tmp, c.config);
        EXPECT_EQ(0, FindDevice(c.name));
        EXPECT_EQ(1, FindDevice("Before"));
        VexaDeviceInfo info{};
        EXPECT_FALSE(Lib().GetDeviceInfo(2, &info)) << "the automatic row is listed as well";
        EXPECT_EQ(2u, OutputsOf(0));
        EXPECT_TRUE(TakesRate(0, 44100));

        const std::string written = tmp.File("paced.raw");
        setenv("VEXA_TEST_PCM_FILE", written.c_str(), 1);
        const std::vector<int32_t> source = WriteSource(tmp.File("source.f32"), 4800);
        Feed feed;
        feed.data = ReadFile(tmp.File("source.f32"));
        ASSERT_TRUE(StartPlaying(0, 0, feed, 1.0f, 48000)) << Lib().ErrorGetCode();
        EXPECT_TRUE(WaitFor([&] { return feed.zeroCalls.load() >= 2; }, 10000));
        StopPlaying();
        ExpectWritten(written, source, 2, 0);
        // Paced at ten times real time, it is still writing about a buffer ahead of that
        // pace: a few tenths of a second of sound, where an unpaced PCM would have taken
        // megabytes.
        EXPECT_LT(ReadFile(written).size(), 48000u * 8 * 2);
    }
}

TEST(VexaAlsa, AlsaPrintsNothingOfItsOwn) {
    // The machine's own ALSA configuration: on a machine without a card, ALSA would print
    // "cannot find card" lines for its default at every listing.
    TempFolder tmp;
    const std::string empty = tmp.File("drivers.conf");
    WriteFile(empty, "", 0);
    const std::string err = tmp.File("err.txt");
    const std::string tool = std::string(TINDOR_BIN_DIR) + "asio";
    ASSERT_EQ(0, std::system(("env -u ALSA_CONFIG_PATH VEXA_DRIVERS=" + empty + " " + tool +
                              " list >/dev/null 2>" + err)
                                 .c_str()));
    const std::vector<uint8_t> text = ReadFile(err);
    EXPECT_EQ("", std::string(text.begin(), text.end()));
}

TEST(VexaAlsa, RawFloatFilePlaysThroughAnAlsaPcmExactly) {
    TempFolder tmp;
    ASSERT_EQ(2u, UseConfig(tmp, kConfig));
    struct Case {
        const char* name;
        uint32_t channels, pair;
    };
    const Case cases[] = {{"Test file output", 2, 0}, {"Quad file output", 4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string written = tmp.File(std::string(c.name) + ".raw");
        setenv("VEXA_TEST_PCM_FILE", written.c_str(), 1);
        const std::vector<int32_t> source = WriteSource(tmp.File("source.f32"), 12000);
        const int32_t index = FindDevice(c.name);
        ASSERT_GE(index, 0);

        const Vexa& v = Lib();
        ASSERT_TRUE(v.Init(index, 0));
        VexaChannelInfo info{};
        uint32_t count = 0;
        while (v.ChannelGetInfo(0, static_cast<int32_t>(count), &info))
            ++count;
        EXPECT_EQ(c.channels, count);
        EXPECT_EQ(18u, info.format);
        EXPECT_TRUE(v.CheckRate(44100));
        v.Free();

        Feed feed;
        feed.data = ReadFile(tmp.File("source.f32"));
        ASSERT_TRUE(StartPlaying(index, static_cast<int32_t>(c.pair), feed, 1.0f, 48000))
            << v.ErrorGetCode();
        EXPECT_TRUE(WaitFor([&] { return feed.zeroCalls.load() >= 2; }, 10000));
        EXPECT_TRUE(feed.lengthsOk.load());
        // A period of at most 10 ms: 480 frames at 48 kHz.
        EXPECT_LE(feed.maxLength.load(), 480u * 8);
        StopPlaying();
        ExpectWritten(written, source, c.channels, c.pair);
    }
}

TEST(VexaAlsa, TheToolListsAndPlays) {
    TempFolder tmp;
    ASSERT_EQ(2u, UseConfig(tmp, kConfig));
    const std::string written = tmp.File("tool.raw");
    setenv("VEXA_TEST_PCM_FILE", written.c_str(), 1);
    const std::vector<int32_t> source = WriteSource(tmp.File("source.f32"), 6000);
    const std::string tool = std::string(TINDOR_BIN_DIR) + "asio";
    const std::string listing = tmp.File("list.txt");
    ASSERT_EQ(0, std::system((tool + " list >" + listing).c_str()));
    const std::vector<uint8_t> text = ReadFile(listing);
    const std::string list(text.begin(), text.end());
    const std::string test =
        std::to_string(FindDevice("Test file output")) + ": Test file output [vexatest]\n";
    const std::string quad =
        std::to_string(FindDevice("Quad file output")) + ": Quad file output [vexatest]\n";
    EXPECT_NE(std::string::npos, list.find(test)) << list;
    // The last device listed: what follows its line is its own.
    EXPECT_NE(std::string::npos, list.find("outputs: 4", list.find(quad))) << list;
    ASSERT_EQ(0, std::system((tool + " play 'Test file output' " + tmp.File("source.f32") +
                              " --rate 96000 >/dev/null")
                                 .c_str()));
    ExpectWritten(written, source, 2, 0);
}
