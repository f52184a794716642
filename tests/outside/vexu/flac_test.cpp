// The FLAC plug-in vexu.dll on the engine, both loaded by file name: decoding against ffmpeg,
// lengths (also without a total in the header), damaged files against libFLAC and ffmpeg,
// seeking and errors.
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

// libFLAC's own decode (flac -F, 16-bit) in the engine's float form.
std::vector<float> LibFlacDecode(const std::string& name) {
    std::vector<uint8_t> bytes = ReadFileBytes(Fixture(name + ".flacref"));
    std::vector<float> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8)) / 32768.0f;
    return out;
}

std::vector<uint8_t> Bytes(const std::vector<float>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 4);
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

float Damaged(VexoStream s) {
    float damaged = -1;
    EXPECT_EQ(engine.ChannelGetAttribute(s, VEXO_ATTRIB_DAMAGED, &damaged), 1);
    return damaged;
}

// A file cut short, or whose header claims more than it holds, ends with its last whole frame,
// as libFLAC and ffmpeg end it, and its length says so from the start: no silence follows.
TEST_F(FlacTest, DataThatEndsEarlyEndsTheStream) {
    for (const char* name : {"ten_cut", "ten_claims40"}) {
        SCOPED_TRACE(name);
        VexoStream s = engine.Open(Fixture(std::string(name) + ".flac"));
        ASSERT_NE(s, 0u);
        std::vector<uint8_t> ffmpeg = ReadFileBytes(Fixture(std::string(name) + ".ref"));
        ASSERT_FALSE(ffmpeg.empty());
        EXPECT_EQ(engine.ChannelGetLength(s, 0), ffmpeg.size());
        std::vector<uint8_t> got = engine.ReadAll(s);
        EXPECT_TRUE(got == ffmpeg);
        EXPECT_TRUE(got == Bytes(LibFlacDecode(name)));
        EXPECT_EQ(Damaged(s), 0.0f);
        EXPECT_EQ(FirstMisplacedFrame(engine, s, got), -1);
        EXPECT_EQ(engine.ChannelSetPosition(s, got.size() + 8, 0), 0) << "nothing lies beyond";
        engine.StreamFree(s);
    }
    // The first 5 KB hold the header and no frame: nothing decodes, as with ffmpeg and libFLAC.
    VexoStream s = engine.Open(Fixture("ten_5k.flac"));
    ASSERT_NE(s, 0u);
    EXPECT_EQ(engine.ChannelGetLength(s, 0), 0u);
    uint8_t buffer[64];
    EXPECT_EQ(engine.ChannelGetData(s, buffer, sizeof buffer), -1);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_ENDED);
    engine.StreamFree(s);
}

// Frames that do not decode in the middle are silence of their own length, as libFLAC gives
// them, and are counted; everything else is what ffmpeg decodes, in its place.
TEST_F(FlacTest, FramesThatDoNotDecodeAreSilenceOfTheirLength) {
    VexoStream s = engine.Open(Fixture("ten_corrupt.flac"));
    ASSERT_NE(s, 0u);
    std::vector<float> clean = LibFlacDecode("ten");
    std::vector<float> libflac = LibFlacDecode("ten_corrupt");
    ASSERT_EQ(libflac.size(), clean.size());
    size_t first = 0, end = clean.size(); // the span libFLAC silences
    while (first < end && libflac[first] == clean[first])
        ++first;
    while (end > first && libflac[end - 1] == clean[end - 1])
        --end;
    first -= first % 8192; // whole frames of 4096 stereo samples
    end += (8192 - end % 8192) % 8192;
    ASSERT_LT(first, end) << "the fixture is not damaged";

    EXPECT_EQ(engine.ChannelGetLength(s, 0), clean.size() * 4);
    std::vector<uint8_t> got = engine.ReadAll(s);
    ASSERT_TRUE(got == Bytes(libflac));
    // ffmpeg drops what it cannot decode and decodes the rest of the span as it finds it: the
    // audio before the span and after it is the same, after it in its place only here.
    std::vector<float> ffmpeg = ReadFloats(Fixture("ten_corrupt.ref"));
    ASSERT_GE(ffmpeg.size(), clean.size() - (end - first));
    ASSERT_LE(ffmpeg.size(), clean.size());
    std::vector<uint8_t> before = Bytes({ffmpeg.begin(), ffmpeg.begin() + long(first)});
    std::vector<uint8_t> after = Bytes({ffmpeg.end() - long(clean.size() - end), ffmpeg.end()});
    EXPECT_TRUE(std::equal(before.begin(), before.end(), got.begin()));
    EXPECT_TRUE(std::equal(after.begin(), after.end(), got.begin() + long(end * 4)));
    EXPECT_TRUE(std::all_of(got.begin() + long(first * 4), got.begin() + long(end * 4),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(Damaged(s), float((end - first) / 8192));
    // Later positions hold. (A position inside the span may read what libFLAC recovers from
    // there: seeking finds frame headers that reading on past the damage had to skip.)
    std::vector<uint8_t> later(4096 * 8);
    ASSERT_EQ(engine.ChannelSetPosition(s, end * 4, 0), 1);
    ASSERT_EQ(engine.ChannelGetData(s, later.data(), uint32_t(later.size())),
              int32_t(later.size()));
    EXPECT_EQ(std::memcmp(later.data(), got.data() + end * 4, later.size()), 0);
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
