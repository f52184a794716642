// Most-significant-first bit reader over one packet. Loads are 64-bit windows that never
// touch more than the 4 spare bytes the packet buffer carries after the packet.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace alac {

constexpr size_t PacketSpareBytes = 4;

struct BitReader {
    const uint8_t* start;
    const uint8_t* end;
    uint64_t bitPosition; // from start; the current byte is start + bitPosition / 8
    bool overrun;         // a read wanted bits beyond the end
};

inline BitReader MakeBitReader(const uint8_t* start, size_t size) {
    return BitReader{start, start + size, 0, false};
}

inline uint64_t BitLength(const BitReader& r) {
    return uint64_t(r.end - r.start) * 8;
}
// The current byte is at or past the end.
inline bool AtEnd(const BitReader& r) {
    return (r.bitPosition >> 3) >= uint64_t(r.end - r.start);
}
// Some bit beyond the packet has been taken.
inline bool PastEnd(const BitReader& r) {
    return r.bitPosition > BitLength(r);
}

// 64 bits from the current byte on, shifted so the next unread bit is the top bit; bytes
// beyond the spare area read as zero.
inline uint64_t PeekWindow(const BitReader& r) {
    uint64_t byte = r.bitPosition >> 3;
    uint64_t limit = uint64_t(r.end - r.start) + PacketSpareBytes;
    uint64_t v;
    if (byte + 8 <= limit) {
        memcpy(&v, r.start + byte, 8);
        v = __builtin_bswap64(v);
    } else {
        v = 0;
        for (uint64_t i = 0; i < 8; ++i) {
            v <<= 8;
            if (byte + i < limit) v |= r.start[byte + i];
        }
    }
    return v << (r.bitPosition & 7);
}

inline void SkipBits(BitReader& r, uint64_t n) {
    r.bitPosition += n;
}

// n from 0 to 32; bits beyond the end read as zero and mark the overrun.
inline uint32_t ReadBits(BitReader& r, uint32_t n) {
    if (n == 0) return 0;
    if (r.bitPosition + n > BitLength(r)) {
        r.overrun = true;
        r.bitPosition = BitLength(r);
        return 0;
    }
    uint32_t v = uint32_t(PeekWindow(r) >> (64 - n));
    r.bitPosition += n;
    return v;
}

inline void ByteAlign(BitReader& r) {
    r.bitPosition = (r.bitPosition + 7) & ~uint64_t(7);
}

} // namespace alac
