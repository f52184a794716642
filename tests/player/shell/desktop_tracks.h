// The desktop test's music: short 16-bit stereo tracks at 44.1 kHz written as WAV, FLAC
// (flac), M4A with Apple Lossless (ffmpeg) and a CUE sheet over a FLAC file, each with its
// decoded stream known from the samples it was made of.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/player/flow/session/wav_file.h"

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

inline bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// The file of that extension (wav, flac, m4a) holding the samples.
inline bool WriteTrack(const fs::path& path, const std::vector<int16_t>& samples) {
    const std::string extension = path.extension().string();
    const fs::path wav = extension == ".wav" ? path : fs::path(path.string() + ".source.wav");
    session::WriteWav(wav, TrackRate, samples);
    if (extension == ".wav") return fs::exists(path);
    bool made = fs::exists(wav);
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
