// Decodes an audio file through the engine libraries exactly as the player's loader opens it,
// and writes the raw stream (interleaved stereo 32-bit float).
//
//   decode [--lib DIR] [--range START:END] INPUT OUTPUT.f32
//
// WAV and AIFF go through Vexo_StreamCreateFile, FLAC through vexu.dll, M4A through vxaa.dll;
// the path is passed as UTF-16 with flags 0x80200110. START and END are byte offsets of the
// decoded stream, as a CUE range is. Prints the stream's length, rate and the bytes written,
// and on standard error "damaged N frames" when N frames did not decode and came out as silence.
#include "outside/include/vexo.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t PlayFlags = 0x80200110;
constexpr uint32_t ChunkBytes = 81608704;

using CreateFile = VexoStream (*)(int32_t, const void*, uint64_t, uint64_t, uint32_t);

std::u16string Utf8ToUtf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        uint32_t c = uint8_t(s[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
        ++i;
        for (int k = 0; k < extra && i < s.size(); ++k, ++i)
            c = (c << 6) | (uint8_t(s[i]) & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

void* Resolve(void* lib, const char* name) {
    void* p = lib ? dlsym(lib, name) : nullptr;
    if (p == nullptr) std::fprintf(stderr, "decode: %s not found\n", name);
    return p;
}

std::string Extension(const std::string& path) {
    size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(uint8_t(c)));
    return ext;
}

} // namespace

int main(int argc, char** argv) {
    std::string libDir = TINDOR_LIB_DIR;
    std::string input, output;
    bool ranged = false;
    uint64_t start = 0, end = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--lib" && i + 1 < argc) {
            libDir = std::string(argv[++i]) + "/";
        } else if (a == "--range" && i + 1 < argc) {
            ranged = std::sscanf(argv[++i], "%lu:%lu", &start, &end) == 2 && end >= start;
            if (!ranged) {
                std::fprintf(stderr, "decode: bad range %s\n", argv[i]);
                return 2;
            }
        } else if (input.empty()) {
            input = a;
        } else {
            output = a;
        }
    }
    if (input.empty() || output.empty()) {
        std::fprintf(stderr, "usage: decode [--lib DIR] [--range START:END] INPUT OUTPUT.f32\n");
        return 2;
    }
    void* vexo = dlopen((libDir + "vexo.dll").c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (vexo == nullptr) {
        std::fprintf(stderr, "decode: %s\n", dlerror());
        return 1;
    }
    std::string ext = Extension(input);
    const char* creatorLib = ext == "flac" ? "vexu.dll" : ext == "m4a" ? "vxaa.dll" : nullptr;
    const char* creatorName = ext == "flac"  ? "Vexo_FLAC_StreamCreateFile"
                              : ext == "m4a" ? "Vexo_ALAC_StreamCreateFile"
                                             : "Vexo_StreamCreateFile";
    void* lib = creatorLib ? dlopen((libDir + creatorLib).c_str(), RTLD_NOW) : vexo;
    if (lib == nullptr) {
        std::fprintf(stderr, "decode: %s\n", dlerror());
        return 1;
    }
    auto create = reinterpret_cast<CreateFile>(Resolve(lib, creatorName));
    auto errorCode = reinterpret_cast<int32_t (*)()>(Resolve(vexo, "Vexo_ErrorGetCode"));
    auto getLength = reinterpret_cast<uint64_t (*)(VexoStream, uint32_t)>(
        Resolve(vexo, "Vexo_ChannelGetLength"));
    auto setPosition = reinterpret_cast<int32_t (*)(VexoStream, uint64_t, uint32_t)>(
        Resolve(vexo, "Vexo_ChannelSetPosition"));
    auto getData = reinterpret_cast<int32_t (*)(VexoStream, void*, uint32_t)>(
        Resolve(vexo, "Vexo_ChannelGetData"));
    auto getAttribute = reinterpret_cast<int32_t (*)(VexoStream, uint32_t, float*)>(
        Resolve(vexo, "Vexo_ChannelGetAttribute"));
    auto streamFree = reinterpret_cast<int32_t (*)(VexoStream)>(Resolve(vexo, "Vexo_StreamFree"));
    if (!create || !errorCode || !getLength || !setPosition || !getData || !getAttribute ||
        !streamFree)
        return 1;

    std::u16string wide = Utf8ToUtf16(input);
    VexoStream stream = create(0, wide.c_str(), 0, 0, PlayFlags);
    if (stream == 0) {
        std::fprintf(stderr, "decode: cannot open %s: engine error %d\n", input.c_str(),
                     errorCode());
        return 1;
    }
    uint64_t length = getLength(stream, VEXO_POS_BYTE);
    float rate = 0;
    getAttribute(stream, VEXO_ATTRIB_FREQ, &rate);
    if (ranged && !setPosition(stream, start, VEXO_POS_BYTE)) {
        std::fprintf(stderr, "decode: cannot position at %lu: engine error %d\n", start,
                     errorCode());
        streamFree(stream);
        return 1;
    }
    FILE* out = std::fopen(output.c_str(), "wb");
    if (out == nullptr) {
        std::perror(output.c_str());
        streamFree(stream);
        return 1;
    }
    std::vector<uint8_t> buffer(ChunkBytes);
    uint64_t written = 0;
    bool failed = false;
    for (;;) {
        uint64_t want = ChunkBytes;
        if (ranged) want = std::min<uint64_t>(want, end - start - written);
        if (want == 0) break;
        int32_t got = getData(stream, buffer.data(), uint32_t(want));
        if (got <= 0) break;
        if (std::fwrite(buffer.data(), 1, size_t(got), out) != size_t(got)) failed = true;
        written += uint64_t(got);
        if (uint64_t(got) < want) break;
    }
    if (std::fclose(out) != 0) failed = true;
    float damaged = 0;
    getAttribute(stream, VEXO_ATTRIB_DAMAGED, &damaged);
    // The length as it stands at the end: a file cut short ends where its data ends.
    length = getLength(stream, VEXO_POS_BYTE);
    streamFree(stream);
    if (failed) {
        std::fprintf(stderr, "decode: cannot write %s\n", output.c_str());
        std::remove(output.c_str());
        return 1;
    }
    std::printf("length %lu\nrate %.0f\nwritten %lu\n", length, rate, written);
    if (damaged > 0) std::fprintf(stderr, "damaged %.0f frames\n", double(damaged));
    return 0;
}
