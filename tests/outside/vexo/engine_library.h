// The engine and the FLAC plug-in loaded by file name, as the player loads them, and the
// helpers the engine's tests share.
#pragma once

#include "outside/include/vexo.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

// Load resolves the exported functions of two libraries into typed pointers, and Open, ReadAll and
// the free helpers call through those pointers, so nothing here works until Load has returned
// true. A test opens a stream with Open, drains it with ReadAll, and hands the bytes to
// FirstMisplacedFrame as the reference for its seeks. The other helpers build the expected side:
// Fixture finds a file, ReadFileBytes and ReadFloats load it, and ExpectedStereo turns a reference
// decode into the engine's output layout. Throughout, one output frame is 8 bytes: a left and a
// right 32-bit float.
struct EngineLibrary {
    void* vexo = nullptr;
    void* vexu = nullptr;
    decltype(&Vexo_GetVersion) GetVersion = nullptr;
    decltype(&Vexo_ErrorGetCode) ErrorGetCode = nullptr;
    decltype(&Vexo_SetConfig) SetConfig = nullptr;
    decltype(&Vexo_Init) Init = nullptr;
    decltype(&Vexo_SetDevice) SetDevice = nullptr;
    decltype(&Vexo_Free) Free = nullptr;
    decltype(&Vexo_StreamCreateFile) StreamCreateFile = nullptr;
    decltype(&Vexo_StreamFree) StreamFree = nullptr;
    decltype(&Vexo_StreamGetFilePosition) StreamGetFilePosition = nullptr;
    decltype(&Vexo_ChannelGetData) ChannelGetData = nullptr;
    decltype(&Vexo_ChannelGetLength) ChannelGetLength = nullptr;
    decltype(&Vexo_ChannelGetPosition) ChannelGetPosition = nullptr;
    decltype(&Vexo_ChannelSetPosition) ChannelSetPosition = nullptr;
    decltype(&Vexo_ChannelBytes2Seconds) ChannelBytes2Seconds = nullptr;
    decltype(&Vexo_ChannelGetAttribute) ChannelGetAttribute = nullptr;
    decltype(&Vexo_ChannelGetInfo) ChannelGetInfo = nullptr;
    decltype(&Vexo_ChannelSetDevice) ChannelSetDevice = nullptr;
    decltype(&Vexo_ChannelStop) ChannelStop = nullptr;
    decltype(&Vexo_ChannelUpdate) ChannelUpdate = nullptr;
    decltype(&Vexo_FLAC_StreamCreateFile) FlacStreamCreateFile = nullptr;
    // Points at the exported table itself: the address dlsym gives for `_` is used as the table,
    // not called as a function.
    const VexoServices* services = nullptr;

    bool Load() {
        // The engine goes first and with RTLD_GLOBAL, so its symbols can satisfy imports of
        // libraries loaded later. RTLD_NOW makes an unresolved import fail here and not in the
        // middle of a test.
        vexo = dlopen(TINDOR_LIB_DIR "vexo.dll", RTLD_NOW | RTLD_GLOBAL);
        vexu = dlopen(TINDOR_LIB_DIR "vexu.dll", RTLD_NOW);
        if (!vexo || !vexu) {
            std::fprintf(stderr, "%s\n", dlerror());
            return false;
        }
// The cast takes its type from the field, which took it from the declaration in vexo.h, so a
// signature is written in one place. The exported name is plain text that the compiler cannot
// check; a misspelt one gives null.
#define VEXO_BIND(field, name) field = reinterpret_cast<decltype(field)>(dlsym(vexo, name))
        VEXO_BIND(GetVersion, "Vexo_GetVersion");
        VEXO_BIND(ErrorGetCode, "Vexo_ErrorGetCode");
        VEXO_BIND(SetConfig, "Vexo_SetConfig");
        VEXO_BIND(Init, "Vexo_Init");
        VEXO_BIND(SetDevice, "Vexo_SetDevice");
        VEXO_BIND(Free, "Vexo_Free");
        VEXO_BIND(StreamCreateFile, "Vexo_StreamCreateFile");
        VEXO_BIND(StreamFree, "Vexo_StreamFree");
        VEXO_BIND(StreamGetFilePosition, "Vexo_StreamGetFilePosition");
        VEXO_BIND(ChannelGetData, "Vexo_ChannelGetData");
        VEXO_BIND(ChannelGetLength, "Vexo_ChannelGetLength");
        VEXO_BIND(ChannelGetPosition, "Vexo_ChannelGetPosition");
        VEXO_BIND(ChannelSetPosition, "Vexo_ChannelSetPosition");
        VEXO_BIND(ChannelBytes2Seconds, "Vexo_ChannelBytes2Seconds");
        VEXO_BIND(ChannelGetAttribute, "Vexo_ChannelGetAttribute");
        VEXO_BIND(ChannelGetInfo, "Vexo_ChannelGetInfo");
        VEXO_BIND(ChannelSetDevice, "Vexo_ChannelSetDevice");
        VEXO_BIND(ChannelStop, "Vexo_ChannelStop");
        VEXO_BIND(ChannelUpdate, "Vexo_ChannelUpdate");
        VEXO_BIND(services, "_");
#undef VEXO_BIND
        FlacStreamCreateFile = reinterpret_cast<decltype(FlacStreamCreateFile)>(
            dlsym(vexu, "Vexo_FLAC_StreamCreateFile"));
        // One missing symbol makes the whole load fail, before a test can call through null. A new
        // field needs its declaration, its binding and a term in this chain.
        return GetVersion && ErrorGetCode && SetConfig && Init && SetDevice && Free &&
               StreamCreateFile && StreamFree && StreamGetFilePosition && ChannelGetData &&
               ChannelGetLength && ChannelGetPosition && ChannelSetPosition &&
               ChannelBytes2Seconds && ChannelGetAttribute && ChannelGetInfo && ChannelSetDevice &&
               ChannelStop && ChannelUpdate && services && FlacStreamCreateFile;
    }

    // The creator the player's loader uses for the file's extension.
    VexoStream Open(const std::string& path, uint32_t flags = 0x00200100) const {
        // The size test keeps `size() - 5` from wrapping on short paths and asks for at least one
        // character before the extension. "a.flac" goes to the plug-in; ".flac" and "a.FLAC" go to
        // the engine's own creator, because the comparison is case-sensitive.
        bool flac = path.size() > 5 && path.compare(path.size() - 5, 5, ".flac") == 0;
        return (flac ? FlacStreamCreateFile : StreamCreateFile)(0, path.c_str(), 0, 0, flags);
    }

    // Reads the stream to its end in requests of `chunk` bytes.
    std::vector<uint8_t> ReadAll(VexoStream stream, uint32_t chunk = 100000) const {
        // `chunk` must be a multiple of 8. The engine returns whole frames, so a request of 32797
        // bytes gives 32792, which the loop below would take for the end of the stream.
        std::vector<uint8_t> out;
        std::vector<uint8_t> buffer(chunk);
        for (;;) {
            int32_t got = ChannelGetData(stream, buffer.data(), chunk);
            if (got <= 0) break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
            // A short read is taken as the end, which saves the call that would report it. With
            // 250000 bytes and the default chunk the reads are 100000, 100000 and 50000; a length
            // that divides evenly takes one more call, which ends the loop above.
            if (uint32_t(got) < chunk) break;
        }
        return out;
    }
};

// Positions the stream on a few frames (across decoder blocks, both ways) and compares what
// it reads there with `all`, read from the start; gives the first frame that differs, or -1.
inline int64_t FirstMisplacedFrame(const EngineLibrary& engine, VexoStream s,
                                   const std::vector<uint8_t>& all) {
    uint64_t frames = all.size() / 8;
    std::vector<uint8_t> buffer(4096 * 8);
    // The order matters: middle, back to 1, forward past 4096, on to the last frame, back to a
    // third, then the start.
    for (uint64_t frame :
         {frames / 2, uint64_t(1), uint64_t(4097), frames - 1, frames / 3 + 7, uint64_t(0)}) {
        // Skips targets a short stream lacks. For empty data `frames - 1` wraps to a huge value
        // and is skipped as well, so the result is -1.
        if (frame >= frames) continue;
        // The request below is for the full 32768 bytes whatever is left, so a position near the
        // end also checks the short count: from the last frame, 8 bytes.
        uint64_t want = std::min<uint64_t>(buffer.size(), (frames - frame) * 8);
        // The order of these conditions is the test itself: seek, confirm the position before
        // reading moves it, read, then compare. The comparison runs only once the byte count is
        // right.
        if (engine.ChannelSetPosition(s, frame * 8, 0) != 1 ||
            engine.ChannelGetPosition(s, 0) != frame * 8 ||
            engine.ChannelGetData(s, buffer.data(), uint32_t(buffer.size())) != int32_t(want) ||
            std::memcmp(buffer.data(), all.data() + frame * 8, size_t(want)) != 0)
            return int64_t(frame);
    }
    return -1;
}

// No separator is added, so TINDOR_FIXTURE_DIR has to end in one. An empty name gives the
// directory.
inline std::string Fixture(const std::string& name) {
    return std::string(TINDOR_FIXTURE_DIR) + "engine/" + name;
}

// A file that cannot be opened gives an empty result, the same as an empty file, so callers have
// to check for that.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// Copies the bytes in the machine's own order and drops an incomplete last value: 10 bytes give 2
// floats.
inline std::vector<float> ReadFloats(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::vector<float> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// ffmpeg's decode in the engine's form: mono doubled, more channels through the downmix the
// engine documents (front pair 1, other channels 1/sqrt 2, low frequency 0, each side
// normalised to a sum of 1).
inline std::vector<float> ExpectedStereo(const std::vector<float>& ref, uint32_t channels) {
    // `channels` must be 1, 2 or 5 to 8. Those are the layouts that have a branch or a table here.
    if (channels == 2) return ref;
    size_t frames = ref.size() / channels;
    std::vector<float> out(frames * 2);
    if (channels == 1) {
        for (size_t i = 0; i < frames; ++i)
            out[2 * i] = out[2 * i + 1] = ref[i];
        return out;
    }
    // Raw weights of the left and right side in ffmpeg's order.
    // 5.0: front left, front right, centre, back left, back right;
    // 5.1: front left, front right, centre, low frequency, back left, back right;
    // 6.1(back): 5.1, then back centre; 7.1: 5.1, then side left, side right.
    const double s = 0.70710678118654752;
    // Row 0 feeds the left output and row 1 the right, with one column for each input channel. The
    // centre has weight in both rows.
    const double five[2][5] = {{1, 0, s, s, 0}, {0, 1, s, 0, s}};
    const double six[2][6] = {{1, 0, s, 0, s, 0}, {0, 1, s, 0, 0, s}};
    const double seven[2][7] = {{1, 0, s, 0, s, 0, s}, {0, 1, s, 0, 0, s, s}};
    const double eight[2][8] = {{1, 0, s, 0, s, 0, s, 0}, {0, 1, s, 0, 0, s, 0, s}};
    float weight[2][8] = {};
    for (int side = 0; side < 2; ++side) {
        const double* raw = channels == 5   ? five[side]
                            : channels == 6 ? six[side]
                            : channels == 7 ? seven[side]
                                            : eight[side];
        // For 5.1 the left weights are 1, s and s, which sum to about 2.4142; after the division
        // the front has 0.4142 and the centre and back left 0.2929 each.
        double sum = 0;
        for (uint32_t c = 0; c < channels; ++c)
            sum += raw[c];
        for (uint32_t c = 0; c < channels; ++c)
            weight[side][c] = float(raw[c] / sum);
    }
    // The sums are kept in float, so another order of additions can differ in the last bits.
    for (size_t i = 0; i < frames; ++i) {
        float l = 0, r = 0;
        for (uint32_t c = 0; c < channels; ++c) {
            l += weight[0][c] * ref[i * channels + c];
            r += weight[1][c] * ref[i * channels + c];
        }
        out[2 * i] = l;
        out[2 * i + 1] = r;
    }
    return out;
}
