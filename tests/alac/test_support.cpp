/*
 * Supplies the two references a decoder is compared with: ffmpeg's decode of a file, and tracks
 * packed from samples known beforehand. Decodes are kept under a name derived from the input's
 * bytes, so both builds reach the same entry whatever the input's path. BuildTrack makes the
 * samples and their packets, and the two Expected functions convert those same samples at the
 * track's bit depth.
 */
#include "tests/alac/test_support.h"
#include "tests/alac/test_engine.h"
#include <algorithm>
#include <filesystem>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace alactest {

std::string FixturePath(const std::string& name) {
    return std::string(TINDOR_FIXTURE_DIR) + "alac/" + name;
}

std::string TempPath(const std::string& name) {
    // Runs once per process, at the first call; the process id keeps parallel test runs in
    // separate folders.
    static std::string dir = [] {
        std::string d = std::string(TINDOR_FIXTURE_DIR) + "alac-tmp-" + std::to_string(getpid());
        std::filesystem::create_directories(d);
        return d + "/";
    }();
    return dir + name;
}

namespace {

// Where a decode is kept: named by the input's bytes (FNV-1a) and the output format.
std::string KeptDecodeName(const std::string& path, const std::string& format) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (uint8_t b : ReadFile(path)) {
        hash ^= b;
        hash *= 0x100000001b3u;
    }
    char name[32];
    // Sixteen padded digits and a dot, so the format becomes the file's extension.
    snprintf(name, sizeof name, "%016llx.", static_cast<unsigned long long>(hash));
    return "ffmpeg-decodes/" + std::string(name) + format;
}

} // namespace

#ifdef _WIN32
std::vector<uint8_t> FfmpegDecode(const std::string& path, const std::string& format) {
    std::string kept = TINDOR_LINUX_FIXTURE_DIR + KeptDecodeName(path, format);
    std::vector<uint8_t> bytes = ReadFile(kept);
    if (bytes.empty())
        fprintf(stderr, "No ffmpeg decode %s from the Linux build: run its tests first.\n",
                kept.c_str());
    return bytes;
}
#else
std::vector<uint8_t> FfmpegDecode(const std::string& path, const std::string& format) {
    std::string out = path + "." + format;
    std::string cmd = "ffmpeg -hide_banner -loglevel quiet -nostdin -y -i '" + path + "' -f " +
                      format + " '" + out + "'";
    if (system(cmd.c_str()) != 0) return {};
    // Kept for the Windows build; renamed into place, as tests run side by side.
    std::filesystem::path kept = std::string(TINDOR_FIXTURE_DIR) + KeptDecodeName(path, format);
    std::filesystem::create_directories(kept.parent_path());
    // The copy goes to a name of this process's own in the target folder, so the rename stays
    // within one file system and a reader never meets a half-written file.
    std::filesystem::path partial = kept.string() + "." + std::to_string(getpid());
    std::filesystem::copy_file(out, partial, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(partial, kept);
    return ReadFile(out);
}
#endif

} // namespace alactest

namespace alactest {

BuiltTrack BuildTrack(const PacketConfig& c, uint32_t frames) {
    BuiltTrack b;
    b.config = c;
    b.track.cookie = MakeCookie(c);
    b.track.sampleRate = c.sampleRate;
    b.track.channels = c.channels;
    // A third of full scale leaves room for the noise: at 16 bits, 32768 / 3 gives 10922. The
    // 64-bit shift keeps a depth of 32 from overflowing.
    int32_t amplitude = int32_t((1ll << (c.bitDepth - 1)) / 3);
    b.samples.resize(size_t(frames) * c.channels);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t ch = 0; ch < c.channels; ++ch) {
            seed = seed * 1103515245 + 12345;
            // The remainder is 0 to 63, so the noise runs from -32 to 31; the fixed seed repeats
            // it in every run.
            int32_t noise = int32_t(seed >> 16) % 64 - 32;
            // Each channel gets its own frequency, so swapped channels show up in a comparison.
            double t = double(i) / 100.0 * (ch + 1);
            b.samples[size_t(i) * c.channels + ch] = int32_t(amplitude * __builtin_sin(t)) + noise;
        }
    // With 10000 frames and a frameLength of 4096, the packets hold 4096, 4096 and 1808 frames;
    // only the last sets partialFrames.
    for (uint32_t start = 0; start < frames; start += c.frameLength) {
        uint32_t n = std::min(c.frameLength, frames - start);
        BitWriter w;
        ElementOptions o;
        if (n < c.frameLength) o.partialFrames = n;
        uint32_t ch = 0;
        auto column = [&](uint32_t k) {
            std::vector<int32_t> v(n);
            for (uint32_t i = 0; i < n; ++i)
                v[i] = b.samples[size_t(start + i) * c.channels + k];
            return v;
        };
        // Channels are written in pairs, and an odd last one alone: three channels give a pair of
        // 0 and 1, then a single 2.
        for (; ch + 2 <= c.channels; ch += 2)
            WritePair(w, c, column(ch), column(ch + 1), o);
        if (ch < c.channels) WriteSingle(w, c, column(ch), o);
        WriteEnd(w);
        b.track.packets.push_back(w.bytes);
    }
    // The table has to match the packets above: 10000 frames give {2, 4096} and {1, 1808}, while
    // an exact multiple gets no second entry.
    uint32_t full = frames / c.frameLength, rest = frames % c.frameLength;
    if (full) b.track.timeToSample.push_back({full, c.frameLength});
    if (rest) b.track.timeToSample.push_back({1, rest});
    return b;
}

std::vector<float> ExpectedFloat(const BuiltTrack& t) {
    std::vector<float> v;
    for (int32_t s : t.samples)
        v.push_back(ToFloat(s, t.config.bitDepth));
    return v;
}

std::vector<int16_t> ExpectedInt16(const BuiltTrack& t) {
    std::vector<int16_t> v;
    for (int32_t s : t.samples)
        v.push_back(ToInt16(s, t.config.bitDepth));
    return v;
}

} // namespace alactest
