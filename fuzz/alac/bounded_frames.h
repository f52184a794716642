// Keeps a fuzzed M4A's decoded length bounded: a cookie may ask for packets of up to 2^20
// frames, each decoded whole however little is read, which costs seconds per input under the
// sanitizers. Every frame length that follows an "alac" tag is cut to 4096; the rest of the
// input is left as the fuzzer made it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace alacfuzz {

constexpr uint32_t FrameLengthBound = 4096;

inline const std::vector<uint8_t>& WithBoundedFrames(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> file;
    file.assign(data, data + size);
    // The cookie's "alac" atom: tag, 4 bytes of version and flags, then the frame length.
    for (size_t p = 0; p + 12 <= size; ++p) {
        if (std::memcmp(&file[p], "alac", 4) != 0) continue;
        uint8_t* f = &file[p + 8];
        uint32_t length = uint32_t(f[0]) << 24 | uint32_t(f[1]) << 16 | uint32_t(f[2]) << 8 | f[3];
        if (length <= FrameLengthBound) continue;
        length = length % FrameLengthBound + 1;
        f[0] = f[1] = 0;
        f[2] = uint8_t(length >> 8);
        f[3] = uint8_t(length);
    }
    return file;
}

} // namespace alacfuzz
