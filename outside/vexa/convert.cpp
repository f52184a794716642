/*
 * Turns rendered floats into the bytes of a device's sample format. ConvertFrames looks up the
 * width once, then scales, quantises and writes sample after sample without padding between them,
 * so out needs frames * channels * SampleBytes bytes.
 */
#include "outside/vexa/convert.h"

#include <cmath>
#include <cstring>

namespace vexa {

uint32_t SampleBytes(SampleFormat format) {
    switch (format) {
    case SampleFormat::Int16:
        return 2;
    case SampleFormat::Int24Packed:
        return 3;
    default:
        return 4;
    }
}

uint32_t SampleBits(SampleFormat format) {
    switch (format) {
    case SampleFormat::Int16:
        return 16;
    case SampleFormat::Int24Packed:
    case SampleFormat::Int24:
        return 24;
    default:
        return 32;
    }
}

uint32_t SampleFormatCode(SampleFormat format) {
    switch (format) {
    case SampleFormat::Int16:
        return 16;
    case SampleFormat::Int24Packed:
        return 17;
    case SampleFormat::Int32:
        return 18;
    case SampleFormat::Float:
        return 19;
    case SampleFormat::Int24:
        return 27;
    }
    return 0;
}

int32_t QuantiseSample(float sample, float gain, uint32_t bits) {
    const float x = sample * gain;
    // Has to precede the clamp, whose comparisons are false for NaN and would let it through to
    // llrint.
    if (std::isnan(x)) return 0;
    const double scale = std::ldexp(1.0, static_cast<int>(bits) - 1);
    double s = static_cast<double>(x) * scale;
    s = s < -scale ? -scale : (s > scale ? scale : s);
    const long long r = std::llrint(s);
    // Full scale positive has no integer of its own. With 16 bits, scale is 32768: 0.5 gives 16384
    // and -1.0 gives -32768, but 1.0 gives 32768 and is lowered to 32767.
    return static_cast<int32_t>(r >= scale ? static_cast<long long>(scale) - 1 : r);
}

namespace {

// Shifts put the low byte first whatever the host's byte order: 0x123456 in 3 bytes becomes 56 34
// 12.
uint8_t* PutSample(uint8_t* out, uint32_t v, uint32_t bytes) {
    for (uint32_t b = 0; b < bytes; ++b)
        out[b] = static_cast<uint8_t>(v >> (8 * b));
    return out + bytes;
}

} // namespace

void ConvertFrames(const float* in, uint32_t frames, uint32_t channels, const float* gains,
                   SampleFormat format, uint8_t* out) {
    const uint32_t bits = SampleBits(format);
    const uint32_t bytes = SampleBytes(format);
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < channels; ++c, ++in) {
            uint32_t v;
            if (format == SampleFormat::Float) {
                const float x = *in * gains[c];
                // Copies the float's bit pattern unchanged, so values beyond full scale are not
                // clamped in this format.
                std::memcpy(&v, &x, 4);
            } else {
                // Int24 keeps the sign extension in its top byte.
                v = static_cast<uint32_t>(QuantiseSample(*in, gains[c], bits));
            }
            out = PutSample(out, v, bytes);
        }
    }
}

} // namespace vexa
