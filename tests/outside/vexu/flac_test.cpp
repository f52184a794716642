// The FLAC plug-in vexu.dll on the engine, both loaded by file name: decoding against ffmpeg,
// lengths (also without a total in the header, and of truncated files), seeking and errors.
#include "tests/outside/vexo/decode_checks.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

EngineLibrary engine;

class FlacTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(engine.Load()); }
};

class FlacTable : public FlacTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(FlacTable, MatchesFfmpegAndItsLength) {
    const DecodeCase& c = GetParam();
    VexoStream s = engine.Open(Fixture(c.file), 0x80200110 & ~0x80000000u);
    ASSERT_NE(s, 0u) << engine.ErrorGetCode();
    EXPECT_EQ(engine.ErrorGetCode(), 0);
    std::vector<float> expected = ExpectedOutput(c);
    ASSERT_FALSE(expected.empty());
    uint64_t length = engine.ChannelGetLength(s, VEXO_POS_BYTE);
    std::vector<uint8_t> got = engine.ReadAll(s, 333336);
    EXPECT_EQ(length, expected.size() * 4);
    ASSERT_NO_FATAL_FAILURE(ExpectDecodedAs(got, expected, c.channels));
    EXPECT_EQ(FirstMisplacedFrame(engine, s, got), -1);
    EXPECT_EQ(ExpectRateAndResolution(engine, s, c).ctype, 0x10900u);
    float bitrate = 0;
    EXPECT_EQ(engine.ChannelGetAttribute(s, VEXO_ATTRIB_BITRATE, &bitrate), 1);
    EXPECT_GT(bitrate, 0.0f);
    EXPECT_EQ(engine.StreamFree(s), 1);
}

INSTANTIATE_TEST_SUITE_P(Flac, FlacTable,
                         ::testing::Values(DecodeCase{"flac8.flac", 2, 44100, 8},
                                           DecodeCase{"flac12.flac", 2, 44100, 12},
                                           DecodeCase{"flac16.flac", 2, 44100, 16},
                                           DecodeCase{"flac20.flac", 2, 44100, 20},
                                           DecodeCase{"flac24.flac", 2, 96000, 24},
                                           DecodeCase{"flac32.flac", 2, 44100, 32},
                                           DecodeCase{"flac_mono.flac", 1, 44100, 16},
                                           DecodeCase{"flac_six.flac", 6, 44100, 16},
                                           DecodeCase{"flac_eight.flac", 8, 44100, 16},
                                           DecodeCase{"flac_vbs.flac", 2, 44100, 16}),
                         DecodeCaseName);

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
        ASSERT_NO_FATAL_FAILURE(ExpectReadsFromEachFrame(engine, s, all,
                                                         {frames / 2, uint64_t(1), uint64_t(4095),
                                                          uint64_t(4096), uint64_t(1152 + 576 + 3),
                                                          frames - 1, uint64_t(0), frames / 3 + 7},
                                                         40000));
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
