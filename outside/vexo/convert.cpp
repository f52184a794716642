/*
 * Turns interleaved frames of 16-bit, 32-bit or float samples into stereo float. Each
 * ConvertFrames overload supplies its own scaling to the shared Convert template, which copies
 * stereo, doubles mono and mixes larger layouts through a matrix. The matrices are built from
 * route tables on first use and then only read.
 */
#include "outside/vexo/convert.h"

#include <array>
#include <cmath>
#include <cstring>

namespace vexo {

namespace {

// Where each input channel goes, by channel count, in the common interleaved order
// (front left, front right, centre, low frequency, back/side pairs).
enum Route : uint8_t { L, R, Both, Drop };

// Counts of 6 and 8 have no centre-first table and get the usual one whatever the order.
const Route* RoutesFor(uint32_t channels, ChannelOrder order) {
    static const Route three[] = {L, R, Both};
    static const Route four[] = {L, R, L, R};
    static const Route five[] = {L, R, Both, L, R};
    static const Route six[] = {L, R, Both, Drop, L, R};
    static const Route seven[] = {L, R, Both, Drop, Both, L, R};
    static const Route eight[] = {L, R, Both, Drop, L, R, L, R};
    // ALAC: C L R; C L R Cs; C L R Ls Rs; C L R Ls Rs Cs LFE.
    static const Route threeCentre[] = {Both, L, R};
    static const Route fourCentre[] = {Both, L, R, Both};
    static const Route fiveCentre[] = {Both, L, R, L, R};
    static const Route sevenCentre[] = {Both, L, R, L, R, Both, Drop};
    bool centre = order == ChannelOrder::CentreFirst;
    switch (channels) {
    case 3:
        return centre ? threeCentre : three;
    case 4:
        return centre ? fourCentre : four;
    case 5:
        return centre ? fiveCentre : five;
    case 6:
        return six;
    case 7:
        return centre ? sevenCentre : seven;
    default:
        return eight;
    }
}

// Must agree with the cases in RoutesFor that have a centre-first table.
bool HasCentreFirstForm(uint32_t channels) {
    return channels == 3 || channels == 4 || channels == 5 || channels == 7;
}

// Row 0 holds the weights for the left output and row 1 those for the right, indexed by input
// channel.
struct Matrix {
    float c[2][MaxChannels];
};

// Front left/right weigh 1, every other channel -3 dB (1/sqrt 2), low frequency 0; each
// output row is then divided by its sum, so full-scale input cannot clip.
Matrix MakeMatrix(uint32_t channels, ChannelOrder order) {
    Matrix m{};
    const Route* routes = RoutesFor(channels, order);
    uint32_t front = order == ChannelOrder::CentreFirst ? 1 : 0; // the front left channel
    // Six channels, left side: front left 1, centre 0.707 and back left 0.707 sum to 2.414, giving
    // 0.414, 0.293 and 0.293. Every route table feeds each side its front channel, so the sum is
    // at least 1 and the division is defined.
    for (uint32_t side = 0; side < 2; ++side) {
        double raw[MaxChannels] = {};
        double sum = 0;
        for (uint32_t c = 0; c < channels; ++c) {
            double w = 0;
            if (routes[c] == Both || routes[c] == (side == 0 ? L : R))
                w = (c == front || c == front + 1) ? 1.0 : 1.0 / std::sqrt(2.0);
            raw[c] = w;
            sum += w;
        }
        for (uint32_t c = 0; c < channels; ++c)
            m.c[side][c] = float(raw[c] / sum);
    }
    return m;
}

// Expects 3 to MaxChannels channels; the entries below 3 exist only so that the count can be the
// index, and stay zero. Initialisation of the static is thread-safe, so threads may convert at the
// same time.
const Matrix& MatrixFor(uint32_t channels, ChannelOrder order) {
    using All = std::array<Matrix, MaxChannels + 1>;
    static const std::array<All, 2> matrices = [] {
        std::array<All, 2> all{};
        for (uint32_t n = 3; n <= MaxChannels; ++n) {
            all[0][n] = MakeMatrix(n, ChannelOrder::Usual);
            // For 6 and 8 channels the order must fall back to Usual: MakeMatrix would otherwise
            // take channel 1 as front left while the routes put it at 0.
            all[1][n] = MakeMatrix(n, HasCentreFirstForm(n) ? ChannelOrder::CentreFirst
                                                            : ChannelOrder::Usual);
        }
        return all;
    }();
    return matrices[order == ChannelOrder::CentreFirst ? 1 : 0][channels];
}

// Writes 2 * frames floats to out whatever the channel count. The order matters only from 3
// channels up.
template <typename T, typename ToFloat>
void Convert(const T* in, uint32_t channels, size_t frames, float* out, ToFloat f,
             ChannelOrder order = ChannelOrder::Usual) {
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
        const Matrix& m = MatrixFor(channels, order);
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

float DownmixCoefficient(uint32_t channels, uint32_t side, uint32_t c, ChannelOrder order) {
    // Mono and stereo have no matrix, so they report 0 like any index out of range; the test also
    // keeps the table lookup in bounds.
    if (channels < 3 || channels > MaxChannels || side > 1 || c >= channels) return 0;
    return MatrixFor(channels, order).c[side][c];
}

void ConvertFrames(const int16_t* in, uint32_t channels, size_t frames, float* out,
                   ChannelOrder order) {
    // -32768 becomes exactly -1, and 32767 just under 1.
    Convert(
        in, channels, frames, out, [](int16_t v) { return float(v) * (1.0f / 32768.0f); }, order);
}

void ConvertFrames(const int32_t* in, uint32_t channels, size_t frames, float* out) {
    // A float keeps 24 significant bits, so the largest input, 2147483647, rounds to 2^31 and
    // becomes exactly 1.
    Convert(in, channels, frames, out, [](int32_t v) { return float(v) * (1.0f / 2147483648.0f); });
}

void ConvertFrames(const float* in, uint32_t channels, size_t frames, float* out,
                   ChannelOrder order) {
    // Stereo float is already the output format and is copied bit for bit; in and out must not
    // overlap.
    if (channels == 2) {
        std::memcpy(out, in, frames * 2 * sizeof(float));
        return;
    }
    Convert(
        in, channels, frames, out, [](float v) { return v; }, order);
}

} // namespace vexo
