// WAV (PCM 8 to 32 bits, float, extensible, RF64) and AIFF/AIFF-C through libsndfile.
#pragma once

#include "outside/vexo/decoder.h"
#include "outside/vexo/source.h"

#include <memory>

namespace vexo {

// Opens the source as WAV or AIFF; null with error 41 when it is neither (the source stays
// the caller's). On success *freq and *chans describe the file.
std::unique_ptr<Decoder> OpenSndfileDecoder(Source* source, uint32_t* freq, uint32_t* chans);

} // namespace vexo
