// Helpers shared by the ALAC tests: fixture paths, ffmpeg as the reference decoder.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

namespace alactest {

std::string FixturePath(const std::string& name); // in the ALAC fixture folder
std::string TempPath(const std::string& name);    // scratch files of one test run
// ffmpeg's decode of a file ("f32le" or "s16le"); empty when ffmpeg refuses it. The Windows
// build, which cannot start ffmpeg, takes the decode the Linux build made of the same bytes.
std::vector<uint8_t> FfmpegDecode(const std::string& path, const std::string& format);

template <typename T> std::vector<T> As(const std::vector<uint8_t>& bytes) {
    std::vector<T> v(bytes.size() / sizeof(T));
    if (!v.empty()) __builtin_memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

} // namespace alactest

#include "tests/alac/mp4_writer.h"
#include "tests/alac/packet_writer.h"

namespace alactest {

// A track of packets made by the packet writer from known samples (interleaved).
struct BuiltTrack {
    PacketConfig config;
    Mp4Track track;
    std::vector<int32_t> samples;
};

// `frames` frames in packets of config.frameLength; the last one is a partial frame.
BuiltTrack BuildTrack(const PacketConfig& config, uint32_t frames);
std::vector<float> ExpectedFloat(const BuiltTrack& t);
std::vector<int16_t> ExpectedInt16(const BuiltTrack& t);

} // namespace alactest
