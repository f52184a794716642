// Conversion of decoded frames to the engine's output: interleaved stereo 32-bit float.
// Mono goes to both channels; 3 to 8 channels are downmixed with the matrix of
// DownmixMatrix (see README.md).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexo {

constexpr uint32_t MaxChannels = 8;

// Coefficient of input channel c in the left (side 0) or right (side 1) output.
float DownmixCoefficient(uint32_t channels, uint32_t side, uint32_t c);

// 16-bit samples: value / 32768.
void ConvertFrames(const int16_t* in, uint32_t channels, size_t frames, float* out);
// 32-bit samples holding the value in the top bits: value / 2^31.
void ConvertFrames(const int32_t* in, uint32_t channels, size_t frames, float* out);
void ConvertFrames(const float* in, uint32_t channels, size_t frames, float* out);

} // namespace vexo
