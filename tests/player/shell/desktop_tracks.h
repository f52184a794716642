// The desktop test's music: short 16-bit stereo tracks at 44.1 kHz written as WAV, FLAC
// (flac), M4A with Apple Lossless (ffmpeg) and a CUE sheet over a FLAC file, each with its
// decoded stream known from the samples it was made of.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace desktop {

namespace fs = std::filesystem;

constexpr int32_t TrackRate = 44100;

// Frame i of channel c: a quiet tone of its own period per seed, with the seed in the low
// bits, so that every track's bytes differ from every other's.
inline std::vector<int16_t> ToneSamples(uint32_t frames, int seed) {
    std::vector<int16_t> samples(size_t(frames) * 2);
    const uint32_t period = 40 + uint32_t(seed) * 6;
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < 2; ++c) {
            const int32_t phase = int32_t((i + c * 7) % period) - int32_t(period / 2);
            samples[size_t(i) * 2 + c] = int16_t(phase * 300 + seed * 16 + int32_t(i % 5));
        }
    return samples;
}

inline bool WriteWav(const fs::path& path, const std::vector<int16_t>& samples) {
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
    u32(uint32_t(TrackRate));
    u32(uint32_t(TrackRate) * 4);
    u16(4);
    u16(16);
    h += "data";
    u32(size);
    std::ofstream out(path, std::ios::binary);
    out << h;
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(size));
    return bool(out);
}

inline bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// The file of that extension (wav, flac, m4a) holding the samples.
inline bool WriteTrack(const fs::path& path, const std::vector<int16_t>& samples) {
    const std::string extension = path.extension().string();
    if (extension == ".wav") return WriteWav(path, samples);
    const fs::path wav = path.string() + ".source.wav";
    bool made = WriteWav(wav, samples);
    if (extension == ".flac")
        made =
            made && Run("flac --silent --force -o '" + path.string() + "' '" + wav.string() + "'");
    else
        made = made && Run("ffmpeg -nostdin -v error -y -i '" + wav.string() + "' -c:a alac '" +
                           path.string() + "'");
    fs::remove(wav);
    return made;
}

// The decoded stream of those samples: floats of sample × 2^-15, as the engine gives them.
inline std::vector<uint8_t> Decoded(const std::vector<int16_t>& samples, size_t firstFrame = 0,
                                    size_t frames = SIZE_MAX) {
    std::vector<uint8_t> bytes;
    const size_t end =
        std::min(samples.size() / 2, frames == SIZE_MAX ? SIZE_MAX : firstFrame + frames);
    for (size_t i = firstFrame * 2; i < end * 2; ++i) {
        const float value = float(samples[i]) / 32768.0f;
        const auto* b = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), b, b + 4);
    }
    return bytes;
}

} // namespace desktop
