// Sample formats of the devices and the conversion of rendered floats into them.
#ifndef VEXA_CONVERT_H
#define VEXA_CONVERT_H

#include <cstdint>

namespace vexa {

enum class SampleFormat : uint8_t {
    Int16,       // 16-bit little-endian
    Int24Packed, // 24-bit little-endian in 3 bytes
    Int24,       // 24-bit in the low 3 bytes of a 32-bit little-endian word
    Int32,       // 32-bit little-endian
    Float,       // 32-bit float, as rendered
};

uint32_t SampleBytes(SampleFormat format);
uint32_t SampleBits(SampleFormat format);
// The code the channel record reports for the format (see README.md).
uint32_t SampleFormatCode(SampleFormat format);

// One sample scaled by gain and quantised to bits: clamped to [-1, 1) first, rounded to
// nearest, NaN as 0. A float that is an exact multiple of 2^-(bits-1) converts exactly.
int32_t QuantiseSample(float sample, float gain, uint32_t bits);

// Converts frames of interleaved floats into the format; gains hold one factor per channel.
void ConvertFrames(const float* in, uint32_t frames, uint32_t channels, const float* gains,
                   SampleFormat format, uint8_t* out);

} // namespace vexa

#endif
