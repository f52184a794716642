// testplug.dll: a plug-in for raw PCM built on the engine's service table, as vxaa is. Its
// source holds interleaved 16-bit (or float) samples; its seek can land early on purpose.
#pragma once

#include "outside/include/vexo.h"

struct TestPlugOptions {
    uint32_t channels;
    uint32_t isFloat; // the source and the plug-in's output hold floats
    uint32_t granule; // seeks land on a multiple of this many frames (0: exact)
    uint32_t limit;   // most frames one call gives, without the end bit (0: no limit)
    uint32_t promise; // frames its length claims beyond the data, as a damaged file's header
};

extern "C" {
using TestPlugServicesFn = const VexoServices* (*)();
using TestPlugCreateStreamFn = VexoStream (*)(VexoSource, const TestPlugOptions*);
using TestPlugFreeCountFn = uint32_t (*)();
using TestPlugPartFrameCallsFn = uint32_t (*)(); // calls not asking for whole frames
}
