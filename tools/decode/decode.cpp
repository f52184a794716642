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
#include "platform/os/files.h"
#include "platform/os/library.h"
#include "platform/os/system.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void* Resolve(os::Library* lib, const char* name) {
    void* p = os::FindEntryPoint(lib, name);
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

int main() {
    std::string libDir = TINDOR_LIB_DIR;
    std::string input, output;
    bool ranged = false;
    uint64_t start = 0, end = 0;
    // The arguments in UTF-8 on every system, so that any file name works.
    const std::vector<std::string> arguments = os::ProgramArguments();
    const size_t argc = arguments.size();
    for (size_t i = 0; i < argc; ++i) {
        const std::string& a = arguments[i];
        if (a == "--lib" && i + 1 < argc) {
            libDir = arguments[++i] + "/";
        } else if (a == "--range" && i + 1 < argc) {
            ranged =
                std::sscanf(arguments[++i].c_str(), "%" SCNu64 ":%" SCNu64, &start, &end) == 2 &&
                end >= start;
            if (!ranged) {
                std::fprintf(stderr, "decode: bad range %s\n", arguments[i].c_str());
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
    os::Library* vexo = os::OpenLibrary(libDir + "vexo.dll");
    if (vexo == nullptr) {
        std::fprintf(stderr, "decode: cannot load %svexo.dll\n", libDir.c_str());
        return 1;
    }
    std::string ext = Extension(input);
    const char* creatorLib = ext == "flac" ? "vexu.dll" : ext == "m4a" ? "vxaa.dll" : nullptr;
    const char* creatorName = ext == "flac"  ? "Vexo_FLAC_StreamCreateFile"
                              : ext == "m4a" ? "Vexo_ALAC_StreamCreateFile"
                                             : "Vexo_StreamCreateFile";
    os::Library* lib = creatorLib ? os::OpenLibrary(libDir + creatorLib) : vexo;
    if (lib == nullptr) {
        std::fprintf(stderr, "decode: cannot load %s%s\n", libDir.c_str(), creatorLib);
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
        std::fprintf(stderr, "decode: cannot position at %" PRIu64 ": engine error %d\n", start,
                     errorCode());
        streamFree(stream);
        return 1;
    }
    os::FileHandle out = os::CreateNewFile(output);
    if (out == os::InvalidFile) {
        std::fprintf(stderr, "decode: cannot create %s\n", output.c_str());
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
        if (!os::WriteAll(out, buffer.data(), size_t(got))) failed = true;
        written += uint64_t(got);
        if (uint64_t(got) < want) break;
    }
    os::CloseFile(out);
    float damaged = 0;
    getAttribute(stream, VEXO_ATTRIB_DAMAGED, &damaged);
    // The length as it stands at the end: a file cut short ends where its data ends.
    length = getLength(stream, VEXO_POS_BYTE);
    streamFree(stream);
    if (failed) {
        std::fprintf(stderr, "decode: cannot write %s\n", output.c_str());
        os::RemoveFile(output);
        return 1;
    }
    std::printf("length %" PRIu64 "\nrate %.0f\nwritten %" PRIu64 "\n", length, rate, written);
    if (damaged > 0) std::fprintf(stderr, "damaged %.0f frames\n", double(damaged));
    return 0;
}
