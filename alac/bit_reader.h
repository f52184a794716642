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

// A reader's bits held in a local 64-bit window, for loops that take many codes in a row: it
// stands for PeekWindow and SkipBits at each code, and sees the same bits (zero beyond the
// spare area). The next unread bit is the top bit; the bits below `count` are zero or the
// correct bits that follow.
struct BitWindow {
    uint64_t bits;
    uint32_t count; // valid bits at the top
    const uint8_t* start;
    uint64_t next;  // offset of the first byte not yet in the window
    uint64_t limit; // offset of the end of the spare area
};

// Tops the window up to at least 56 valid bits with one 64-bit load; byte by byte near the
// end of the buffer.
inline void Refill(BitWindow& w) {
    uint64_t v;
    if (w.next + 8 <= w.limit) {
        memcpy(&v, w.start + w.next, 8);
        v = __builtin_bswap64(v);
    } else {
        v = 0;
        for (uint64_t i = 0; i < 8; ++i)
            v = (v << 8) | (w.next + i < w.limit ? w.start[w.next + i] : 0);
    }
    w.bits |= v >> w.count;
    w.next += (63 - w.count) >> 3;
    w.count |= 56;
}

// n at most the valid count.
inline void Consume(BitWindow& w, uint32_t n) {
    w.bits <<= n;
    w.count -= n;
}

// The bit position from the start of the reader's packet.
inline uint64_t WindowPosition(const BitWindow& w) {
    return w.next * 8 - w.count;
}

inline BitWindow OpenWindow(const BitReader& r) {
    BitWindow w{0, 0, r.start, r.bitPosition >> 3, uint64_t(r.end - r.start) + PacketSpareBytes};
    Refill(w);
    Consume(w, uint32_t(r.bitPosition & 7));
    return w;
}

} // namespace alac
