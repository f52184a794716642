// Streams fed by a plug-in: its stream procedure gives frames in its own format (16-bit
// integer, or float with VEXO_SAMPLE_FLOAT), its function table the length, seeks and the rest.
#pragma once

#include "outside/vexo/decoder.h"
#include "outside/vexo/stream.h"

#include <memory>

namespace vexo {

std::unique_ptr<Decoder> MakePluginDecoder(Stream* stream, VexoStreamProc proc, void* user,
                                           const VexoStreamFunctions* functions);

} // namespace vexo
