/*
 * Decodes one packet at a time into interleaved samples. InitAlacDecoder parses the cookie and
 * allocates the buffers that DecodeAlacPacket needs, and that function picks the sample format and
 * hands over to DecodePacket, which walks the elements of the packet. A compressed element goes
 * from entropy-coded residuals through prediction into mixU and mixV, then StoreSingle or
 * StorePair undoes the mixing, appends the low bits and writes the output. The second half of the
 * predictor buffer serves twice, first for the second channel's residuals and then for those low
 * bits, so the order of steps in DecodePacket matters.
 */
#include "alac/alac_decoder.h"
#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace alac {
namespace {

// The 3 bits that open an element. DecodePacket treats single and low-frequency elements alike and
// refuses coupling and program configuration.
enum ElementTag : uint32_t {
    TagSingle = 0,
    TagPair = 1,
    TagCoupling = 2,
    TagLowFrequency = 3,
    TagDataStream = 4,
    TagProgramConfig = 5,
    TagFill = 6,
    TagEnd = 7,
};

uint32_t BE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// One adaptive Golomb-Rice code from the window; `used` receives the bits it takes.
inline uint32_t NextCode(uint64_t window, uint32_t multiplier, uint32_t k, uint32_t escapeWidth,
                         uint32_t& used) {
    // The prefix of ones, counted up to 9 (an escape).
    uint32_t pre = uint32_t(__builtin_clzll(~window | (uint64_t(1) << 54)));
    // The bit set at 54 stops the count at 9, as 63 - 54 = 9, and keeps the argument of clz
    // nonzero. An escape has no closing zero bit: the plain value follows the nine ones directly.
    if (pre >= 9) {
        used = 9 + escapeWidth;
        return uint32_t((window << 9) >> (64 - escapeWidth));
    }
    uint32_t v = uint32_t((window << (pre + 1)) >> (64 - k));
    // With k = 3 and multiplier 7, the bits 1 0 101 have pre = 1 and v = 5, which gives 7 + 5 - 1
    // = 11 and takes 5 bits.
    if (v >= 2) {
        used = pre + 1 + k;
        return pre * multiplier + v - 1;
    }
    // For v of 0 or 1 the code is one bit shorter. The last bit looked at belongs to the next code
    // and must stay unread.
    used = pre + k;
    return pre * multiplier;
}

// The prediction header of one channel. The count is a 5-bit field, so at most 31 of the 32
// coefficient slots are filled.
struct ChannelCoding {
    uint32_t mode;
    uint32_t denominatorShift;
    uint32_t pbFactor;
    uint32_t coefficientCount;
    int16_t coefficients[32];
};

// Reads past the end give zeros here without an error; the caller tests the overrun flag once all
// headers are read.
void ReadChannelCoding(BitReader& r, ChannelCoding& c) {
    uint32_t b = ReadBits(r, 8);
    c.mode = b >> 4;
    c.denominatorShift = b & 15;
    // A byte of 0x88 means a factor of 4 and 8 coefficients.
    b = ReadBits(r, 8);
    c.pbFactor = b >> 5;
    c.coefficientCount = b & 31;
    for (uint32_t q = 0; q < c.coefficientCount; ++q)
        c.coefficients[q] = int16_t(ReadBits(r, 16));
}

// The residuals of one channel into `residuals`, with the first-order pass its mode asks for.
int32_t DecodeChannelResiduals(const AlacDecoder& d, BitReader& r, const ChannelCoding& c,
                               int32_t* residuals, uint32_t n, uint32_t width) {
    const AlacConfig& cfg = d.config;
    // The channel scales the stream's pb in quarters: 40 with a factor of 4 stays 40, with a
    // factor of 2 it becomes 20. The last field is a mask of kb ones that limits the multiplier of
    // zero-run codes.
    GolombParams params{cfg.mb, (uint32_t(cfg.pb) * c.pbFactor) / 4, cfg.kb, (1u << cfg.kb) - 1};
    int32_t status = DecodeResiduals(params, r, residuals, n, width);
    if (status != 0) return status;
    // This pass works in place and takes no coefficients, hence the null pointer.
    if (c.mode != 0) UnpredictBlock(residuals, residuals, n, nullptr, 31, width, 0);
    return AlacOk;
}

// The result points into c, so c must live until UnpredictPair has returned.
PredictionChannel Prediction(const int32_t* residuals, int32_t* out, ChannelCoding& c) {
    return PredictionChannel{residuals, out, c.coefficients, c.coefficientCount,
                             c.denominatorShift};
}

// Where and how samples are written. The stride counts samples per frame, and the scale matters
// only for float output.
template <bool AsFloat> struct Output {
    void* base;
    uint32_t stride;
    uint32_t bitDepth;
    float scale;

    // Integer output keeps the top 16 bits of a sample: at a depth of 24, 0x123456 is shifted by 8
    // and stored as 0x1234. InitAlacDecoder refuses depths below 16, so the shift count cannot be
    // negative.
    inline void Store(uint32_t frame, uint32_t channel, int32_t v) const {
        size_t at = size_t(frame) * stride + channel;
        if constexpr (AsFloat)
            static_cast<float*>(base)[at] = float(v) * scale;
        else
            static_cast<int16_t*>(base)[at] = int16_t(v >> (bitDepth - 16));
    }
};

template <bool AsFloat>
void StoreSingle(const Output<AsFloat>& o, uint32_t channel, const int32_t* u,
                 const uint16_t* shift, uint32_t shiftBits, uint32_t n) {
    // Without shift bits the shift array holds no values for this element and must not be read.
    if (shiftBits == 0) {
        for (uint32_t i = 0; i < n; ++i)
            o.Store(i, channel, u[i]);
    } else {
        // The shift is done unsigned because samples can be negative. For u = -2, 8 shift bits and
        // a low byte of 0x34 the result is -512 + 52 = -460.
        for (uint32_t i = 0; i < n; ++i)
            o.Store(i, channel, int32_t((uint32_t(u[i]) << shiftBits) | shift[i]));
    }
}

// The pair loop for one combination of mixing and shift bytes, so that neither is tested
// per frame.
#if defined(__SSE2__)
// The 32-bit products of four lanes by one factor.
inline __m128i MultiplyLanes(__m128i x, __m128i factor) {
    // SSE2 multiplies only the even lanes, into 64-bit products, so the odd lanes are moved down
    // and multiplied separately. The low 32 bits are the same for signed and unsigned factors,
    // which makes this right for negative samples and weights.
    __m128i even = _mm_mul_epu32(x, factor);
    __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), factor);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The loop of StorePairAs below for a stereo float stream, four frames at a time; returns
// the frames it stored.
template <bool Mixed, bool Shifted>
uint32_t StoreStereoFloat(const Output<true>& o, const int32_t* u, const int32_t* v,
                          const uint16_t* shift, uint32_t shiftBits, uint32_t n, int32_t weight,
                          uint32_t mixShift) {
    const __m128i factor = _mm_set1_epi32(weight);
    const __m128i mixBy = _mm_cvtsi32_si128(int(mixShift)),
                  shiftBy = _mm_cvtsi32_si128(int(shiftBits));
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128 scale = _mm_set1_ps(o.scale);
    float* out = static_cast<float*>(o.base);
    uint32_t i = 0;
    // Only whole groups of four are handled. For n = 10 this returns 8 and the scalar loop of
    // StorePairAs stores the last two frames.
    for (; i + 4 <= n; i += 4) {
        __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        __m128i rr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        if constexpr (Mixed) {
            __m128i wv = _mm_sra_epi32(MultiplyLanes(rr, factor), mixBy);
            l = _mm_sub_epi32(_mm_add_epi32(l, rr), wv);
            // l already holds the finished left sample here, so this line must stay after the one
            // above.
            rr = _mm_sub_epi32(l, rr);
        }
        if constexpr (Shifted) {
            // Eight 16-bit values, left and right by turns: the low and high half of a lane.
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shift + 2 * i));
            l = _mm_or_si128(_mm_sll_epi32(l, shiftBy), _mm_and_si128(x, low16));
            rr = _mm_or_si128(_mm_sll_epi32(rr, shiftBy), _mm_srli_epi32(x, 16));
        }
        __m128 fl = _mm_mul_ps(_mm_cvtepi32_ps(l), scale);
        __m128 fr = _mm_mul_ps(_mm_cvtepi32_ps(rr), scale);
        // Interleaves the two vectors into left, right, left, right: the low halves give frames i
        // and i + 1, the high halves the next two.
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(fl, fr));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(fl, fr));
    }
    return i;
}
#endif

template <bool AsFloat, bool Mixed, bool Shifted>
void StorePairAs(const Output<AsFloat>& o, uint32_t channel, const int32_t* u, const int32_t* v,
                 const uint16_t* shift, uint32_t shiftBits, uint32_t n, int32_t weight,
                 uint32_t mixShift) {
    uint32_t i = 0;
#if defined(__SSE2__)
    // The vector loop ignores the channel argument. That is right because a pair is stored only if
    // it fits the output, so with a stride of 2 it can start only at channel 0.
    if constexpr (AsFloat)
        if (o.stride == 2)
            i = StoreStereoFloat<Mixed, Shifted>(o, u, v, shift, shiftBits, n, weight, mixShift);
#endif
    for (; i < n; ++i) {
        int32_t l = u[i], rr = v[i];
        // Undoes the encoder's mixing. With u = 5, v = 4, weight 1 and mixShift 1, wv is 2, the
        // left sample is 5 + 4 - 2 = 7 and the right one 7 - 4 = 3. Sums and products are unsigned
        // so that damaged input wraps instead of overflowing a signed type.
        if constexpr (Mixed) {
            int32_t wv = int32_t(uint32_t(weight) * uint32_t(rr)) >> mixShift;
            l = int32_t(uint32_t(l) + uint32_t(rr) - uint32_t(wv));
            rr = int32_t(uint32_t(l) - uint32_t(rr));
        }
        if constexpr (Shifted) {
            l = int32_t((uint32_t(l) << shiftBits) | shift[2 * i]);
            rr = int32_t((uint32_t(rr) << shiftBits) | shift[2 * i + 1]);
        }
        o.Store(i, channel, l);
        o.Store(i, channel + 1, rr);
    }
}

template <bool AsFloat>
void StorePair(const Output<AsFloat>& o, uint32_t channel, const int32_t* u, const int32_t* v,
               const uint16_t* shift, uint32_t shiftBits, uint32_t n, int32_t weight,
               uint32_t mixShift) {
    // An arithmetic shift by 32 or more would give the sign alone, as a shift by 31 does.
    if (mixShift > 31) mixShift = 31;
    // A weight of 0 means the channels were coded as plain left and right, and mixShift then has
    // no effect.
    if (weight != 0 && shiftBits != 0)
        StorePairAs<AsFloat, true, true>(o, channel, u, v, shift, shiftBits, n, weight, mixShift);
    else if (weight != 0)
        StorePairAs<AsFloat, true, false>(o, channel, u, v, shift, 0, n, weight, mixShift);
    else if (shiftBits != 0)
        StorePairAs<AsFloat, false, true>(o, channel, u, v, shift, shiftBits, n, 0, 0);
    else
        StorePairAs<AsFloat, false, false>(o, channel, u, v, shift, 0, n, 0, 0);
}

// Clears the channels from `from` up to the channel count; when the two are equal nothing is
// written.
template <bool AsFloat>
void FillSilence(const Output<AsFloat>& o, uint32_t from, uint32_t channels, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t c = from; c < channels; ++c) {
            size_t at = size_t(i) * o.stride + c;
            if constexpr (AsFloat)
                static_cast<float*>(o.base)[at] = 0.0f;
            else
                static_cast<int16_t*>(o.base)[at] = 0;
        }
}

// Shift bytes: `count` values of Bits (8 or 16) bits from `position`, an area the caller has
// checked lies inside the packet. Each window of at least 57 bits gives several values where
// one ReadBits each would do.
template <uint32_t Bits>
void ReadShiftBytes(uint16_t* shift, const BitReader& r, uint64_t position, uint32_t count) {
    // A window starting mid-byte loses up to 7 of its 64 bits, so 56 can be relied on: 7 values of
    // 8 bits or 3 of 16.
    constexpr uint32_t PerWindow = 56 / Bits;
    // Works on a copy, because the caller's reader has already moved on past the residuals.
    BitReader s = r;
    s.bitPosition = position;
    uint32_t i = 0;
    for (; i + PerWindow <= count; i += PerWindow) {
        uint64_t w = PeekWindow(s);
        for (uint32_t k = 0; k < PerWindow; ++k)
            shift[i + k] = uint16_t(w >> (64 - Bits)), w <<= Bits;
        s.bitPosition += PerWindow * Bits;
    }
    // Fewer than PerWindow values remain, so one more window covers them.
    uint64_t w = PeekWindow(s);
    for (; i < count; ++i, w <<= Bits)
        shift[i] = uint16_t(w >> (64 - Bits));
}

// Handles elements until an end tag, an error, or until every output channel is filled. Each audio
// element is decoded and stored completely before the next tag is read, so the work buffers are
// free for reuse.
template <bool AsFloat>
int32_t DecodePacket(AlacDecoder& d, BitReader& r, const Output<AsFloat>& o, uint32_t frameCount,
                     uint32_t channelCount, uint32_t* framesOut) {
    const uint32_t bitDepth = d.config.bitDepth;
    const uint16_t* shift = reinterpret_cast<const uint16_t*>(d.predictor + d.bufferEntries);
    *framesOut = frameCount;
    // A partial element lowers n, and it stays lowered for the elements after it and for the
    // silence at the end.
    uint32_t n = frameCount;
    uint32_t channel = 0;
    int32_t status = AlacOk;
    for (;;) {
        if (AtEnd(r)) return AlacMalformed;
        uint32_t tag = ReadBits(r, 3);
        if (tag == TagSingle || tag == TagLowFrequency || tag == TagPair) {
            bool pair = tag == TagPair;
            // A pair that no longer fits the output ends the packet without an error, and the
            // channel left over is silenced.
            if (pair && channel + 2 > channelCount) break;
            ReadBits(r, 4);
            if (ReadBits(r, 12) != 0) return AlacMalformed;
            // Flags of binary 1010 mean a partial frame, one shift byte per sample and compressed
            // data.
            uint32_t flags = ReadBits(r, 4);
            bool partial = flags & 8;
            uint32_t s = (flags >> 1) & 3;
            bool escape = flags & 1;
            if (s == 3) return AlacMalformed;
            if (partial) {
                uint32_t count = ReadBits(r, 16) << 16;
                count |= ReadBits(r, 16);
                // The count may only shrink. As frameCount was checked against the buffer size,
                // this bound protects both the work buffers and the output.
                if (count > n) return AlacMalformed;
                n = count;
            }
            if (r.overrun) return AlacMalformed;
            // Uncompressed pairs carry whole-depth samples; every other element is w wide.
            int32_t width = int32_t(bitDepth) - 8 * int32_t(s) + (pair ? 1 : 0);
            if (escape && pair) width = int32_t(bitDepth);
            // A compressed pair at depth 24 with one shift byte is 24 - 8 + 1 = 17 bits wide, the
            // extra bit being room for a channel difference. Depth 16 with two shift bytes in a
            // single element gives 0, and a compressed pair at depth 32 without any gives 33; both
            // are refused.
            if (width < 1 || width > 32) return AlacMalformed;
            uint32_t w = uint32_t(width);
            uint32_t shiftBits = escape ? 0 : 8 * s;
            if (!escape) {
                if (d.config.kb == 0) return AlacMalformed;
                uint32_t mixShift = 0;
                int32_t weight = 0;
                ChannelCoding cu, cv;
                if (pair) {
                    mixShift = ReadBits(r, 8);
                    weight = int8_t(ReadBits(r, 8));
                    ReadChannelCoding(r, cu);
                    ReadChannelCoding(r, cv);
                } else {
                    // A single element has the two mixing bytes as well, but nothing to mix.
                    SkipBits(r, 16);
                    ReadChannelCoding(r, cu);
                }
                if (r.overrun || PastEnd(r)) return AlacMalformed;
                // The shift bytes lie between the headers and the residuals. Their place is noted
                // and they are skipped for now, since their buffer is still needed; a pair of 4096
                // frames with one shift byte each skips 8 * 4096 * 2 = 65536 bits.
                uint64_t shiftPosition = r.bitPosition;
                if (s > 0) {
                    SkipBits(r, uint64_t(shiftBits) * n * (pair ? 2 : 1));
                    if (PastEnd(r)) return AlacMalformed;
                }
                // The second channel's residuals wait where the shift bytes go after them.
                int32_t* residualsU = d.predictor;
                int32_t* residualsV = d.predictor + d.bufferEntries;
                status = DecodeChannelResiduals(d, r, cu, residualsU, n, w);
                if (status != 0) return status;
                if (pair) {
                    status = DecodeChannelResiduals(d, r, cv, residualsV, n, w);
                    if (status != 0) return status;
                    UnpredictPair(Prediction(residualsU, d.mixU, cu),
                                  Prediction(residualsV, d.mixV, cv), n, w);
                } else {
                    UnpredictBlock(residualsU, d.mixU, n, cu.coefficients, cu.coefficientCount, w,
                                   cu.denominatorShift);
                }
                // Prediction is done with the second channel's residuals, so they can be
                // overwritten now. Reading the shift bytes any earlier would destroy them. Two
                // 16-bit values per frame fit exactly where one 32-bit residual was.
                uint16_t* shiftTo = reinterpret_cast<uint16_t*>(d.predictor + d.bufferEntries);
                uint32_t shiftCount = n * (pair ? 2 : 1);
                if (s == 1) ReadShiftBytes<8>(shiftTo, r, shiftPosition, shiftCount);
                if (s == 2) ReadShiftBytes<16>(shiftTo, r, shiftPosition, shiftCount);
                if (pair)
                    StorePair(o, channel, d.mixU, d.mixV, shift, shiftBits, n, weight, mixShift);
                else
                    StoreSingle(o, channel, d.mixU, shift, shiftBits, n);
            } else {
                uint32_t bits = w;
                uint64_t need = uint64_t(bits) * n * (pair ? 2 : 1);
                // Checking the whole size beforehand means that no ReadBits in the loop can run
                // past the end.
                if (r.bitPosition + need > BitLength(r)) return AlacMalformed;
                for (uint32_t i = 0; i < n; ++i) {
                    d.mixU[i] = SignExtend(ReadBits(r, bits), bits);
                    if (pair) d.mixV[i] = SignExtend(ReadBits(r, bits), bits);
                }
                if (pair)
                    StorePair(o, channel, d.mixU, d.mixV, shift, 0, n, 0, 0);
                else
                    StoreSingle(o, channel, d.mixU, shift, 0, n);
            }
            channel += pair ? 2 : 1;
            *framesOut = n;
        } else if (tag == TagDataStream) {
            SkipBits(r, 4);
            bool align = ReadBits(r, 1);
            uint32_t count = ReadBits(r, 8);
            // Longer blocks add a second byte to the count: 255 followed by 10 means 265 bytes.
            if (count == 255) count += ReadBits(r, 8);
            if (align) ByteAlign(r);
            SkipBits(r, uint64_t(count) * 8);
            if (r.overrun || PastEnd(r)) status = AlacMalformed;
        } else if (tag == TagFill) {
            uint32_t count = ReadBits(r, 4);
            // The value 15 announces an extra byte and counts as 14 itself, so 15 followed by 3
            // means 17 bytes.
            if (count == 15) count = 14 + ReadBits(r, 8);
            SkipBits(r, uint64_t(count) * 8);
            if (r.overrun || PastEnd(r)) status = AlacMalformed;
        } else if (tag == TagEnd) {
            ByteAlign(r);
            break;
        } else {
            status = AlacMalformed; // coupling channel, program configuration
        }
        // Once all channels are filled the rest of the packet is not read, so an end tag is not
        // required.
        if (channel >= channelCount || status != 0) break;
    }
    // Channels the packet left out are silent rather than whatever the buffer held.
    FillSilence(o, channel, channelCount, n);
    return status;
}

} // namespace

// Accepts the bare 24-byte configuration or one behind a 12-byte `frma` header, a 12-byte `alac`
// header or both. The early returns leave the buffer pointers untouched, so the caller should zero
// the decoder first if it may free it after a failure.
int32_t InitAlacDecoder(AlacDecoder& d, const uint8_t* cookie, uint32_t length) {
    if (!cookie || length < 12) return AlacMalformed;
    if (memcmp(cookie + 4, "frma", 4) == 0) {
        cookie += 12;
        length -= 12;
    }
    // Skipping the first header may have left too few bytes for the next comparison, so the length
    // is tested again.
    if (length < 12) return AlacMalformed;
    if (memcmp(cookie + 4, "alac", 4) == 0) {
        cookie += 12;
        length -= 12;
    }
    if (length < 24) return AlacMalformed;
    AlacConfig& c = d.config;
    c.frameLength = BE32(cookie);
    c.compatibleVersion = cookie[4];
    c.bitDepth = cookie[5];
    c.pb = cookie[6];
    c.mb = cookie[7];
    c.kb = cookie[8];
    c.numChannels = cookie[9];
    c.maxRun = uint16_t((cookie[10] << 8) | cookie[11]);
    c.maxFrameBytes = BE32(cookie + 12);
    c.avgBitRate = BE32(cookie + 16);
    c.sampleRate = BE32(cookie + 20);
    if (c.frameLength == 0 || c.numChannels < 1 || c.numChannels > 8 || c.sampleRate == 0 ||
        c.compatibleVersion != 0)
        return AlacMalformed;
    // Depths and Rice limits outside these ranges make the shifts of decoding undefined. A
    // limit of 0 is what encoders write for streams stored uncompressed throughout; such a
    // stream's compressed elements are refused one by one instead.
    if (c.bitDepth < 16 || c.bitDepth > 32 || c.kb > 31) return AlacMalformed;
    if (c.frameLength > MaxFrameLength) return AlacMalformed;
    // The predictor warm-up runs to the coefficient count (up to 30) even in short frames.
    uint32_t entries = c.frameLength < 32 ? 32 : c.frameLength;
    d.bufferEntries = entries;
    d.mixU = static_cast<int32_t*>(calloc(entries, 4));
    d.mixV = static_cast<int32_t*>(calloc(entries, 4));
    // The predictor buffer is followed by room for 2 x entries shift values of 16 bits.
    d.predictor = static_cast<int32_t*>(calloc(size_t(entries) * 2, 4));
    // Any of the three may have failed; free accepts null, so the others are released in one call.
    if (!d.mixU || !d.mixV || !d.predictor) {
        FreeAlacDecoder(d);
        return AlacNoMemory;
    }
    return AlacOk;
}

// Nulling the pointers makes a second call harmless and lets DecodeAlacPacket refuse a decoder
// that has been freed.
void FreeAlacDecoder(AlacDecoder& d) {
    free(d.mixU);
    free(d.mixV);
    free(d.predictor);
    d.mixU = d.mixV = d.predictor = nullptr;
}

int32_t DecodeAlacPacket(AlacDecoder& d, BitReader& reader, void* output, uint32_t frameCount,
                         uint32_t channelCount, uint32_t* framesOut, bool asFloat) {
    if (!output || !framesOut || channelCount == 0 || !d.mixU) return AlacMalformed;
    // The work buffers hold bufferEntries samples per channel, and this is the check that keeps
    // every later loop inside them.
    if (frameCount > d.bufferEntries) return AlacMalformed;
    if (asFloat) {
        // Maps full scale to 1.0: at a depth of 24 the factor is 1 / 8388608, so -8388608 becomes
        // -1.0.
        float scale = 1.0f / float(uint64_t(1) << (d.config.bitDepth - 1));
        Output<true> o{output, channelCount, d.config.bitDepth, scale};
        return DecodePacket(d, reader, o, frameCount, channelCount, framesOut);
    }
    Output<false> o{output, channelCount, d.config.bitDepth, 0.0f};
    return DecodePacket(d, reader, o, frameCount, channelCount, framesOut);
}

// Reads count adaptive Golomb-Rice codes. The history mb follows the size of recent values and
// sets the parameter k of the next code; when it gets small, a run of zeros is coded as a single
// number. The reader's position is written back at the end, also after most failures.
int32_t DecodeResiduals(const GolombParams& p, BitReader& reader, int32_t* destination,
                        uint32_t count, uint32_t escapeWidth) {
    if (p.kb < 1 || p.kb > 31 || escapeWidth < 1 || escapeWidth > 32) return AlacMalformed;
    // Local state: the stores into `destination` cannot then be taken to change it.
    const uint32_t pb = p.pb, wb = p.wb;
    // k = min(log2((mb >> 9) + 3), kb) is the top bit of mb + 3 * 512, less 9, at most kb.
    const uint32_t topLimit = p.kb + 9;
    const uint64_t endBits = BitLength(reader);
    BitWindow w = OpenWindow(reader);
    // The position reaches the end when the valid count falls to this.
    int64_t endCount = int64_t(w.next * 8) - int64_t(endBits);
    uint32_t mb = p.mb0;
    uint32_t z = 0;
    int32_t* out = destination;
    int32_t* const end = destination + count;
    int32_t status = AlacOk;
    while (out < end) {
        // With 800 bits in the packet and next at byte 101, endCount is 8: eight or fewer valid
        // bits left means that the position has reached bit 800. endCount depends on next and must
        // be computed again after each Refill.
        if (int64_t(w.count) <= endCount) {
            status = AlacMalformed;
            break;
        }
        if (w.count < 41) { // the longest code: 9 ones and a 32-bit escape
            Refill(w);
            endCount = int64_t(w.next * 8) - int64_t(endBits);
        }
        // For mb = 5120 the sum is 6656, whose top bit is 12, so k = 3. For mb = 0 it is 1536 with
        // top bit 10, so k is never below 1.
        uint32_t top = uint32_t(__builtin_clzll(uint64_t(mb) + 1536)) ^ 63;
        const uint32_t k = (top < topLimit ? top : topLimit) - 9;
        // The code with multiplier 2^k - 1, as NextCode has it, with no test that branches on
        // the value of the k bits.
        const uint32_t pre = uint32_t(__builtin_clzll(~w.bits | (uint64_t(1) << 54)));
        uint32_t u, used;
        if (pre < 9) {
            // With k = 3, pre = 2 and v = 5, u is 16 - 2 + 5 - 1 = 18 and the code takes 6 bits.
            // For v of 0 or 1 both give the same u, and one bit less is taken.
            const uint32_t v = uint32_t((w.bits << (pre + 1)) >> (64 - k));
            u = (pre << k) - pre + v - (v != 0);
            used = pre + k + (v >= 2);
        } else {
            u = uint32_t((w.bits << 9) >> (64 - escapeWidth));
            used = 9 + escapeWidth;
        }
        Consume(w, used);
        // The lowest bit of x carries the sign: 4 becomes 2 and 3 becomes -2. After a finished run
        // z is 1, because the next value cannot be zero and is coded one lower.
        const uint32_t x = u + z;
        *out++ = int32_t((x >> 1) ^ (0u - (x & 1)));
        // A decaying average: with pb = 40, mb = 10 and x = 4 it becomes 160 + 10 - 0 = 170.
        mb = pb * x + mb - ((pb * mb) >> 9);
        if (u > 65535) mb = 65535;
        z = 0;
        // A history below 128 means that zeros are likely, so a run length follows, possibly 0.
        if ((mb << 2) < 512 && out < end) {
            uint32_t lead = mb ? uint32_t(__builtin_clz(mb)) : 32;
            uint64_t zk = uint64_t(lead) + ((mb + 16) >> 6);
            // Only a history wrapped by a crafted multiplier gets here with a huge parameter.
            if (zk < 25 || zk > 24 + 31) {
                status = AlacMalformed;
                break;
            }
            // For mb = 20, lead is 27 and the second term 0, so kz = 3 and the multiplier is 7
            // before the mask. For mb = 0, kz is 8.
            uint32_t kz = uint32_t(zk - 24);
            uint32_t mz = ((1u << kz) - 1) & wb;
            Refill(w);
            endCount = int64_t(w.next * 8) - int64_t(endBits);
            uint32_t run = NextCode(w.bits, mz, kz, 16, used);
            Consume(w, used);
            // Must come before the memset, which would otherwise write past the end of
            // destination.
            if (run > uint64_t(end - out)) {
                status = AlacMalformed;
                break;
            }
            memset(out, 0, size_t(run) * 4);
            out += run;
            // A run shorter than 65535 was ended by a nonzero value; one of full length may simply
            // go on, so nothing can be assumed about the next value.
            z = run < 65535 ? 1 : 0;
            mb = 0;
        }
    }
    reader.bitPosition = WindowPosition(w);
    // The last code may have taken bits from beyond the packet, which the test at the top of the
    // loop cannot see.
    if (PastEnd(reader)) status = AlacMalformed;
    return status;
}

} // namespace alac
