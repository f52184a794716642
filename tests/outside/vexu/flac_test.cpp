// The FLAC plug-in vexu.dll on the engine, both loaded by file name: decoding against ffmpeg,
// lengths (also without a total in the header, and of truncated files), seeking and errors.
#include "tests/outside/vexo/engine_library.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

EngineLibrary engine;

class FlacTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(engine.Load()); }
};

struct FlacCase {
    const char* file;
    uint32_t channels;
    uint32_t rate;
    uint32_t bits;
};

class FlacTable : public FlacTest, public ::testing::WithParamInterface<FlacCase> {};

TEST_P(FlacTable, MatchesFfmpegAndItsLength) {
    const FlacCase& c = GetParam();
    VexoStream s = engine.Open(Fixture(c.file), 0x80200110 & ~0x80000000u);
    ASSERT_NE(s, 0u) << engine.ErrorGetCode();
    EXPECT_EQ(engine.ErrorGetCode(), 0);
    std::string ref = Fixture(c.file);
    ref = ref.substr(0, ref.rfind('.')) + ".ref";
    std::vector<float> expected = ExpectedStereo(ReadFloats(ref), c.channels);
    ASSERT_FALSE(expected.empty());
    uint64_t length = engine.ChannelGetLength(s, VEXO_POS_BYTE);
    std::vector<uint8_t> got = engine.ReadAll(s, 333336);
    EXPECT_EQ(length, expected.size() * 4);
    ASSERT_EQ(got.size(), expected.size() * 4);
    if (c.channels <= 2) {
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size()), 0);
    } else {
        std::vector<float> values(expected.size());
        std::memcpy(values.data(), got.data(), got.size());
        size_t bad = 0;
        for (size_t i = 0; i < values.size(); ++i)
            if (std::fabs(values[i] - expected[i]) > 1e-6f) ++bad;
        EXPECT_EQ(bad, 0u);
    }
    EXPECT_EQ(FirstMisplacedFrame(engine, s, got), -1);
    float rate = 0;
    EXPECT_EQ(engine.ChannelGetAttribute(s, VEXO_ATTRIB_FREQ, &rate), 1);
    EXPECT_EQ(rate, float(c.rate));
    VexoChannelInfo info{};
    EXPECT_EQ(engine.ChannelGetInfo(s, &info), 1);
    EXPECT_EQ(info.ctype, 0x10900u);
    EXPECT_EQ(info.origres, c.bits);
    EXPECT_EQ(engine.ChannelGetAttribute(s, VEXO_ATTRIB_BITRATE, &rate), 1);
    EXPECT_GT(rate, 0.0f);
    EXPECT_EQ(engine.StreamFree(s), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Flac, FlacTable,
    ::testing::Values(FlacCase{"flac8.flac", 2, 44100, 8}, FlacCase{"flac12.flac", 2, 44100, 12},
                      FlacCase{"flac16.flac", 2, 44100, 16}, FlacCase{"flac20.flac", 2, 44100, 20},
                      FlacCase{"flac24.flac", 2, 96000, 24}, FlacCase{"flac32.flac", 2, 44100, 32},
                      FlacCase{"flac_mono.flac", 1, 44100, 16},
                      FlacCase{"flac_six.flac", 6, 44100, 16},
                      FlacCase{"flac_eight.flac", 8, 44100, 16},
                      FlacCase{"flac_vbs.flac", 2, 44100, 16}),
    [](const auto& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

// Without the float flag the plug-in delivers 16-bit integers, which the engine turns into
// float as value / 32768: a 24-bit file keeps its top 16 bits.
TEST_F(FlacTest, SixteenBitOutputWithoutTheFloatFlag) {
    VexoStream s = engine.Open(Fixture("flac24.flac"), 0x200000);
    ASSERT_NE(s, 0u);
    std::vector<uint8_t> got = engine.ReadAll(s);
    std::vector<float> ref = ReadFloats(Fixture("flac24.ref"));
    ASSERT_EQ(got.size(), ref.size() * 4);
    std::vector<float> values(ref.size());
    std::memcpy(values.data(), got.data(), got.size());
    for (size_t i = 0; i < ref.size(); ++i) {
        int32_t v24 = int32_t(std::lrint(ref[i] * 8388608.0f));
        ASSERT_EQ(values[i], float(v24 >> 8) / 32768.0f) << i;
    }
    engine.StreamFree(s);
}

TEST_F(FlacTest, HeaderWithoutTotalIsCountedOnce) {
    VexoStream s = engine.Open(Fixture("nototal.flac"));
    ASSERT_NE(s, 0u);
    std::vector<float> ref = ReadFloats(Fixture("flac16.ref"));
    EXPECT_EQ(engine.ChannelGetLength(s, 0), ref.size() * 4);
    std::vector<uint8_t> got = engine.ReadAll(s);
    ASSERT_EQ(got.size(), ref.size() * 4);
    EXPECT_EQ(std::memcmp(got.data(), ref.data(), got.size()), 0);
    EXPECT_EQ(FirstMisplacedFrame(engine, s, got), -1);
    engine.StreamFree(s);
}

TEST_F(FlacTest, TruncatedFlacDeliversItsStatedLength) {
    VexoStream s = engine.Open(Fixture("trunc.flac"));
    ASSERT_NE(s, 0u);
    std::vector<float> ref = ReadFloats(Fixture("flac16.ref"));
    uint64_t length = engine.ChannelGetLength(s, 0);
    EXPECT_EQ(length, ref.size() * 4);
    std::vector<uint8_t> got = engine.ReadAll(s);
    ASSERT_EQ(got.size(), length);
    // What the file still holds decodes as before; silence follows.
    size_t same = 0;
    while (same < got.size() && got[same] == reinterpret_cast<const uint8_t*>(ref.data())[same])
        ++same;
    EXPECT_GT(same, got.size() / 4);
    EXPECT_TRUE(std::all_of(got.begin() + long(same / 8 * 8 + 8), got.end(),
                            [](uint8_t b) { return b == 0; }));
    // Positions in the silence and back in the audio are reached as well.
    EXPECT_EQ(FirstMisplacedFrame(engine, s, got), -1);
    engine.StreamFree(s);
}

TEST_F(FlacTest, SeekingIsSampleExact) {
    for (const char* file : {"flac16.flac", "flac_vbs.flac", "flac24.flac", "flac_six.flac"}) {
        SCOPED_TRACE(file);
        VexoStream s = engine.Open(Fixture(file));
        ASSERT_NE(s, 0u);
        std::vector<uint8_t> all = engine.ReadAll(s);
        uint64_t frames = all.size() / 8;
        for (uint64_t frame : {frames / 2, uint64_t(1), uint64_t(4095), uint64_t(4096),
                               uint64_t(1152 + 576 + 3), frames - 1, uint64_t(0), frames / 3 + 7}) {
            ASSERT_EQ(engine.ChannelSetPosition(s, frame * 8, 0), 1) << frame;
            EXPECT_EQ(engine.ChannelGetPosition(s, 0), frame * 8);
            uint8_t buffer[40000];
            int32_t want = int32_t(std::min<uint64_t>(sizeof buffer, (frames - frame) * 8));
            ASSERT_EQ(engine.ChannelGetData(s, buffer, sizeof buffer), want);
            EXPECT_EQ(std::memcmp(buffer, all.data() + frame * 8, size_t(want)), 0) << frame;
        }
        engine.StreamFree(s);
    }
}

TEST_F(FlacTest, OneLoaderChunkInOneRequest) {
    const uint32_t chunk = 81608704;
    VexoStream s = engine.Open(Fixture("long.flac"));
    VexoStream wav = engine.Open(Fixture("long.wav"));
    ASSERT_NE(s, 0u);
    ASSERT_NE(wav, 0u);
    EXPECT_EQ(engine.ChannelGetLength(s, 0), engine.ChannelGetLength(wav, 0));
    std::vector<uint8_t> one(chunk), other(chunk);
    EXPECT_EQ(engine.ChannelGetData(s, one.data(), chunk), int32_t(chunk));
    EXPECT_EQ(engine.ChannelGetData(wav, other.data(), chunk), int32_t(chunk));
    EXPECT_TRUE(one == other);
    engine.StreamFree(s);
    engine.StreamFree(wav);
}

TEST_F(FlacTest, ErrorsAndSources) {
    EXPECT_EQ(engine.Open(Fixture("missing.flac")), 0u);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_FILEOPEN);
    EXPECT_EQ(engine.Open(Fixture("text.flac")), 0u);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_FILEFORM);
    EXPECT_EQ(engine.FlacStreamCreateFile(0, Fixture("wav_s16.wav").c_str(), 0, 0, 0x200100), 0u);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_FILEFORM);

    std::vector<uint8_t> file = ReadFileBytes(Fixture("flac16.flac"));
    VexoStream mem = engine.FlacStreamCreateFile(1, file.data(), 0, file.size(), 0x200100);
    ASSERT_NE(mem, 0u);
    std::vector<float> ref = ReadFloats(Fixture("flac16.ref"));
    std::vector<uint8_t> got = engine.ReadAll(mem);
    ASSERT_EQ(got.size(), ref.size() * 4);
    EXPECT_EQ(std::memcmp(got.data(), ref.data(), got.size()), 0);
    uint8_t b[8];
    EXPECT_LT(engine.ChannelGetData(mem, b, 8), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_ENDED);
    EXPECT_EQ(engine.ChannelSetPosition(mem, got.size() + 8, 0), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_POSITION);
    engine.StreamFree(mem);
}

} // namespace
