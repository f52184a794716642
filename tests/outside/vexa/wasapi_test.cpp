// The WASAPI backend where Wine allows it: the choice of exclusive formats and the records
// asked for, without an endpoint, and the rows the library lists for Windows' endpoints.
#include "outside/vexa/wasapi/formats.h"
#include "tests/outside/vexa/vexa_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <ks.h>
#include <ksmedia.h>
#include <set>
#include <string>

using namespace vexa;
using namespace vexatest;

namespace {

// An endpoint that takes the formats given, at any rate and channel count.
struct Endpoint {
    std::set<std::pair<int, int>> takes; // (container bits, valid bits), float as (32, -32)
    std::vector<WAVEFORMATEXTENSIBLE> asked;

    bool operator()(const WAVEFORMATEXTENSIBLE& w) {
        asked.push_back(w);
        const bool isFloat = IsEqualGUID(w.SubFormat, kSubtypeFloat);
        const int valid = isFloat ? -w.Samples.wValidBitsPerSample : w.Samples.wValidBitsPerSample;
        return takes.count({w.Format.wBitsPerSample, valid}) != 0;
    }
};

} // namespace

TEST(VexaWasapi, ExclusiveFormatIsTheFirstIntegerTheEndpointTakesThenFloat) {
    struct Case {
        const char* what;
        std::set<std::pair<int, int>> takes;
        std::optional<SampleFormat> chosen;
    };
    const Case cases[] = {
        {"everything", {{32, 32}, {32, 24}, {24, 24}, {16, 16}, {32, -32}}, SampleFormat::Int32},
        {"24 in 32 and 16", {{32, 24}, {16, 16}}, SampleFormat::Int24},
        {"packed 24 and float", {{24, 24}, {32, -32}}, SampleFormat::Int24Packed},
        {"16 only", {{16, 16}}, SampleFormat::Int16},
        {"float only", {{32, -32}}, SampleFormat::Float},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Endpoint endpoint{c.takes, {}};
        EXPECT_EQ(c.chosen, ChooseFormat(96000, 2, DefaultChannelMask(2), std::ref(endpoint)));
    }
}

TEST(VexaWasapi, RecordsAskedForAreExtensibleAndConsistent) {
    Endpoint endpoint;
    EXPECT_FALSE(ChooseFormat(88200, 6, DefaultChannelMask(6), std::ref(endpoint)));
    ASSERT_EQ(5u, endpoint.asked.size()); // every format, in order
    const struct {
        int container, valid;
        bool isFloat;
    } expected[] = {
        {32, 32, false}, {32, 24, false}, {24, 24, false}, {16, 16, false}, {32, 32, true}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const WAVEFORMATEXTENSIBLE& w = endpoint.asked[i];
        EXPECT_EQ(WAVE_FORMAT_EXTENSIBLE, w.Format.wFormatTag);
        EXPECT_EQ(22, w.Format.cbSize);
        EXPECT_EQ(6, w.Format.nChannels);
        EXPECT_EQ(88200u, w.Format.nSamplesPerSec);
        EXPECT_EQ(expected[i].container, w.Format.wBitsPerSample);
        EXPECT_EQ(expected[i].valid, w.Samples.wValidBitsPerSample);
        EXPECT_EQ(6 * expected[i].container / 8, w.Format.nBlockAlign);
        EXPECT_EQ(88200u * w.Format.nBlockAlign, w.Format.nAvgBytesPerSec);
        EXPECT_EQ(static_cast<DWORD>(KSAUDIO_SPEAKER_5POINT1), w.dwChannelMask);
        EXPECT_EQ(expected[i].isFloat, IsEqualGUID(w.SubFormat, kSubtypeFloat));
    }
}

TEST(VexaWasapi, EndpointFormatRecordsAreReadWithTheirChecks) {
    WAVEFORMATEXTENSIBLE x = WaveFormat(SampleFormat::Int24, 192000, 8, 0x63F);
    uint32_t channels = 0, rate = 0, mask = 0;
    ASSERT_TRUE(ReadWaveFormat(&x.Format, sizeof x, channels, rate, mask));
    EXPECT_EQ(8u, channels);
    EXPECT_EQ(192000u, rate);
    EXPECT_EQ(0x63Fu, mask);

    WAVEFORMATEX plain{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    ASSERT_TRUE(ReadWaveFormat(&plain, sizeof plain, channels, rate, mask));
    EXPECT_EQ(2u, channels);
    EXPECT_EQ(DefaultChannelMask(2), mask);

    // A blob shorter than its record, a codec's record, a record without channels.
    EXPECT_FALSE(ReadWaveFormat(&x.Format, sizeof(WAVEFORMATEX), channels, rate, mask));
    EXPECT_FALSE(ReadWaveFormat(&plain, sizeof plain - 1, channels, rate, mask));
    WAVEFORMATEX codec = plain;
    codec.wFormatTag = 0x55;
    EXPECT_FALSE(ReadWaveFormat(&codec, sizeof codec, channels, rate, mask));
    WAVEFORMATEX none = plain;
    none.nChannels = 0;
    EXPECT_FALSE(ReadWaveFormat(&none, sizeof none, channels, rate, mask));
    x.SubFormat = GUID_NULL; // neither integers nor floats
    EXPECT_FALSE(ReadWaveFormat(&x.Format, sizeof x, channels, rate, mask));
}

TEST(VexaWasapi, ChannelCountsAndDefaultRate) {
    EXPECT_EQ((std::vector<uint32_t>{6, 2}), ChannelCountsToTry(6));
    EXPECT_EQ((std::vector<uint32_t>{2}), ChannelCountsToTry(2));
    EXPECT_EQ((std::vector<uint32_t>{2}), ChannelCountsToTry(0));
    EXPECT_EQ((std::vector<uint32_t>{2}), ChannelCountsToTry(65));

    const auto only = [](std::set<uint32_t> rates) {
        return [rates](uint32_t r) { return rates.count(r) != 0; };
    };
    EXPECT_EQ(44100u, DefaultExclusiveRate(96000, only({44100, 48000, 96000})));
    EXPECT_EQ(48000u, DefaultExclusiveRate(96000, only({48000, 96000})));
    EXPECT_EQ(96000u, DefaultExclusiveRate(96000, only({96000, 192000})));
}

TEST(VexaWasapi, TwentyFourBitsInThirtyTwoSitInTheHighBytesBitExact) {
    // 24-bit samples as the engine hands them over, at full volume, reach the endpoint as
    // the same integers in the container's top three bytes.
    const int32_t source[] = {0, 1, -1, 0x7FFFFF, -0x800000, 0x123456, -0x123456};
    const size_t n = std::size(source);
    std::vector<float> floats(n);
    for (size_t i = 0; i < n; ++i)
        floats[i] = static_cast<float>(source[i]) / 8388608.0f;
    const float gain = 1.0f;
    std::vector<uint8_t> out(4 * n + 4, 0xAA);
    ConvertFrames(floats.data(), static_cast<uint32_t>(n), 1, &gain, SampleFormat::Int24,
                  out.data());
    LeftJustify24(out.data(), n);
    for (size_t i = 0; i < n; ++i) {
        int32_t word = 0;
        std::memcpy(&word, out.data() + 4 * i, 4);
        EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(source[i]) << 8), word) << i;
    }
    EXPECT_EQ(0xAA, out[4 * n]); // nothing past the last sample
}

TEST(VexaWasapi, EndpointsAreListedAfterTheSharedDefaultWithNamesOfTheirOwn) {
    // Whatever Windows (or Wine) has: the shared row first when there is an endpoint, then the
    // endpoints by id, every name once; configured devices after them.
    TempFolder tmp;
    ASSERT_EQ(1u, UseConfig(tmp, "virtual After\npcm hw:0,0\n"));
    const Vexa& v = Lib();
    std::set<std::string> names;
    VexaDeviceInfo info{};
    const int32_t first = FirstConfigured();
    for (int32_t i = 0; i < first; ++i) {
        ASSERT_TRUE(v.GetDeviceInfo(static_cast<uint32_t>(i), &info));
        const std::string name = static_cast<const char*>(info.name);
        EXPECT_TRUE(names.insert(name).second) << name;
        if (i == 0) {
            EXPECT_EQ("System default (shared)", name);
            EXPECT_STREQ("default", info.driver);
        } else {
            EXPECT_NE("System default (shared)", name);
            EXPECT_STRNE("default", info.driver);
        }
    }
    ASSERT_TRUE(v.GetDeviceInfo(static_cast<uint32_t>(first), &info));
    EXPECT_STREQ("After", static_cast<const char*>(info.name));
    EXPECT_FALSE(v.GetDeviceInfo(static_cast<uint32_t>(first) + 1, &info)); // no ALSA PCM
}
