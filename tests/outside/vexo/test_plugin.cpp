/*
 * Implements a raw PCM decoder as a set of callbacks that reach the engine only through its
 * service table. TestPlug_CreateStream makes a RawInstance, which the engine passes back to
 * RawProc as its user pointer and which RawFree deletes. Reading and seeking work on the source in
 * whole frames, while the options can shorten a read, move a seek or inflate the reported length.
 * Two counters let tests see what the engine called.
 */
#include "tests/outside/vexo/test_plugin.h"

#include <algorithm>
#include <atomic>

namespace {

const VexoServices& Engine = VexoServiceTable;
// Nothing resets the counters, so they run on across streams.
std::atomic<uint32_t> freeCount{0};
std::atomic<uint32_t> partFrameCalls{0};

struct RawInstance {
    VexoSource source;
    uint32_t frameBytes;
    uint32_t granule;
    uint32_t limit;
    uint64_t length;  // bytes of the source's data
    uint64_t claimed; // bytes the length function answers
};

// Rounds the request down to whole frames: with 4-byte frames, 4098 becomes 4096. The end bit
// depends on the real length, not the claimed one.
uint32_t RawProc(VexoStream, void* buffer, uint32_t length, void* user) {
    auto* r = static_cast<RawInstance*>(user);
    if (length % r->frameBytes != 0) ++partFrameCalls;
    uint64_t want = length / r->frameBytes * r->frameBytes;
    if (r->limit) want = std::min<uint64_t>(want, uint64_t(r->limit) * r->frameBytes);
    // Asked before the download position: if the transfer finishes in between, a short read is
    // still not mistaken for the end, and a later call settles it.
    bool arriving = Engine.SourcePosition(r->source, VEXO_FILEPOS_CONNECTED) != 0;
    if (arriving) {
        // As vxaa does: take only what has arrived, and let the engine call again.
        uint64_t here = Engine.SourcePosition(r->source, VEXO_FILEPOS_CURRENT);
        uint64_t have = Engine.SourcePosition(r->source, VEXO_FILEPOS_DOWNLOAD) - here;
        want = std::min(want, have / r->frameBytes * r->frameBytes);
    }
    uint32_t got = Engine.ReadSource(r->source, buffer, uint32_t(want));
    bool end = Engine.SourcePosition(r->source, VEXO_FILEPOS_CURRENT) >= r->length ||
               (!arriving && got < want);
    return got | (end ? VEXO_STREAMPROC_END : 0);
}

void RawFree(void* inst) {
    ++freeCount;
    delete static_cast<RawInstance*>(inst);
}

// Mode 0 asks for bytes; other modes get all ones as the failure value.
uint64_t RawLength(void* inst, uint32_t mode) {
    if (mode != 0) return ~uint64_t(0);
    return static_cast<RawInstance*>(inst)->claimed;
}

void RawInfo(void*, VexoChannelInfo* info) {
    info->ctype = 0x1F000;
    info->origres = 16;
}

// The end position itself is refused, and bytes that are only claimed do not count.
int32_t RawCanSeek(void* inst, uint64_t position, uint32_t) {
    return position < static_cast<RawInstance*>(inst)->length;
}

// Returns where the seek really landed. With 4-byte frames and a granule of 1000, position 10000
// is frame 2500, which lands on frame 2000 and returns 8000.
uint64_t RawSeek(void* inst, uint64_t position, uint32_t) {
    auto* r = static_cast<RawInstance*>(inst);
    uint64_t frame = position / r->frameBytes;
    if (r->granule) frame = frame / r->granule * r->granule;
    if (!Engine.SeekSource(r->source, frame * r->frameBytes)) return ~uint64_t(0);
    return frame * r->frameBytes;
}

int32_t RawAttribute(void*, uint32_t attrib, float* value, uint32_t) {
    if (attrib != VEXO_ATTRIB_BITRATE) {
        Engine.SetErrorCode(VEXO_ERROR_ILLTYPE);
        return 0;
    }
    *value = 1411.2f;
    return 1;
}

// Entries are matched by position, so their order must follow VexoStreamFunctions.
const VexoStreamFunctions RawFunctions = {
    nullptr, RawFree, RawLength, nullptr, nullptr, RawInfo, RawCanSeek,
    RawSeek, nullptr, nullptr,   nullptr, nullptr, nullptr, RawAttribute,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const VexoServices* TestPlug_Services() {
    return &VexoServiceTable;
}

extern "C" __attribute__((visibility("default"))) uint32_t TestPlug_FreeCount() {
    return freeCount.load();
}

extern "C" __attribute__((visibility("default"))) uint32_t TestPlug_PartFrameCalls() {
    return partFrameCalls.load();
}

// Creates the stream and binds the source; on failure the source stays with the caller.
extern "C" __attribute__((visibility("default"))) VexoStream
TestPlug_CreateStream(VexoSource source, const TestPlugOptions* o) {
    auto* r =
        new RawInstance{source, o->channels * (o->isFloat ? 4u : 2u), o->granule, o->limit, 0, 0};
    uint64_t size = Engine.SourcePosition(source, VEXO_FILEPOS_END);
    // A trailing part frame is left out; the test for zero avoids a division by zero when there
    // are no channels.
    r->length = r->frameBytes ? size / r->frameBytes * r->frameBytes : 0;
    r->claimed = r->length + uint64_t(o->promise) * r->frameBytes;
    VexoStream handle = Engine.CreateDecoderStream(44100, o->channels,
                                                   0x200000 | (o->isFloat ? VEXO_SAMPLE_FLOAT : 0),
                                                   RawProc, r, &RawFunctions);
    if (handle == 0) {
        // Deleted directly rather than through RawFree, so this path adds nothing to freeCount.
        delete r;
        return 0;
    }
    Engine.BindSourceToStream(source, handle);
    Engine.SetErrorCode(VEXO_OK);
    return handle;
}
