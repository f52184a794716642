// Conversion of decoded frames to the engine's output: interleaved stereo 32-bit float.
// Mono goes to both channels; 3 to 8 channels are downmixed with the matrix of
// DownmixMatrix (see README.md).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexo {

constexpr uint32_t MaxChannels = 8;

// Order of the channels in a frame: the usual interleaved order (front left, front right,
// centre, low frequency, back/side pairs) or, for ALAC's 3, 4, 5 and 7 channels, which its
// plug-in passes on as decoded, centre first (centre, left, right, then the rest).
enum class ChannelOrder { Usual, CentreFirst };

// Coefficient of input channel c in the left (side 0) or right (side 1) output.
float DownmixCoefficient(uint32_t channels, uint32_t side, uint32_t c,
                         ChannelOrder order = ChannelOrder::Usual);

// 16-bit samples: value / 32768.
void ConvertFrames(const int16_t* in, uint32_t channels, size_t frames, float* out,
                   ChannelOrder order = ChannelOrder::Usual);
// 32-bit samples holding the value in the top bits: value / 2^31.
void ConvertFrames(const int32_t* in, uint32_t channels, size_t frames, float* out);
void ConvertFrames(const float* in, uint32_t channels, size_t frames, float* out,
                   ChannelOrder order = ChannelOrder::Usual);

} // namespace vexo
