/*
 * Encodes ALAC packets as a bit stream with no prediction step, so the samples themselves, or
 * their mixed form, are the residuals. A caller appends elements to one BitWriter and finishes
 * with WriteEnd, which pads to a whole byte. WriteSingle and WritePair write a header, the coding
 * parameters and any raw low bits, then pass the high parts to WriteResiduals. That function
 * adapts its code size to the values already written, so its state must change exactly as the
 * decoder's does.
 */
#include "tests/alac/packet_writer.h"
#include <assert.h>
#include <stddef.h>

namespace alactest {

// A new byte is started whenever the bit count reaches a multiple of 8, so elements may begin
// inside a byte. Put(5, 3) on an empty writer gives 0xA0. Value bits above count are dropped.
void BitWriter::Put(uint64_t value, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) {
        if ((bits & 7) == 0) bytes.push_back(0);
        if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bits & 7));
        ++bits;
    }
}

void BitWriter::Align() {
    while (bits & 7)
        Put(0, 1);
}

// The writes must add up to exactly 24 or 36 bytes, because the index is not checked against the
// size.
std::vector<uint8_t> MakeCookie(const PacketConfig& c, bool wrapped) {
    // Written by index into a sized block: g++ 12 at -O3 warns falsely of growing pushes.
    std::vector<uint8_t> v(wrapped ? 36 : 24, 0);
    size_t at = 0;
    auto be32 = [&](uint32_t x) {
        for (int s = 24; s >= 0; s -= 8)
            v[at++] = uint8_t(x >> s);
    };
    auto byte = [&](uint8_t x) { v[at++] = x; };
    if (wrapped) {
        be32(36);
        for (char letter : {'a', 'l', 'a', 'c'})
            byte(uint8_t(letter));
        be32(0);
    }
    be32(c.frameLength);
    for (uint8_t x :
         {uint8_t(0), c.bitDepth, c.pb, c.mb, c.kb, c.channels, uint8_t(0), uint8_t(255)})
        byte(x);
    be32(0);
    be32(0);
    be32(c.sampleRate);
    return v;
}

namespace {

// Here m is 2^k - 1. A zero remainder takes k - 1 zero bits, and others are stored plus one in k
// bits, so their first k - 1 bits are never all zero and the reader can tell the lengths apart.
// With k = 3, 14 is 110 00 and 16 is 110 011. A quotient of 9 or more becomes nine ones and the
// raw value.
void WriteCode(BitWriter& w, uint32_t u, uint32_t m, uint32_t k, uint32_t escapeWidth) {
    uint32_t q = u / m;
    if (q >= 9) {
        assert(escapeWidth == 32 || u < (1ull << escapeWidth));
        w.Put(0x1FF, 9);
        w.Put(u, escapeWidth);
        return;
    }
    for (uint32_t i = 0; i < q; ++i)
        w.Put(1, 1);
    w.Put(0, 1);
    uint32_t rem = u - q * m;
    if (rem == 0)
        w.Put(0, k - 1);
    else
        w.Put(rem + 1, k);
}

// Interleaves the signs: 0, -1, 1, -2 become 0, 1, 2, 3. Widening before the negation keeps the
// lowest int32_t from overflowing.
uint32_t Fold(int32_t r) {
    return r >= 0 ? uint32_t(r) * 2 : uint32_t(-int64_t(r)) * 2 - 1;
}

void WriteHeader(BitWriter& w, uint32_t tag, uint32_t frames, const ElementOptions& o) {
    w.Put(tag, 3);
    w.Put(0, 4);
    w.Put(0, 12);
    w.Put((o.partialFrames >= 0 ? 8 : 0) | (o.shiftBytes << 1) | (o.uncompressed ? 1 : 0), 4);
    if (o.partialFrames >= 0) w.Put(uint32_t(o.partialFrames), 32);
    (void)frames;
}

// The factor sits in the top three bits, so it must be below 8. It scales pb in quarters, and 4
// leaves pb unchanged.
void WriteCoding(BitWriter& w, uint32_t pbFactor) {
    w.Put(9, 8);                 // mode 0, denominator shift 9 (unused without coefficients)
    w.Put(pbFactor << 5 | 0, 8); // no coefficients
}

} // namespace

void WriteResiduals(BitWriter& w, const std::vector<int32_t>& res, uint32_t mb, uint32_t pb,
                    uint32_t kb, uint32_t escapeWidth) {
    uint32_t wb = (1u << kb) - 1;
    uint32_t z = 0;
    size_t c = 0, n = res.size();
    while (c < n) {
        uint32_t m = mb >> 9;
        uint32_t k = 31 - __builtin_clz(m + 3);
        if (k > kb) k = kb;
        uint32_t x = Fold(res[c]);
        assert(x >= z);
        uint32_t u = x - z;
        WriteCode(w, u, (1u << k) - 1, k, escapeWidth);
        ++c;
        mb = pb * x + mb - ((pb * mb) >> 9);
        if (u > 65535) mb = 65535;
        z = 0;
        // Once the running mean falls below 128, a count of zeros follows, even if that count is
        // 0. With mb = 10 and pb = 40, a residual of 1 folds to 2 and gives mb = 90, so a run is
        // written next.
        if ((mb << 2) < 512 && c < n) {
            uint32_t lead = mb ? __builtin_clz(mb) : 32;
            uint32_t kz = lead - 24 + ((mb + 16) >> 6);
            uint32_t mz = ((1u << kz) - 1) & wb;
            uint32_t run = 0;
            while (c + run < n && res[c + run] == 0 && run < 65535)
                ++run;
            WriteCode(w, run, mz, kz, 16);
            c += run;
            // A run that stopped short of the limit proves that the next residual is nonzero, so
            // its folded value is stored less one. After a full run of 65535 the next may still be
            // zero.
            z = run < 65535 ? 1 : 0;
            mb = 0;
        }
    }
}

void WriteSingle(BitWriter& w, const PacketConfig& c, const std::vector<int32_t>& samples,
                 const ElementOptions& o) {
    uint32_t n = uint32_t(samples.size());
    WriteHeader(w, o.tag, n, o);
    uint32_t width = c.bitDepth - 8 * o.shiftBytes;
    if (o.uncompressed) {
        for (int32_t s : samples)
            w.Put(uint32_t(s) & (width == 32 ? ~0u : (1u << width) - 1), width);
        return;
    }
    // These bits hold the place of the mixShift and mixWeight bytes of a pair.
    w.Put(0, 16);
    WriteCoding(w, o.pbFactor);
    uint32_t sb = 8 * o.shiftBytes;
    std::vector<int32_t> high(n);
    for (uint32_t i = 0; i < n; ++i) {
        high[i] = samples[i] >> sb;
    }
    // All raw low parts come before the first residual. With one shift byte, 0x012345 is split
    // into 0x45 here and 0x0123 in the residuals.
    if (sb)
        for (uint32_t i = 0; i < n; ++i)
            w.Put(uint32_t(samples[i]) & ((1u << sb) - 1), sb);
    WriteResiduals(w, high, c.mb, (c.pb * o.pbFactor) / 4, c.kb, width);
}

void WritePair(BitWriter& w, const PacketConfig& c, const std::vector<int32_t>& left,
               const std::vector<int32_t>& right, const ElementOptions& o) {
    uint32_t n = uint32_t(left.size());
    WriteHeader(w, 1, n, o);
    if (o.uncompressed) {
        uint32_t bd = c.bitDepth;
        uint32_t mask = bd == 32 ? ~0u : (1u << bd) - 1;
        for (uint32_t i = 0; i < n; ++i) {
            w.Put(uint32_t(left[i]) & mask, bd);
            w.Put(uint32_t(right[i]) & mask, bd);
        }
        return;
    }
    uint32_t sb = 8 * o.shiftBytes;
    // The extra bit is for the difference of two channels: 32767 - (-32768) = 65535 does not fit
    // in 16 signed bits.
    uint32_t width = c.bitDepth - sb + 1;
    w.Put(o.mixShift, 8);
    w.Put(uint32_t(o.mixWeight) & 0xFF, 8);
    WriteCoding(w, o.pbFactor);
    WriteCoding(w, o.pbFactor);
    std::vector<int32_t> u(n), v(n);
    for (uint32_t i = 0; i < n; ++i) {
        int32_t l = left[i] >> sb, r = right[i] >> sb;
        // The reader can undo this exactly, since it computes the same rounded term from v. With
        // weight 1 and shift 1, 10 and 4 give v = 6 and u = 7; then r = 7 - 3 and l = 4 + 6.
        if (o.mixWeight != 0) {
            v[i] = l - r;
            u[i] = r + ((o.mixWeight * v[i]) >> o.mixShift);
        } else {
            u[i] = l;
            v[i] = r;
        }
    }
    if (sb)
        for (uint32_t i = 0; i < n; ++i) {
            w.Put(uint32_t(left[i]) & ((1u << sb) - 1), sb);
            w.Put(uint32_t(right[i]) & ((1u << sb) - 1), sb);
        }
    uint32_t pb = (c.pb * o.pbFactor) / 4;
    WriteResiduals(w, u, c.mb, pb, c.kb, width);
    WriteResiduals(w, v, c.mb, pb, c.kb, width);
}

void WriteDataStream(BitWriter& w, const std::vector<uint8_t>& data, bool align) {
    w.Put(4, 3);
    w.Put(0, 4);
    w.Put(align ? 1 : 0, 1);
    uint32_t count = uint32_t(data.size());
    // A count of exactly 255 still needs the second byte, which is then 0. The two bytes reach at
    // most 510.
    if (count >= 255) {
        w.Put(255, 8);
        w.Put(count - 255, 8);
    } else {
        w.Put(count, 8);
    }
    if (align) w.Align();
    for (uint8_t b : data)
        w.Put(b, 8);
}

void WriteFill(BitWriter& w, uint32_t count) {
    w.Put(6, 3);
    // The extension byte is stored one higher than the excess over 15, so 15 is written as 15 and
    // 1. The largest count is 269.
    if (count >= 15) {
        w.Put(15, 4);
        w.Put(count - 14, 8);
    } else {
        w.Put(count, 4);
    }
    for (uint32_t i = 0; i < count; ++i)
        w.Put(0xA5, 8);
}

void WriteEnd(BitWriter& w) {
    w.Put(7, 3);
    w.Align();
}

float ToFloat(int32_t v, uint32_t bitDepth) {
    return float(v) * (1.0f / float(uint64_t(1) << (bitDepth - 1)));
}

// Keeps the top 16 bits without rounding, so 0x123456 at 24 bits gives 0x1234. The depth must be
// at least 16, or the shift count would wrap.
int16_t ToInt16(int32_t v, uint32_t bitDepth) {
    return int16_t(v >> (bitDepth - 16));
}

} // namespace alactest
