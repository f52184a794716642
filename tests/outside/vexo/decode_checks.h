// Checks the engine's tests share: decoded fixtures against ffmpeg's reference, and reads
// from positions against a read from the start.
#pragma once

#include "tests/outside/vexo/engine_library.h"

#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>

// A fixture and what ffmpeg reports of it; its reference lies beside it as .ref.
struct DecodeCase {
    const char* file;
    uint32_t channels; // of the file, as ffmpeg's reference has them
    uint32_t rate;
    uint32_t bits;
};

inline void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.file;
}

// Names a case after its fixture, without the extension.
inline std::string DecodeCaseName(const ::testing::TestParamInfo<DecodeCase>& info) {
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
}

// The case's reference in the engine's stereo form.
inline std::vector<float> ExpectedOutput(const DecodeCase& c) {
    std::string ref = Fixture(c.file);
    ref = ref.substr(0, ref.rfind('.')) + ".ref";
    return ExpectedStereo(ReadFloats(ref), c.channels);
}

// A downmix matches within float rounding.
inline void ExpectWithinRounding(const std::vector<uint8_t>& got,
                                 const std::vector<float>& expected) {
    ASSERT_EQ(got.size(), expected.size() * 4);
    std::vector<float> values(expected.size());
    std::memcpy(values.data(), got.data(), got.size());
    size_t bad = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (std::fabs(values[i] - expected[i]) > 1e-6f) ++bad;
    EXPECT_EQ(bad, 0u);
}

// Mono and stereo bit for bit, more channels within rounding of the documented downmix.
inline void ExpectDecodedAs(const std::vector<uint8_t>& got, const std::vector<float>& expected,
                            uint32_t channels) {
    if (channels > 2) {
        ExpectWithinRounding(got, expected);
        return;
    }
    ASSERT_EQ(got.size(), expected.size() * 4);
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size()), 0);
}

// Positions on each of `at` and reads `bufferBytes` on from there, which must be what `all`,
// read from the start, holds at that frame.
inline void ExpectReadsFromEachFrame(const EngineLibrary& engine, VexoStream s,
                                     const std::vector<uint8_t>& all,
                                     std::initializer_list<uint64_t> at, size_t bufferBytes,
                                     bool errorCodeCleared = false) {
    uint64_t frames = all.size() / 8;
    std::vector<uint8_t> buffer(bufferBytes);
    for (uint64_t frame : at) {
        ASSERT_EQ(engine.ChannelSetPosition(s, frame * 8, 0), 1) << frame;
        if (errorCodeCleared) {
            EXPECT_EQ(engine.ErrorGetCode(), 0);
        }
        EXPECT_EQ(engine.ChannelGetPosition(s, 0), frame * 8);
        int32_t want = int32_t(std::min<uint64_t>(buffer.size(), (frames - frame) * 8));
        ASSERT_EQ(engine.ChannelGetData(s, buffer.data(), uint32_t(buffer.size())), want);
        EXPECT_EQ(std::memcmp(buffer.data(), all.data() + frame * 8, size_t(want)), 0) << frame;
    }
}

// The stream reports the case's rate and resolution; gives its info for further checks.
inline VexoChannelInfo ExpectRateAndResolution(const EngineLibrary& engine, VexoStream s,
                                               const DecodeCase& c) {
    float rate = 0;
    EXPECT_EQ(engine.ChannelGetAttribute(s, VEXO_ATTRIB_FREQ, &rate), 1);
    EXPECT_EQ(rate, float(c.rate));
    VexoChannelInfo info{};
    EXPECT_EQ(engine.ChannelGetInfo(s, &info), 1);
    EXPECT_EQ(info.origres, c.bits);
    return info;
}
