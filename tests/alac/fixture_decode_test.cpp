// Every ffmpeg-made fixture decodes exactly as ffmpeg decodes it, in both sample forms (6 and
// 8 channels in the reordered layout, which is ffmpeg's output order), and any pattern of
// request sizes gives the bytes of one whole read.
#include "alac/exports.h"
#include "tests/alac/test_engine.h"
#include "tests/alac/test_support.h"
#include <gtest/gtest.h>

using namespace alactest;

namespace {

const char* const Fixtures[] = {
    "mono16_44k",
    "stereo16_44k",
    "stereo16_44k_faststart",
    "stereo16_level0",
    "stereo16_level2",
    "mono24_48k",
    "stereo24_88k",
    "stereo24_96k",
    "stereo24_192k_faststart",
    "silence16",
    "noise16",
    "noise24",
    "same16",
    "quiet16",
    "pink24_96k",
    "surround6_16",
    "surround6_24",
    "surround8_16",
    "surround8_24",
    "single_frame",
    "single_short_packet",
    "two_packets_short_last",
};

constexpr uint32_t PlayFlags = 0x80200110;    // float
constexpr uint32_t IntegerFlags = 0x80200010; // 16-bit

VexoStream Open(const std::string& name, uint32_t flags) {
    std::string path = FixturePath(name + ".m4a");
    std::u16string wide(path.begin(), path.end());
    return alac::StreamCreateFile(&Services, 0, wide.c_str(), 0, 0, flags);
}

class FixtureDecode : public ::testing::TestWithParam<const char*> {
  protected:
    void TearDown() override { ResetEngine(); }
};

TEST_P(FixtureDecode, MatchesFfmpegInBothForms) {
    std::string name = GetParam();
    for (auto [flags, ext] : {std::pair{PlayFlags, ".f32"}, std::pair{IntegerFlags, ".s16"}}) {
        std::vector<uint8_t> reference = ReadFile(FixturePath(name + ext));
        ASSERT_FALSE(reference.empty()) << name << ext;
        VexoStream h = Open(name, flags);
        ASSERT_NE(h, 0u) << name << " error " << Engine.errorCode;
        EXPECT_EQ(Engine.errorCode, 0);
        const VexoStreamFunctions* f = StreamOf(h).functions;
        EXPECT_EQ(f->length(StreamOf(h).user, 0), reference.size()) << name << ext;
        EXPECT_EQ(StreamOf(h).flags & 0x100, flags & 0x100);
        std::vector<uint8_t> got = ReadAll(h, 1 << 16);
        ASSERT_EQ(got.size(), reference.size()) << name << ext;
        EXPECT_TRUE(got == reference) << name << ext << " differs";
        FreeStream(h);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureDecode, ::testing::ValuesIn(Fixtures));

// Requests of 1 frame, one packet's frames, one frame less, and sizes that are not whole
// frames give the same bytes as one whole read, also through the reorderings.
TEST(FixtureRequests, AnyRequestSizeGivesTheWholeRead) {
    for (const char* name : {"stereo16_44k", "mono24_48k", "surround6_16", "surround8_24"}) {
        VexoStream whole = Open(name, PlayFlags);
        ASSERT_NE(whole, 0u);
        uint32_t channels = StreamOf(whole).chans;
        std::vector<uint8_t> reference = ReadAll(whole, 1 << 22);
        uint32_t frame = channels * 4;
        for (uint32_t request : {frame, 4096 * frame, 4095 * frame, frame * 3 + 4, 4 * 7u}) {
            VexoStream h = Open(name, PlayFlags);
            ASSERT_NE(h, 0u);
            std::vector<uint8_t> got = ReadAll(h, request);
            EXPECT_TRUE(got == reference) << name << " request " << request;
        }
        ResetEngine();
    }
}

} // namespace
