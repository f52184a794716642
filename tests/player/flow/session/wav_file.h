// Small 16-bit stereo WAV files of known samples, for the tests that run the whole player.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace session {

// Interleaved 16-bit stereo frames; frame i of channel c holds (seed + i * 7 + c * 3) mod 2^16.
inline std::vector<int16_t> Samples(uint32_t frames, int seed) {
    std::vector<int16_t> samples(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            samples[size_t(i) * 2 + c] = int16_t(uint16_t(seed + i * 7 + c * 3));
    return samples;
}

inline void WriteWav(const std::filesystem::path& path, int32_t rate,
                     const std::vector<int16_t>& samples) {
    std::string h = "RIFF";
    auto u32 = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h += char((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&h](uint32_t v) {
        h += char(v & 0xFF);
        h += char((v >> 8) & 0xFF);
    };
    const uint32_t size = uint32_t(samples.size() * 2);
    u32(36 + size);
    h += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(uint32_t(rate));
    u32(uint32_t(rate) * 4);
    u16(4);
    u16(16);
    h += "data";
    u32(size);
    std::ofstream out(path, std::ios::binary);
    out << h;
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(size));
}

} // namespace session
