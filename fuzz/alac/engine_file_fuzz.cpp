// An M4A file from memory through the engine: the plug-in's export on the engine's service
// table, read to the end in the engine's stereo float form with seeks in between. The engine
// is built in, so that the fuzzer sees its coverage and the plug-in's.
#include "fuzz/alac/bounded_frames.h"
#include "outside/include/vexo.h"
#include <algorithm>
#include <stddef.h>
#include <stdint.h>
#include <vector>

extern "C" int LibraryAttach(void);

namespace {
constexpr size_t MaxInput = 1 << 16;
constexpr uint64_t ReadBudget = 1 << 17; // decoded bytes read per input
constexpr uint64_t SeekSpan = 1 << 16;   // decoded bytes a seek may have to decode
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int attached = LibraryAttach();
    // Larger inputs add no paths, only time: the seeds are a few KB.
    if (!attached || size < 2 || size > MaxInput) return 0;
    uint8_t pick = data[0];
    const uint8_t* file = alacfuzz::WithBoundedFrames(data + 1, size - 1).data();
    size_t fileSize = size - 1;
    VexoStream s =
        Vexo_ALAC_StreamCreateFile(1, file, 0, fileSize, (pick & 1) ? 0x200110 : 0x220110);
    if (s == 0) return 0;
    uint64_t length = Vexo_ChannelGetLength(s, 0);
    static std::vector<uint8_t> buffer(65536);
    uint32_t chunk = 8 * (1 + (pick >> 1)) * 16;
    // Bounded: a corrupt table may promise hours of audio.
    uint64_t budget = ReadBudget;
    for (int step = 0; budget > 0; ++step) {
        if (step % 4 == 3 && length != ~uint64_t(0) && length > 0) {
            // The engine reaches a target by decoding from the packet start; targets near the
            // start keep that bounded when a crafted table promises hours.
            uint64_t span = std::min<uint64_t>(length + 8, SeekSpan);
            uint64_t to = (uint64_t(file[step % fileSize]) * 2654435761u) % span;
            Vexo_ChannelSetPosition(s, to, 0);
        }
        int32_t got = Vexo_ChannelGetData(s, buffer.data(), chunk);
        if (got < 0) break;
        budget -= std::min<uint64_t>(budget, uint64_t(got) + 8);
        if (uint32_t(got) < chunk && step > 8) break;
    }
    float rate = 0;
    Vexo_ChannelGetAttribute(s, VEXO_ATTRIB_BITRATE, &rate);
    Vexo_StreamFree(s);
    return 0;
}
