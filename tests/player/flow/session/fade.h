// A square wave to hear a fade on, and the check that a capture ends in the fade.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace session {

// Interleaved stereo frames at 44.1 kHz: a square wave of level and -level, 441 Hz.
inline std::vector<int16_t> SquareWave(size_t frames, int16_t level) {
    std::vector<int16_t> square(frames * 2);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 2 / 50) % 2 ? level : int16_t(-level);
    return square;
}

// Output 0 of a 44.1 kHz capture of `outputs` interleaved outputs: full level a second before
// the last sound, and the last 50 ms faded out.
inline void ExpectFadedEnd(const std::vector<int16_t>& capture, size_t outputs, int16_t level) {
    std::vector<int> heard;
    for (size_t at = 0; at + outputs <= capture.size(); at += outputs)
        heard.push_back(std::abs(int(capture[at])));
    const auto last = std::find_if(heard.rbegin(), heard.rend(), [](int v) { return v != 0; });
    ASSERT_NE(last, heard.rend());
    const size_t end = size_t(heard.rend() - last);
    ASSERT_GT(end, size_t(44100)) << "more than a second was played";
    const auto loudest = [&](size_t from, size_t to) {
        return *std::max_element(heard.begin() + std::ptrdiff_t(from),
                                 heard.begin() + std::ptrdiff_t(to));
    };
    EXPECT_EQ(loudest(end - 44100, end - 40000), level) << "full level before the fade";
    EXPECT_LT(loudest(end - 2205, end), level / 20) << "the last 50 ms are faded out";
}

} // namespace session
