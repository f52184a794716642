#include "outside/vexo/convert.h"

#include <array>
#include <cmath>
#include <cstring>

namespace vexo {

namespace {

// Where each input channel goes, by channel count, in the common interleaved order
// (front left, front right, centre, low frequency, back/side pairs).
enum Route : uint8_t { L, R, Both, Drop };

const Route* RoutesFor(uint32_t channels) {
    static const Route three[] = {L, R, Both};
    static const Route four[] = {L, R, L, R};
    static const Route five[] = {L, R, Both, L, R};
    static const Route six[] = {L, R, Both, Drop, L, R};
    static const Route seven[] = {L, R, Both, Drop, Both, L, R};
    static const Route eight[] = {L, R, Both, Drop, L, R, L, R};
    switch (channels) {
    case 3:
        return three;
    case 4:
        return four;
    case 5:
        return five;
    case 6:
        return six;
    case 7:
        return seven;
    default:
        return eight;
    }
}

struct Matrix {
    float c[2][MaxChannels];
};

// Front left/right weigh 1, every other channel -3 dB (1/sqrt 2), low frequency 0; each
// output row is then divided by its sum, so full-scale input cannot clip.
Matrix MakeMatrix(uint32_t channels) {
    Matrix m{};
    const Route* routes = RoutesFor(channels);
    for (uint32_t side = 0; side < 2; ++side) {
        double raw[MaxChannels] = {};
        double sum = 0;
        for (uint32_t c = 0; c < channels; ++c) {
            double w = 0;
            if (routes[c] == Both || routes[c] == (side == 0 ? L : R))
                w = (c < 2) ? 1.0 : 1.0 / std::sqrt(2.0);
            raw[c] = w;
            sum += w;
        }
        for (uint32_t c = 0; c < channels; ++c)
            m.c[side][c] = float(raw[c] / sum);
    }
    return m;
}

const Matrix& MatrixFor(uint32_t channels) {
    static const std::array<Matrix, MaxChannels + 1> matrices = [] {
        std::array<Matrix, MaxChannels + 1> all{};
        for (uint32_t n = 3; n <= MaxChannels; ++n)
            all[n] = MakeMatrix(n);
        return all;
    }();
    return matrices[channels];
}

template <typename T, typename ToFloat>
void Convert(const T* in, uint32_t channels, size_t frames, float* out, ToFloat f) {
    if (channels == 2) {
        for (size_t i = 0; i < frames * 2; ++i)
            out[i] = f(in[i]);
    } else if (channels == 1) {
        for (size_t i = 0; i < frames; ++i) {
            float v = f(in[i]);
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
    } else {
        const Matrix& m = MatrixFor(channels);
        for (size_t i = 0; i < frames; ++i) {
            const T* frame = in + i * channels;
            float left = 0, right = 0;
            for (uint32_t c = 0; c < channels; ++c) {
                float v = f(frame[c]);
                left += m.c[0][c] * v;
                right += m.c[1][c] * v;
            }
            out[2 * i] = left;
            out[2 * i + 1] = right;
        }
    }
}

} // namespace

float DownmixCoefficient(uint32_t channels, uint32_t side, uint32_t c) {
    if (channels < 3 || channels > MaxChannels || side > 1 || c >= channels) return 0;
    return MatrixFor(channels).c[side][c];
}

void ConvertFrames(const int16_t* in, uint32_t channels, size_t frames, float* out) {
    Convert(in, channels, frames, out, [](int16_t v) { return float(v) * (1.0f / 32768.0f); });
}

void ConvertFrames(const int32_t* in, uint32_t channels, size_t frames, float* out) {
    Convert(in, channels, frames, out, [](int32_t v) { return float(v) * (1.0f / 2147483648.0f); });
}

void ConvertFrames(const float* in, uint32_t channels, size_t frames, float* out) {
    if (channels == 2) {
        std::memcpy(out, in, frames * 2 * sizeof(float));
        return;
    }
    Convert(in, channels, frames, out, [](float v) { return v; });
}

} // namespace vexo
