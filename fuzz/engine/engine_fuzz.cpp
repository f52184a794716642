// Arbitrary bytes as WAV, AIFF and FLAC through the engine's memory source, read to the end
// with seeks in between. The engine and the FLAC plug-in are built in, so that the fuzzer
// sees their coverage.
#include "outside/include/vexo.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
constexpr size_t MaxInput = 1 << 16;
constexpr uint64_t ReadBudget = 1 << 17; // decoded bytes read per input
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Larger inputs add no paths, only time: the seeds are a few KB.
    if (size < 2 || size > MaxInput) return 0;
    // The first byte picks the opener and the read pattern; the rest is the file.
    uint8_t pick = data[0];
    const uint8_t* file = data + 1;
    size_t fileSize = size - 1;
    VexoStream s = (pick & 1) ? Vexo_FLAC_StreamCreateFile(1, file, 0, fileSize,
                                                           0x200000 | ((pick & 0x80) ? 0x100 : 0))
                              : Vexo_StreamCreateFile(1, file, 0, fileSize, 0x200100);
    if (s == 0) return 0;
    if (pick & 2) Vexo_FLAC_StreamCreateFile(1, file, 0, fileSize, 0x200000); // 16-bit form
    uint64_t length = Vexo_ChannelGetLength(s, 0);
    static std::vector<uint8_t> buffer(65536);
    uint32_t chunk = 8 * (1 + (pick >> 2)) * 64;
    // Bounded: a corrupt header may promise hours of silence.
    uint64_t budget = ReadBudget;
    for (int step = 0; budget > 0; ++step) {
        if (step % 3 == 2 && length != ~uint64_t(0) && length > 0) {
            uint64_t to = (uint64_t(file[step % fileSize]) * 2654435761u) % (length + 8);
            Vexo_ChannelSetPosition(s, to, 0);
            Vexo_ChannelGetPosition(s, 0);
        }
        int32_t got = Vexo_ChannelGetData(s, buffer.data(), chunk);
        if (got < 0) break;
        budget -= std::min<uint64_t>(budget, uint64_t(got) + 8);
        if (uint32_t(got) < chunk && step > 8) break;
    }
    float rate = 0;
    Vexo_ChannelGetAttribute(s, 1, &rate);
    Vexo_StreamFree(s);
    Vexo_Free();
    return 0;
}
