// The engine serving vxaa.dll, loaded by file name as the player loads it: ALAC files read
// bit for bit as ffmpeg decodes them, positioned frame-exactly although the plug-in seeks to
// packet starts; 5.1 reordered by the plug-in, 5.0 and 6.1 left centre first, and all of
// them downmixed by the engine; a file cut short ends where ffmpeg ends it.
#include "tests/outside/vexo/decode_checks.h"
#include "tests/outside/vexo/slow_http_server.h"

#include <gtest/gtest.h>

namespace {

EngineLibrary engine;
decltype(&Vexo_ALAC_StreamCreateFile) AlacStreamCreateFile = nullptr;
decltype(&Vexo_ALAC_StreamCreateURL) AlacStreamCreateUrl = nullptr;

class AlacClient : public ::testing::TestWithParam<DecodeCase> {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(engine.Load());
        void* vxaa = dlopen(TINDOR_LIB_DIR "vxaa.dll", RTLD_NOW);
        ASSERT_NE(vxaa, nullptr) << dlerror();
        AlacStreamCreateFile = reinterpret_cast<decltype(AlacStreamCreateFile)>(
            dlsym(vxaa, "Vexo_ALAC_StreamCreateFile"));
        AlacStreamCreateUrl = reinterpret_cast<decltype(AlacStreamCreateUrl)>(
            dlsym(vxaa, "Vexo_ALAC_StreamCreateURL"));
        ASSERT_TRUE(AlacStreamCreateFile && AlacStreamCreateUrl);
    }
};

TEST_P(AlacClient, ReadsAndPositionsAsThePlayerNeeds) {
    const DecodeCase& c = GetParam();
    std::u16string wide;
    for (char ch : Fixture(c.file))
        wide += char16_t(uint8_t(ch));
    VexoStream s = AlacStreamCreateFile(0, wide.c_str(), 0, 0, 0x80200110);
    ASSERT_NE(s, 0u) << engine.ErrorGetCode();
    EXPECT_EQ(engine.ErrorGetCode(), 0);
    std::vector<float> expected = ExpectedOutput(c);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(engine.ChannelGetLength(s, 0), expected.size() * 4);
    std::vector<uint8_t> got = engine.ReadAll(s, 100008);
    ASSERT_NO_FATAL_FAILURE(ExpectDecodedAs(got, expected, c.channels));
    uint8_t buffer[8];
    EXPECT_EQ(engine.ChannelGetData(s, buffer, 0), 0);
    EXPECT_LT(engine.ChannelGetData(s, buffer, 8), 0);
    // Every position but 0 lies inside a 4096-frame packet.
    EXPECT_EQ(FirstMisplacedFrame(engine, s, got), -1);
    EXPECT_EQ(ExpectRateAndResolution(engine, s, c).ctype, 0x10E00u);
    EXPECT_EQ(engine.StreamFree(s), 1);
}

INSTANTIATE_TEST_SUITE_P(Alac, AlacClient,
                         ::testing::Values(DecodeCase{"alac16.m4a", 2, 44100, 16},
                                           DecodeCase{"alac24.m4a", 2, 48000, 24},
                                           DecodeCase{"alac_five.m4a", 5, 44100, 16},
                                           DecodeCase{"alac_six.m4a", 6, 44100, 16},
                                           DecodeCase{"alac_seven.m4a", 7, 44100, 16},
                                           // Cut short: it ends with its last whole packet,
                                           // as ffmpeg ends it, and its length says so.
                                           DecodeCase{"ten_m4a_cut.m4a", 2, 44100, 16}),
                         DecodeCaseName);

// Over a download that arrives slowly the plug-in returns what has arrived without the end
// bit; the engine waits and fills every request. A file whose media data precedes its movie
// cannot be played while it downloads: 6000.
TEST_F(AlacClient, DownloadArrivingSlowly) {
    SlowHttpServer server(ReadFileBytes(Fixture("alac16_fast.m4a")), 4096, 4);
    std::string url = server.Url();
    VexoStream s = AlacStreamCreateUrl(url.c_str(), 0, 0x00200100, nullptr, nullptr);
    ASSERT_NE(s, 0u) << engine.ErrorGetCode();
    std::vector<float> ref = ReadFloats(Fixture("alac16.ref"));
    EXPECT_EQ(engine.ChannelGetLength(s, 0), ref.size() * 4);
    std::vector<uint8_t> got = engine.ReadAll(s, 65536);
    ASSERT_EQ(got.size(), ref.size() * 4);
    EXPECT_EQ(std::memcmp(got.data(), ref.data(), got.size()), 0);
    EXPECT_EQ(engine.StreamFree(s), 1);

    SlowHttpServer late(ReadFileBytes(Fixture("alac16.m4a")), 65536, 0);
    url = late.Url();
    EXPECT_EQ(AlacStreamCreateUrl(url.c_str(), 0, 0x00200100, nullptr, nullptr), 0u);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_MP4_MDAT_FIRST);
}

} // namespace
