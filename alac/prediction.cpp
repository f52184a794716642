// The adaptive prediction of one channel, or of a pair's two channels side by side.
#include "alac/alac_decoder.h"
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The 256-bit loop is chosen when the processor has AVX2. Not on Windows, where the compiler
// does not align the stack for spilled 256-bit registers.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define ALAC_AVX2 1
#include <immintrin.h>
#endif

namespace alac {
namespace {

inline int32_t Sign(int32_t v) {
    return (v > 0) - (v < 0);
}

// The general prediction loop of UnpredictBlock for one order N: the coefficients live in
// locals for the whole block, and each past sample's difference to the oldest one is worked
// out once for both the sum and the adaptation. The output must not overlap the residuals.
template <uint32_t N>
void UnpredictOrder(const int32_t* r, int32_t* o, uint32_t n, int16_t* a, uint32_t width,
                    uint32_t d) {
    const uint32_t round = d ? 1u << (d - 1) : 0;
    // SignExtend as a mask and a flip, which leaves the shift register to d.
    const uint32_t mask = ~uint32_t(0) >> (32 - width), sign = 1u << (width - 1);
    for (uint32_t j = N + 1; j < n; ++j) {
        const uint32_t top = uint32_t(o[j - N - 1]);
        uint32_t diff[N]; // o[j - 1 - q] - top
        uint32_t sum = 0;
#pragma GCC unroll 8
        for (uint32_t q = 0; q < N; ++q) {
            diff[q] = uint32_t(o[j - 1 - q]) - top;
            sum += uint32_t(int32_t(a[q])) * diff[q];
        }
        const int32_t e0 = r[j];
        const int32_t predicted = int32_t(sum + round) >> d;
        o[j] = int32_t((((uint32_t(e0) + top + uint32_t(predicted)) & mask) ^ sign) - sign);
        int32_t e = e0;
        if (e > 0) {
#pragma GCC unroll 8
            for (int32_t q = int32_t(N) - 1; q >= 0; --q) {
                const int32_t t = int32_t(0u - diff[q]);
                const int32_t g = Sign(t);
                a[q] = int16_t(a[q] - g);
                const int32_t step = int32_t(uint32_t(g) * uint32_t(t)) >> d;
                e = int32_t(uint32_t(e) - (N - uint32_t(q)) * uint32_t(step));
                if (e <= 0) break;
            }
        } else if (e < 0) {
#pragma GCC unroll 8
            for (int32_t q = int32_t(N) - 1; q >= 0; --q) {
                const int32_t t = int32_t(0u - diff[q]);
                const int32_t g = Sign(t);
                a[q] = int16_t(a[q] + g);
                const int32_t step = int32_t(uint32_t(-g) * uint32_t(t)) >> d;
                e = int32_t(uint32_t(e) - (N - uint32_t(q)) * uint32_t(step));
                if (e >= 0) break;
            }
        }
    }
}

#if defined(__SSE2__)
// Which lanes take their adaptation step, by the mask of lanes after whose step e kept its
// sign: lane 0 always, each further lane while every lane before it kept the sign.
struct TakenLanes {
    alignas(16) int32_t mask[16][4];
};
constexpr TakenLanes MakeTakenLanes() {
    TakenLanes t{};
    for (uint32_t m = 0; m < 16; ++m) {
        uint32_t taken = 1;
        while (taken < 4 && (m >> (taken - 1)) & 1)
            ++taken;
        for (uint32_t i = 0; i < taken; ++i)
            t.mask[m][i] = -1;
    }
    return t;
}
constexpr TakenLanes Taken = MakeTakenLanes();

// UnpredictOrder<4> of one channel on four lanes, lane i for the coefficient of o[j - 4 + i]:
// the dot product, and the four adaptation steps at once. The general loop takes the steps
// from the oldest sample on (lanes 0 to 3, weights 1 to 4) and stops after the first step
// that ends e's sign; running sums of the weighted steps give e after each lane, and the lanes
// up to that step take their coefficient change. All sums wrap at 32 bits as in the general
// loop.
struct Order4Chain {
    const int32_t* r;
    int32_t* o;
    __m128i c;     // the coefficients
    __m128i older; // o[j - 5 .. j - 2]
    uint32_t last; // o[j - 1]
    __m128i shift;
    uint32_t d;
    uint32_t round;
};

inline Order4Chain OpenOrder4(const int32_t* r, int32_t* o, const int16_t* a, uint32_t d) {
    return Order4Chain{r,
                       o,
                       _mm_setr_epi32(a[3], a[2], a[1], a[0]),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(o)),
                       uint32_t(o[4]),
                       _mm_cvtsi32_si128(int(d)),
                       d,
                       d ? 1u << (d - 1) : 0};
}

inline void CloseOrder4(const Order4Chain& s, int16_t* a) {
    alignas(16) int32_t out[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), s.c);
    for (uint32_t q = 0; q < 4; ++q)
        a[q] = int16_t(out[3 - q]);
}

// Sample j of the chain; mask and sign sign-extend from the sample width.
__attribute__((always_inline)) inline void StepOrder4(Order4Chain& s, uint32_t j, uint32_t mask,
                                                      uint32_t sign) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i from1 = _mm_setr_epi32(0, -1, -1, -1);
    const __m128i from2 = _mm_setr_epi32(0, 0, -1, -1);
    const __m128i from3 = _mm_setr_epi32(0, 0, 0, -1);
    const uint32_t top = uint32_t(_mm_cvtsi128_si32(s.older));
    const __m128i past = _mm_or_si128(_mm_srli_si128(s.older, 4),
                                      _mm_slli_si128(_mm_cvtsi32_si128(int(s.last)), 12));
    const __m128i diff = _mm_sub_epi32(past, _mm_shuffle_epi32(s.older, 0));
    // The sum of the four products, from the low halves of 64-bit products.
    __m128i products = _mm_add_epi64(
        _mm_mul_epu32(diff, s.c), _mm_mul_epu32(_mm_srli_epi64(diff, 32), _mm_srli_epi64(s.c, 32)));
    products = _mm_add_epi64(products, _mm_unpackhi_epi64(products, products));
    const uint32_t sum = uint32_t(_mm_cvtsi128_si32(products));
    const int32_t e0 = s.r[j];
    const int32_t predicted = int32_t(sum + s.round) >> s.d;
    s.last = (((uint32_t(e0) + top + uint32_t(predicted)) & mask) ^ sign) - sign;
    s.o[j] = int32_t(s.last);
    s.older = past;
    if (e0 == 0) return;
    const __m128i t = _mm_sub_epi32(zero, diff); // top - o[j - 4 + i]
    const __m128i g = _mm_sub_epi32(_mm_cmpgt_epi32(zero, t), _mm_cmpgt_epi32(t, zero));
    const __m128i tSign = _mm_srai_epi32(t, 31);
    const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(t, tSign), tSign); // g * t
    // For a negative e the steps and the changes turn round: -g * t, and + g.
    const __m128i flip = _mm_set1_epi32(e0 >> 31);
    const __m128i step =
        _mm_sra_epi32(_mm_sub_epi32(_mm_xor_si128(magnitude, flip), flip), s.shift);
    __m128i weighted =
        _mm_add_epi32(_mm_add_epi32(step, _mm_and_si128(step, from1)),
                      _mm_add_epi32(_mm_and_si128(step, from2), _mm_and_si128(step, from3)));
    weighted = _mm_add_epi32(weighted, _mm_slli_si128(weighted, 4));
    weighted = _mm_add_epi32(weighted, _mm_slli_si128(weighted, 8));
    const __m128i e = _mm_sub_epi32(_mm_set1_epi32(e0), weighted);
    // e kept its sign after a lane: e > 0, or for a negative e0, ~e > -1.
    const __m128i kept = _mm_cmpgt_epi32(_mm_xor_si128(e, flip), flip);
    const int lanes = _mm_movemask_ps(_mm_castsi128_ps(kept));
    const __m128i taken = _mm_load_si128(reinterpret_cast<const __m128i*>(Taken.mask[lanes]));
    const __m128i change = _mm_sub_epi32(_mm_xor_si128(g, flip), flip);
    s.c = _mm_sub_epi32(s.c, _mm_and_si128(change, taken));
    s.c = _mm_srai_epi32(_mm_slli_epi32(s.c, 16), 16); // coefficients are 16-bit
}

void UnpredictOrder4(const int32_t* r, int32_t* o, uint32_t n, int16_t* a, uint32_t width,
                     uint32_t d) {
    const uint32_t mask = ~uint32_t(0) >> (32 - width), sign = 1u << (width - 1);
    Order4Chain s = OpenOrder4(r, o, a, d);
    for (uint32_t j = 5; j < n; ++j)
        StepOrder4(s, j, mask, sign);
    CloseOrder4(s, a);
}

// Two channels of one pair side by side: each sample waits on the one before it, and the
// other channel's sample fills that wait.
void UnpredictOrder4Pair(const PredictionChannel& u, const PredictionChannel& v, uint32_t n,
                         uint32_t width) {
    const uint32_t mask = ~uint32_t(0) >> (32 - width), sign = 1u << (width - 1);
    Order4Chain x = OpenOrder4(u.residuals, u.output, u.coefficients, u.denominatorShift);
    Order4Chain y = OpenOrder4(v.residuals, v.output, v.coefficients, v.denominatorShift);
    for (uint32_t j = 5; j < n; ++j) {
        StepOrder4(x, j, mask, sign);
        StepOrder4(y, j, mask, sign);
    }
    CloseOrder4(x, u.coefficients);
    CloseOrder4(y, v.coefficients);
}
#endif

#if defined(ALAC_AVX2)
// UnpredictOrder4Pair with both channels in one 256-bit register, a channel to each half and
// lane i of a half for the coefficient of o[j - 4 + i]. Against the four-lane loop: the
// newest sample's product is added last, so that each sample waits only on one multiply; the
// lanes that take their adaptation step come from shifts of the lanes that ended e's sign; the
// steps of lanes 0 to 2, all that decide which lanes take theirs, need no sample newer than
// o[j - 2]; and vpsignd gives each change with the sign of e, or none when e is 0.
#define ALAC_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

ALAC_AVX2_INLINE __m256i Halves(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

ALAC_AVX2_INLINE __m128i Coefficients4(const int16_t* a) {
    return _mm_setr_epi32(a[3], a[2], a[1], a[0]);
}

ALAC_AVX2_INLINE __m128i Rounding(uint32_t d) {
    return _mm_set1_epi32(d ? int(1u << (d - 1)) : 0);
}

__attribute__((target("avx2"))) void UnpredictOrder4PairAvx2(const PredictionChannel& u,
                                                             const PredictionChannel& v, uint32_t n,
                                                             uint32_t width) {
    const int32_t *ru = u.residuals, *rv = v.residuals;
    int32_t *ou = u.output, *ov = v.output;
    const __m256i shift =
        Halves(_mm_set1_epi32(int(u.denominatorShift)), _mm_set1_epi32(int(v.denominatorShift)));
    const __m256i rounding = Halves(Rounding(u.denominatorShift), Rounding(v.denominatorShift));
    const __m128i widen = _mm_cvtsi32_si128(int(32 - width));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i weightShift = _mm256_setr_epi32(0, 1, 1, 2, 0, 1, 1, 2);
    const __m256i lane2 = _mm256_setr_epi32(0, 0, -1, 0, 0, 0, -1, 0);
    __m256i c = Halves(Coefficients4(u.coefficients), Coefficients4(v.coefficients));
    __m256i older = Halves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ou)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(ov))); // o[j-5..j-2]
    __m256i last = Halves(_mm_cvtsi32_si128(ou[4]), _mm_cvtsi32_si128(ov[4]));     // o[j-1], lane 0
    for (uint32_t j = 5; j < n; ++j) {
        const __m256i e0 =
            _mm256_blend_epi32(_mm256_set1_epi32(ru[j]), _mm256_set1_epi32(rv[j]), 0xF0);
        const __m256i top = _mm256_shuffle_epi32(older, 0);
        const __m256i shifted = _mm256_srli_si256(older, 4);  // o[j-4..j-2], 0
        const __m256i early = _mm256_sub_epi32(shifted, top); // lane 3: -top
        const __m256i past = _mm256_or_si256(shifted, _mm256_slli_si256(last, 12));
        // The sum without the newest sample's product: lane 3 gives -a[0] * top.
        __m256i rest = _mm256_add_epi64(
            _mm256_mul_epu32(early, c),
            _mm256_mul_epu32(_mm256_srli_epi64(early, 32), _mm256_srli_epi64(c, 32)));
        rest =
            _mm256_add_epi32(_mm256_add_epi64(rest, _mm256_unpackhi_epi64(rest, rest)), rounding);
        const __m256i sum =
            _mm256_add_epi32(_mm256_mul_epu32(last, _mm256_srli_si256(c, 12)), rest);
        __m256i value = _mm256_add_epi32(_mm256_srav_epi32(sum, shift), _mm256_add_epi32(e0, top));
        value = _mm256_sra_epi32(_mm256_sll_epi32(value, widen), widen);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ou + j - 4), _mm256_castsi256_si128(past));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ov + j - 4), _mm256_extracti128_si256(past, 1));
        last = value;
        older = past;
        // The steps of lanes 0 to 2 with e's sign; lane 3's step decides nothing.
        const __m256i flip = _mm256_srai_epi32(e0, 31);
        const __m256i magnitude = _mm256_abs_epi32(early);
        const __m256i step =
            _mm256_srav_epi32(_mm256_sub_epi32(_mm256_xor_si256(magnitude, flip), flip), shift);
        __m256i weighted = _mm256_add_epi32(_mm256_sllv_epi32(step, weightShift),
                                            _mm256_and_si256(step, lane2)); // weights 1 to 4
        weighted = _mm256_add_epi32(weighted, _mm256_slli_si256(weighted, 4));
        weighted = _mm256_add_epi32(weighted, _mm256_slli_si256(weighted, 8));
        const __m256i e = _mm256_sub_epi32(e0, weighted);
        // Lanes after which e lost its sign: e <= 0, or for a negative e0, ~e <= -1.
        const __m256i lost = _mm256_cmpgt_epi32(_mm256_sub_epi32(flip, _mm256_set1_epi32(-1)),
                                                _mm256_xor_si256(e, flip));
        const __m256i stopped =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_si256(lost, 4), _mm256_slli_si256(lost, 8)),
                            _mm256_slli_si256(lost, 12));
        const __m256i t = _mm256_sub_epi32(top, past); // top - o[j - 4 + i]
        const __m256i change = _mm256_sign_epi32(_mm256_sign_epi32(one, t), e0);
        c = _mm256_sub_epi32(c, _mm256_andnot_si256(stopped, change));
        c = _mm256_srai_epi32(_mm256_slli_epi32(c, 16), 16); // coefficients are 16-bit
    }
    if (n > 5) {
        const __m256i past =
            _mm256_or_si256(_mm256_srli_si256(older, 4), _mm256_slli_si256(last, 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ou + n - 4), _mm256_castsi256_si128(past));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ov + n - 4), _mm256_extracti128_si256(past, 1));
    }
    alignas(32) int32_t out[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), c);
    for (uint32_t q = 0; q < 4; ++q) {
        u.coefficients[q] = int16_t(out[3 - q]);
        v.coefficients[q] = int16_t(out[7 - q]);
    }
}

// The lanes that take no step, by the mask of lanes after which e lost its sign: every lane
// after the first such lane.
struct StoppedLanes {
    alignas(32) int32_t mask[256][8];
};
constexpr StoppedLanes MakeStoppedLanes() {
    StoppedLanes t{};
    for (uint32_t m = 1; m < 256; ++m)
        for (uint32_t i = uint32_t(__builtin_ctz(m)) + 1; i < 8; ++i)
            t.mask[m][i] = -1;
    return t;
}
constexpr StoppedLanes Stopped = MakeStoppedLanes();

// UnpredictOrder<N> of one channel for an order up to 8, on eight lanes: lane i for the
// coefficient of o[j - N + i], the lanes from N on unused (no coefficient, no change). Each
// step is the four-lane loop's: the dot product, and the steps' running sums that tell which
// lanes take their change.
struct Order8Chain {
    const int32_t* r;
    int32_t* o;
    uint32_t order, d, round, width;
    __m256i c;
    __m256i past; // o[j - 1 - N .. j - 2] before step j, o[j - N .. j - 1] in it
    uint32_t last;
    __m256i lastLane, used;
    __m128i shift;
};

__attribute__((target("avx2"))) Order8Chain OpenOrder8(const PredictionChannel& p, uint32_t width) {
    const uint32_t N = p.activeCount, d = p.denominatorShift;
    alignas(32) int32_t a[8] = {}, lastLane[8] = {}, used[8] = {};
    for (uint32_t i = 0; i < N; ++i)
        a[i] = p.coefficients[N - 1 - i], used[i] = -1;
    lastLane[N - 1] = -1;
    return Order8Chain{p.residuals,
                       p.output,
                       N,
                       d,
                       d ? 1u << (d - 1) : 0,
                       width,
                       _mm256_load_si256(reinterpret_cast<const __m256i*>(a)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.output)),
                       uint32_t(p.output[N]),
                       _mm256_load_si256(reinterpret_cast<const __m256i*>(lastLane)),
                       _mm256_load_si256(reinterpret_cast<const __m256i*>(used)),
                       _mm_cvtsi32_si128(int(d))};
}

__attribute__((target("avx2"))) void CloseOrder8(const Order8Chain& s, int16_t* coefficients) {
    alignas(32) int32_t a[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(a), s.c);
    for (uint32_t q = 0; q < s.order; ++q)
        coefficients[q] = int16_t(a[s.order - 1 - q]);
}

__attribute__((target("avx2"), always_inline)) inline void StepOrder8(Order8Chain& s, uint32_t j) {
    const __m256i down = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7);
    const __m256i weights = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8);
    const __m256i highHalf = _mm256_setr_epi32(0, 0, 0, 0, -1, -1, -1, -1);
    const __m256i one = _mm256_set1_epi32(1);
    const uint32_t top = uint32_t(s.o[j - s.order - 1]);
    const __m256i topB = _mm256_set1_epi32(int(top));
    s.past = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(s.past, down),
                                _mm256_set1_epi32(int(s.last)), s.lastLane);
    const __m256i diff = _mm256_sub_epi32(s.past, topB);
    const __m256i products =
        _mm256_add_epi64(_mm256_mul_epu32(diff, s.c),
                         _mm256_mul_epu32(_mm256_srli_epi64(diff, 32), _mm256_srli_epi64(s.c, 32)));
    __m128i sum =
        _mm_add_epi64(_mm256_castsi256_si128(products), _mm256_extracti128_si256(products, 1));
    sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
    const int32_t e0 = s.r[j];
    const int32_t predicted = int32_t(uint32_t(_mm_cvtsi128_si32(sum)) + s.round) >> s.d;
    s.last = uint32_t(SignExtend(uint32_t(e0) + top + uint32_t(predicted), s.width));
    s.o[j] = int32_t(s.last);
    const __m256i e0b = _mm256_set1_epi32(e0);
    const __m256i flip = _mm256_srai_epi32(e0b, 31);
    const __m256i step = _mm256_sra_epi32(
        _mm256_sub_epi32(_mm256_xor_si256(_mm256_abs_epi32(diff), flip), flip), s.shift);
    __m256i weighted = _mm256_mullo_epi32(step, weights);
    weighted = _mm256_add_epi32(weighted, _mm256_slli_si256(weighted, 4));
    weighted = _mm256_add_epi32(weighted, _mm256_slli_si256(weighted, 8));
    weighted = _mm256_add_epi32(
        weighted,
        _mm256_and_si256(_mm256_permutevar8x32_epi32(weighted, _mm256_set1_epi32(3)), highHalf));
    const __m256i e = _mm256_sub_epi32(e0b, weighted);
    const __m256i lost = _mm256_cmpgt_epi32(_mm256_sub_epi32(flip, _mm256_set1_epi32(-1)),
                                            _mm256_xor_si256(e, flip));
    const __m256i stopped = _mm256_load_si256(reinterpret_cast<const __m256i*>(
        Stopped.mask[_mm256_movemask_ps(_mm256_castsi256_ps(lost))]));
    const __m256i t = _mm256_sub_epi32(topB, s.past);
    const __m256i change =
        _mm256_and_si256(_mm256_sign_epi32(_mm256_sign_epi32(one, t), e0b), s.used);
    s.c = _mm256_sub_epi32(s.c, _mm256_andnot_si256(stopped, change));
    s.c = _mm256_srai_epi32(_mm256_slli_epi32(s.c, 16), 16); // coefficients are 16-bit
}

// A pair whose channels have one order up to 8, side by side.
__attribute__((target("avx2"))) void UnpredictOrder8PairAvx2(const PredictionChannel& u,
                                                             const PredictionChannel& v, uint32_t n,
                                                             uint32_t width) {
    Order8Chain x = OpenOrder8(u, width), y = OpenOrder8(v, width);
    for (uint32_t j = u.activeCount + 1; j < n; ++j) {
        StepOrder8(x, j);
        StepOrder8(y, j);
    }
    CloseOrder8(x, u.coefficients);
    CloseOrder8(y, v.coefficients);
}
#endif

// The first-order warm-up of UnpredictBlock, up to the coefficient count.
void WarmUp(const int32_t* r, int32_t* o, uint32_t active, uint32_t width) {
    o[0] = r[0];
    for (uint32_t j = 1; j <= active; ++j)
        o[j] = SignExtend(uint32_t(r[j]) + uint32_t(o[j - 1]), width);
}

} // namespace

void UnpredictBlock(const int32_t* r, int32_t* o, uint32_t n, int16_t* a, uint32_t active,
                    uint32_t width, uint32_t d) {
    o[0] = r[0];
    if (active == 0) {
        if (r != o && n > 1) memmove(o + 1, r + 1, size_t(n - 1) * 4);
        return;
    }
    if (active == 31) {
        for (uint32_t j = 1; j < n; ++j)
            o[j] = SignExtend(uint32_t(r[j]) + uint32_t(o[j - 1]), width);
        return;
    }
    const uint32_t N = active;
    WarmUp(r, o, N, width);
    switch (N) {
    case 4:
#if defined(__SSE2__)
        return UnpredictOrder4(r, o, n, a, width, d);
#else
        return UnpredictOrder<4>(r, o, n, a, width, d);
#endif
    case 5:
        return UnpredictOrder<5>(r, o, n, a, width, d);
    case 6:
        return UnpredictOrder<6>(r, o, n, a, width, d);
    case 8:
        return UnpredictOrder<8>(r, o, n, a, width, d);
    }
    const uint32_t round = d ? 1u << (d - 1) : 0;
    for (uint32_t j = N + 1; j < n; ++j) {
        const int32_t top = o[j - N - 1];
        const int32_t* past = o + j - 1;
        uint32_t sum = 0;
        for (uint32_t q = 0; q < N; ++q)
            sum += uint32_t(int32_t(a[q])) * (uint32_t(past[-int32_t(q)]) - uint32_t(top));
        int32_t predicted = int32_t(sum + round) >> d;
        o[j] = SignExtend(uint32_t(r[j]) + uint32_t(top) + uint32_t(predicted), width);
        int32_t e = r[j];
        if (e > 0) {
            for (int32_t q = int32_t(N) - 1; q >= 0; --q) {
                int32_t t = int32_t(uint32_t(top) - uint32_t(past[-q]));
                int32_t g = Sign(t);
                a[q] = int16_t(a[q] - g);
                int32_t step = int32_t(uint32_t(g) * uint32_t(t)) >> d;
                e = int32_t(uint32_t(e) - (N - uint32_t(q)) * uint32_t(step));
                if (e <= 0) break;
            }
        } else if (e < 0) {
            for (int32_t q = int32_t(N) - 1; q >= 0; --q) {
                int32_t t = int32_t(uint32_t(top) - uint32_t(past[-q]));
                int32_t g = Sign(t);
                a[q] = int16_t(a[q] + g);
                int32_t step = int32_t(uint32_t(-g) * uint32_t(t)) >> d;
                e = int32_t(uint32_t(e) - (N - uint32_t(q)) * uint32_t(step));
                if (e >= 0) break;
            }
        }
    }
}

void UnpredictPair(const PredictionChannel& u, const PredictionChannel& v, uint32_t count,
                   uint32_t width, bool wide) {
    (void)wide; // only the x86-64 loops have a wide form
#if defined(ALAC_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // Orders 5 to 8 shared by both channels on eight lanes; alone, a channel waits on each
    // sample and the general loop does as well.
    if (wide && avx2 && u.activeCount == v.activeCount && u.activeCount >= 5 &&
        u.activeCount <= 8 && u.residuals != u.output && v.residuals != v.output) {
        WarmUp(u.residuals, u.output, u.activeCount, width);
        WarmUp(v.residuals, v.output, v.activeCount, width);
        return UnpredictOrder8PairAvx2(u, v, count, width);
    }
#endif
#if defined(__SSE2__)
    if (u.activeCount == 4 && v.activeCount == 4 && u.residuals != u.output &&
        v.residuals != v.output) {
        WarmUp(u.residuals, u.output, 4, width);
        WarmUp(v.residuals, v.output, 4, width);
#if defined(ALAC_AVX2)
        if (wide && avx2) return UnpredictOrder4PairAvx2(u, v, count, width);
#endif
        return UnpredictOrder4Pair(u, v, count, width);
    }
#endif
    UnpredictBlock(u.residuals, u.output, count, u.coefficients, u.activeCount, width,
                   u.denominatorShift);
    UnpredictBlock(v.residuals, v.output, count, v.coefficients, v.activeCount, width,
                   v.denominatorShift);
}

} // namespace alac
