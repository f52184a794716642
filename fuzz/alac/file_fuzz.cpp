// An M4A file from memory: created, read to the end with seeks in between, freed.
#include "alac/exports.h"
#include "fuzz/alac/bounded_frames.h"
#include "tests/alac/test_engine.h"
#include <stddef.h>
#include <stdint.h>
#include <vector>

using namespace alactest;

namespace {
constexpr size_t MaxInput = 1 << 16;
constexpr uint32_t RoundBudget = 1 << 16; // decoded bytes read per round
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Larger inputs add no paths, only time: the seeds are a few KB.
    if (size < 1 || size > MaxInput) return 0;
    // The first byte picks the sample form and the request size.
    uint8_t mode = data[0];
    uint32_t flags = (mode & 1) ? 0x80200110 : 0x80200010;
    uint32_t request = 4 + (mode >> 1) * 61;
    const uint8_t* file = alacfuzz::WithBoundedFrames(data + 1, size - 1).data();
    VexoStream h = alac::StreamCreateFile(&Services, 1, file, 0, size - 1, flags);
    if (h) {
        const TestStream& s = StreamOf(h);
        uint64_t length = s.functions->length(s.user, 0);
        std::vector<uint8_t> buffer(request);
        for (int round = 0; round < 3; ++round) {
            // Bounded: a corrupt table may promise hours of audio.
            for (uint32_t read = 0; read < RoundBudget;) {
                uint32_t r = ReadStream(h, buffer.data(), request);
                if (r & VEXO_STREAMPROC_END) break;
                read += (r & ~VEXO_STREAMPROC_END) + 8;
            }
            uint64_t target = length / (2 + round);
            if (s.functions->canSeek(s.user, target, 0)) s.functions->seek(s.user, target, 0);
        }
        float rate;
        s.functions->attribute(s.user, VEXO_ATTRIB_BITRATE, &rate, 0);
    }
    ResetEngine();
    return 0;
}
