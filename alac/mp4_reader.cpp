/*
 * Walks the atoms of an MP4 source in file order, fills a SampleTable from the first track it can
 * follow to its end, and then tells where a packet lies and how long it lasts. ReadMp4Structure
 * descends through moov, trak, mdia, minf and stbl, each level subtracting a child's declared size
 * from what remains of its parent. BuildPacketIndex must run next, because LookupPacket and
 * PacketFileOffset bisect the running totals it builds. The arrays come from malloc or calloc,
 * belong to the table and are released by FreeSampleTable.
 */
#include "alac/mp4_reader.h"
#include <stdlib.h>
#include <string.h>

namespace alac {
namespace {

// Puts the first character in the highest byte so the result compares directly with ReadBE32:
// "alac" gives 0x616C6163. The uint8_t casts keep a negative char from spreading its sign bits.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

struct ParseContext {
    const Source& source;
    SampleTable& table;
    // All ones until an mdat with a payload has been passed.
    uint32_t mediaDataStart;
    // Set when a movie atom yielded a track but no chunk offsets, and no mdat came before it; the
    // next mdat then holds the first packet.
    bool movieSeen;
    bool mediaDataSeen;
};

// Reads count big-endian words; the array grows with what arrives, so a count that the
// file cannot back never allocates more than the file holds.
uint32_t* ReadWords(const Source& source, uint64_t count) {
    // Each round fills the array completely before it doubles, with count as the limit: 40000
    // words are read at capacities 16384, 32768 and 40000.
    uint64_t capacity = count < 16384 ? count : 16384;
    uint32_t* words = static_cast<uint32_t*>(malloc(size_t(capacity ? capacity : 1) * 4));
    if (!words) return nullptr;
    uint64_t have = 0;
    while (have < count) {
        if (have == capacity) {
            uint64_t grown = capacity * 2 < count ? capacity * 2 : count;
            uint32_t* bigger = static_cast<uint32_t*>(realloc(words, size_t(grown) * 4));
            if (!bigger) {
                free(words);
                return nullptr;
            }
            words = bigger;
            capacity = grown;
        }
        // Callers have checked the words against a 32-bit atom size, so chunk * 4 fits in 32 bits.
        uint32_t chunk = uint32_t(capacity - have);
        if (!ReadBytes(source, words + have, chunk * 4)) {
            free(words);
            return nullptr;
        }
        for (uint32_t i = 0; i < chunk; ++i)
            words[have + i] = __builtin_bswap32(words[have + i]);
        have += chunk;
    }
    return words;
}

// Reads a table of count entries of `stride` words keeping the first `keep` of each.
bool ReadEntries(const Source& source, uint64_t count, uint32_t stride, uint32_t keep,
                 uint32_t*& out) {
    // An empty table is a success with a null array, so callers store null together with a count
    // of 0.
    out = nullptr;
    if (count == 0) return true;
    uint32_t* raw = ReadWords(source, count * stride);
    if (!raw) return false;
    // Packing in place works front to back because keep is below stride, so a write never lands on
    // a word still to be read. With stride 3 and keep 2, entry 1 moves from words 3 and 4 to words
    // 2 and 3.
    if (stride != keep) {
        for (uint64_t i = 0; i < count; ++i)
            for (uint32_t k = 0; k < keep; ++k)
                raw[i * keep + k] = raw[i * stride + k];
    }
    out = raw;
    return true;
}

// The decoder looks at no more of a cookie than its optional 'frma' and 'alac' headers and
// the 24-byte configuration.
constexpr uint32_t CookieBytesUsed = 12 + 12 + 24;

// Reads a cookie of `length` bytes whose part beyond what the file delivers is zero. Only
// what arrives is kept (zero-padded to what the decoder reads), so a length the file cannot
// back never allocates more than the file holds.
bool ReadCookie(const Source& source, uint32_t length, uint8_t*& cookie, uint32_t& kept) {
    // The caller never passes a length of 0, for which calloc may return null.
    uint32_t capacity = length < 65536 ? length : 65536;
    uint8_t* bytes = static_cast<uint8_t*>(calloc(capacity, 1));
    if (!bytes) return false;
    uint32_t have = 0;
    while (have < length) {
        if (have == capacity) {
            // Comparing with length / 2 keeps the doubling from overflowing or passing length: for
            // 100000 bytes, 65536 is above 50000, so the next capacity is 100000 itself.
            uint32_t grown = capacity <= length / 2 ? capacity * 2 : length;
            uint8_t* bigger = static_cast<uint8_t*>(realloc(bytes, grown));
            if (!bigger) {
                free(bytes);
                return false;
            }
            // realloc leaves the added bytes undefined, and the part the file does not deliver has
            // to read as zero.
            memset(bigger + capacity, 0, grown - capacity);
            bytes = bigger;
            capacity = grown;
        }
        uint32_t want = capacity - have;
        uint32_t got = source.services->ReadSource(source.handle, bytes + have, want);
        // A returned count above want is taken as want, so have cannot pass capacity.
        have += got < want ? got : want;
        if (got < want) break;
    }
    // With a length of 1000 and 10 bytes delivered, kept is 48: 10 real bytes and 38 zeros. The
    // buffer always holds that many, since its first capacity is the smaller of length and 65536.
    uint32_t floor = length < CookieBytesUsed ? length : CookieBytesUsed;
    kept = have > floor ? have : floor;
    cookie = bytes;
    return true;
}

// Most packets kept of a uniform-size table: over 100 hours in packets of 4096 frames at
// 44.1 kHz, far beyond the 2 GiB a file may have, and 80 MB of tables at most.
constexpr uint64_t MaxUniformPackets = uint64_t(1) << 22;

bool SkipRest(const Source& source, uint64_t atomSize, uint64_t used) {
    if (atomSize > used) return SkipBytes(source, atomSize - used);
    return true;
}

// Child atom sizes must cover their own header and fit what remains of the parent.
bool ChildSizeBad(uint32_t size, uint64_t remaining) {
    // The lower bound also refuses the format's special sizes 0 and 1. The upper bound keeps the
    // callers' unsigned subtraction from wrapping, so their loops can end at exactly zero.
    return size < 8 || size > remaining;
}

// Accepts only the five atom types below; a different one fails the whole track. A repeated atom
// replaces the earlier one: the old array is freed and its pointer and count cleared before the
// new read, so a failure in between leaves nothing dangling for FreeSampleTable.
bool ReadSampleTableAtom(ParseContext& ctx, uint32_t size) {
    const Source& src = ctx.source;
    SampleTable& t = ctx.table;
    uint64_t rem = uint64_t(size) - 8;
    while (rem != 0) {
        uint32_t s = ReadBE32(src);
        if (ChildSizeBad(s, rem)) return false;
        uint32_t type = ReadBE32(src);
        if (type == FourCC("stsd")) {
            if (s < 16) return false;
            ReadBE32(src);
            if (ReadBE32(src) != 1) return false;
            uint32_t entrySize = ReadBE32(src);
            if (ReadBE32(src) != FourCC("alac")) return false;
            // An entry has 8 bytes of size and type and 28 bytes of fields, and the cookie is what
            // follows. An stsd of 88 bytes can hold an entry of 72, which leaves a cookie of 36.
            if (entrySize < 36 || entrySize > uint64_t(s) - 16) return false;
            uint8_t fields[28];
            if (!ReadBytes(src, fields, sizeof fields)) return false;
            free(t.magicCookie);
            t.magicCookie = nullptr;
            t.magicCookieLength = 0;
            uint32_t length = entrySize - 36;
            if (length && !ReadCookie(src, length, t.magicCookie, t.magicCookieLength))
                return false;
        } else if (type == FourCC("stts")) {
            if (s < 16) return false;
            ReadBE32(src);
            uint64_t count = ReadBE32(src);
            // count is 64-bit so that the product cannot wrap: 0x20000000 entries would come to
            // just 16 bytes in 32-bit arithmetic and pass the test.
            if (16 + 8 * count > s) return false;
            free(t.timeToSample);
            t.timeToSample = nullptr;
            t.timeToSampleCount = 0;
            uint32_t* words;
            if (!ReadEntries(src, count, 2, 2, words)) return false;
            t.timeToSample = reinterpret_cast<TimeToSampleEntry*>(words);
            t.timeToSampleCount = uint32_t(count);
            if (!SkipRest(src, s, 16 + 8 * count)) return false;
        } else if (type == FourCC("stsz")) {
            if (s < 20) return false;
            ReadBE32(src);
            // A nonzero value is the size of every packet, and no table follows; zero means one
            // size per packet.
            uint32_t uniform = ReadBE32(src);
            free(t.packetSizes);
            t.packetSizes = nullptr;
            t.packetCount = 0;
            uint64_t count = ReadBE32(src);
            if (uniform == 0) {
                if (20 + 4 * count > s) return false;
                if (!ReadEntries(src, count, 1, 1, t.packetSizes)) return false;
                t.packetCount = uint32_t(count);
                if (!SkipRest(src, s, 20 + 4 * count)) return false;
            } else {
                // Nothing in the file backs a uniform count: no more packets are kept than
                // the file can hold.
                uint64_t end = SourcePosition(src, VEXO_FILEPOS_END);
                // An end of 0 or all ones gives no usable length, so only the fixed limit applies.
                // Otherwise a file of 1000000 bytes with packets of 1000 keeps at most 1000 of
                // them.
                uint64_t fit = end == 0 || end == ~uint64_t(0) ? MaxUniformPackets : end / uniform;
                if (fit > MaxUniformPackets) fit = MaxUniformPackets;
                if (count > fit) count = fit;
                if (count != 0) {
                    t.packetSizes = static_cast<uint32_t*>(malloc(size_t(count) * 4));
                    if (!t.packetSizes) return false;
                    for (uint64_t i = 0; i < count; ++i)
                        t.packetSizes[i] = uniform;
                }
                t.packetCount = uint32_t(count);
                if (!SkipRest(src, s, 20)) return false;
            }
        } else if (type == FourCC("stco")) {
            if (s < 16) return false;
            ReadBE32(src);
            uint64_t count = ReadBE32(src);
            if (16 + 4 * count > s) return false;
            free(t.chunkOffsets);
            t.chunkOffsets = nullptr;
            t.chunkCount = 0;
            if (!ReadEntries(src, count, 1, 1, t.chunkOffsets)) return false;
            t.chunkCount = uint32_t(count);
            if (!SkipRest(src, s, 16 + 4 * count)) return false;
        } else if (type == FourCC("stsc")) {
            if (s < 16) return false;
            ReadBE32(src);
            uint64_t count = ReadBE32(src);
            if (16 + 12 * count > s) return false;
            free(t.sampleToChunk);
            t.sampleToChunk = nullptr;
            t.sampleToChunkCount = 0;
            uint32_t* words;
            // The third word of an entry selects a sample description. It is dropped because stsd
            // is accepted with a single description only.
            if (!ReadEntries(src, count, 3, 2, words)) return false;
            t.sampleToChunk = reinterpret_cast<SampleToChunkEntry*>(words);
            t.sampleToChunkCount = uint32_t(count);
            if (!SkipRest(src, s, 16 + 12 * count)) return false;
        } else {
            return false;
        }
        rem -= s;
    }
    return true;
}

// After Abandon the source stands somewhere inside the track, so the caller has to reposition it.
enum class TrackWalk { Done, Abandon };

TrackWalk ReadMediaAtom(ParseContext& ctx, uint32_t size) {
    const Source& src = ctx.source;
    uint64_t mrem = uint64_t(size) - 8;
    while (mrem != 0) {
        uint32_t d = ReadBE32(src);
        if (ChildSizeBad(d, mrem)) return TrackWalk::Abandon;
        uint32_t type = ReadBE32(src);
        if (type == FourCC("mdhd") || type == FourCC("hdlr")) {
            SkipBytes(src, d - 8);
        } else if (type == FourCC("minf")) {
            // Atoms ahead of stbl are skipped, and a minf that ends without one abandons the
            // track.
            uint64_t irem = uint64_t(d) - 8;
            for (;;) {
                if (irem == 0) return TrackWalk::Abandon;
                uint32_t e = ReadBE32(src);
                if (ChildSizeBad(e, irem)) return TrackWalk::Abandon;
                uint32_t inner = ReadBE32(src);
                if (inner == FourCC("stbl")) {
                    if (!ReadSampleTableAtom(ctx, e)) return TrackWalk::Abandon;
                    // irem still counts the stbl itself, so the difference is what follows it in
                    // minf.
                    if (irem > e) SkipBytes(src, irem - e);
                    break;
                }
                SkipBytes(src, e - 8);
                irem -= e;
            }
        } else {
            return TrackWalk::Abandon;
        }
        mrem -= d;
    }
    return TrackWalk::Done;
}

void ReadTrackAtom(ParseContext& ctx, uint32_t size, bool& found) {
    const Source& src = ctx.source;
    // Taken after the 8-byte header was read, so the track ends at trackStart + size - 8. For a
    // trak at 100 with size 500 this is 108, and the next atom starts at 600.
    uint64_t trackStart = SourcePosition(src, VEXO_FILEPOS_CURRENT);
    uint64_t rem = uint64_t(size) - 8;
    while (rem != 0) {
        uint32_t c = ReadBE32(src);
        bool abandon = ChildSizeBad(c, rem);
        if (!abandon) {
            uint32_t type = ReadBE32(src);
            if (type == FourCC("mdia"))
                abandon = ReadMediaAtom(ctx, c) == TrackWalk::Abandon;
            else
                SkipBytes(src, c - 8);
        }
        if (abandon) {
            // Place the walk after this track so that the next track gets its chance.
            SeekWithFallback(src, trackStart + size - 8);
            return;
        }
        rem -= c;
    }
    found = true;
}

// The walk goes on after a track was found so that the source ends up behind the movie atom; a bad
// child size there still fails the whole atom. An abandoned track costs only itself, as
// ReadTrackAtom moves the source to its end.
bool ReadMovieAtom(ParseContext& ctx, uint32_t size) {
    const Source& src = ctx.source;
    uint64_t remaining = uint64_t(size) - 8;
    bool found = false;
    while (remaining != 0) {
        uint32_t s = ReadBE32(src);
        if (ChildSizeBad(s, remaining)) return false;
        uint32_t type = ReadBE32(src);
        if (type == FourCC("trak") && !found)
            ReadTrackAtom(ctx, s, found);
        else
            SkipBytes(src, s - 8);
        remaining -= s;
    }
    return found;
}

} // namespace

// The pointers must be null or owned, so a new table has to be zeroed before its first use,
// including by ReadMp4Structure, which calls this first. Clearing everything afterwards makes a
// second call harmless.
void FreeSampleTable(SampleTable& t) {
    free(t.timeToSample);
    free(t.packetSizes);
    free(t.chunkOffsets);
    free(t.sampleToChunk);
    free(t.magicCookie);
    free(t.packetsBeforeEntry);
    free(t.runBeforeEntry);
    free(t.bytesBefore);
    free(t.framesBefore);
    memset(&t, 0, sizeof t);
}

int ReadMp4Structure(const Source& source, SampleTable& table, bool download) {
    FreeSampleTable(table);
    ParseContext ctx{source, table, 0xFFFFFFFFu, false, false};
    uint32_t size = ReadBE32(source);
    if (SourceAtEnd(source)) return 0;
    for (;;) {
        if (size < 8) return 0;
        uint32_t type = ReadBE32(source);
        if (type == FourCC("ftyp")) {
            if (size < 12) return 0;
            uint32_t brand = ReadBE32(source);
            if (brand == FourCC("M4A ") || brand == FourCC("M4V ")) SkipBytes(source, size - 12);
        } else if (type == FourCC("mdat")) {
            // Decided before any payload is skipped, so a download is turned down without reading
            // through its media data.
            if (download && !ctx.movieSeen) return -1;
            uint32_t payload = size - 8;
            // The movie atom gave no chunk offsets, so the first packet is taken to follow this
            // mdat header, where the source already stands.
            if (ctx.movieSeen) return 1;
            if (payload != 0) {
                ctx.mediaDataStart = uint32_t(SourcePosition(source, VEXO_FILEPOS_CURRENT));
                SkipBytes(source, payload);
            }
            ctx.mediaDataSeen = true;
        } else if (type == FourCC("moov")) {
            if (!ReadMovieAtom(ctx, size)) return 0;
            // Chunk offsets take precedence over any mdat position, whether the media data lies
            // before or after the movie atom.
            if (table.chunkCount >= 1) return SeekWithFallback(source, table.chunkOffsets[0]);
            if (ctx.mediaDataSeen) {
                // An mdat was seen but had no payload, so there is no place to start from.
                if (ctx.mediaDataStart == 0xFFFFFFFFu) return 0;
                return SeekWithFallback(source, uint64_t(int64_t(int32_t(ctx.mediaDataStart))));
            }
            ctx.movieSeen = true;
        } else {
            SkipBytes(source, size - 8);
        }
        size = ReadBE32(source);
        if (SourceAtEnd(source)) return 0;
    }
}

// Expects a table just filled by ReadMp4Structure, since the array pointers are overwritten
// without being freed. On failure the arrays already allocated stay in the table for
// FreeSampleTable.
bool BuildPacketIndex(SampleTable& t, uint32_t frameLength) {
    t.packetsBeforeEntry = static_cast<uint64_t*>(malloc((size_t(t.timeToSampleCount) + 1) * 8));
    t.runBeforeEntry = static_cast<uint64_t*>(malloc((size_t(t.sampleToChunkCount) + 1) * 8));
    t.bytesBefore = static_cast<uint64_t*>(malloc((size_t(t.packetCount) + 1) * 8));
    if (!t.packetsBeforeEntry || !t.runBeforeEntry || !t.bytesBefore) return false;
    uint64_t total = 0;
    t.packetsBeforeEntry[0] = 0;
    t.tableSteps += uint64_t(t.timeToSampleCount) + t.sampleToChunkCount + t.packetCount;
    for (uint32_t k = 0; k < t.timeToSampleCount; ++k) {
        // Entries of 3 and 2 packets give the totals 0, 3, 5, so entry k covers packets from total
        // k up to, but not including, total k + 1.
        total += t.timeToSample[k].packetCount;
        t.packetsBeforeEntry[k + 1] = total;
    }
    // The chunk walk takes entry k exactly when the packet index reaches the sum of the
    // runs up to k; the runs depend on the table alone (32-bit as the walk computes them).
    uint64_t runs = 0;
    // Zero packets per chunk makes the first run 0 whatever chunk entry 0 names. Entries (1, 4)
    // and (3, 2) then give runs 0 and 8: chunks 1 and 2 hold 8 packets, and packet 8 opens chunk
    // 3.
    uint32_t chunk = 1, perChunk = 0;
    for (uint32_t k = 0; k < t.sampleToChunkCount; ++k) {
        runs += uint32_t((t.sampleToChunk[k].firstChunk - chunk) * perChunk);
        t.runBeforeEntry[k] = runs;
        chunk = t.sampleToChunk[k].firstChunk;
        perChunk = t.sampleToChunk[k].packetsPerChunk;
    }
    uint64_t bytes = 0;
    t.bytesBefore[0] = 0;
    for (uint32_t i = 0; i < t.packetCount; ++i) {
        bytes += t.packetSizes[i];
        t.bytesBefore[i + 1] = bytes;
    }
    // Frames are summed only for packets that have both a size and a duration.
    t.coveredPackets = uint32_t(total < t.packetCount ? total : t.packetCount);
    t.framesBefore = static_cast<uint64_t*>(malloc((size_t(t.coveredPackets) + 1) * 8));
    if (!t.framesBefore) return false;
    uint64_t frames = 0;
    uint32_t entry = 0;
    t.framesBefore[0] = 0;
    // No packet decodes to more than the frame length, so a longer duration is false and
    // counts as the frame length: a tiny file cannot claim hours.
    t.tableSteps += t.coveredPackets + t.timeToSampleCount;
    for (uint32_t i = 0; i < t.coveredPackets; ++i) {
        // Steps over entries with no packets as well. It cannot run off the table, because i is
        // below coveredPackets and so below the last total.
        while (t.packetsBeforeEntry[entry + 1] <= i)
            ++entry;
        uint32_t duration = t.timeToSample[entry].duration;
        frames += duration < frameLength ? duration : frameLength;
        t.framesBefore[i + 1] = frames;
    }
    return true;
}

// Needs the totals from BuildPacketIndex. The duration returned is the file's own value, not
// limited to the frame length as in framesBefore.
bool LookupPacket(const SampleTable& t, uint32_t index, uint32_t& duration, uint32_t& size) {
    if (t.timeToSampleCount == 0 || index >= t.packetCount) return false;
    // First entry whose running total passes the index.
    uint32_t lo = 0, hi = t.timeToSampleCount;
    const uint64_t* before = t.packetsBeforeEntry;
    // With the last total above the index, the search below is sure to end on a real entry. For
    // totals 0, 3, 5 and index 3, hi drops to 1, then lo rises to 1, the second entry.
    if (before[hi] <= index) return false;
    while (lo < hi) {
        ++t.tableSteps;
        uint32_t mid = lo + (hi - lo) / 2;
        if (before[mid + 1] > index)
            hi = mid;
        else
            lo = mid + 1;
    }
    duration = t.timeToSample[lo].duration;
    size = t.packetSizes[index];
    return true;
}

// Finds the chunk that holds the packet, then adds the sizes of the packets before it in that
// chunk. With entries (1, 4) and (3, 2), packet 6 has a rest of 6, which becomes chunk 2 and rest
// 2, so the sizes of packets 4 and 5 are added to that chunk's offset.
uint64_t PacketFileOffset(const SampleTable& t, uint32_t index) {
    const uint64_t none = ~uint64_t(0);
    if (t.sampleToChunkCount == 0) return none;
    // Last entry k whose running run total is at most the index (entry 0 always is).
    uint32_t lo = 0, hi = t.sampleToChunkCount;
    while (hi - lo > 1) {
        ++t.tableSteps;
        uint32_t mid = lo + (hi - lo) / 2;
        if (t.runBeforeEntry[mid] <= index)
            lo = mid;
        else
            hi = mid;
    }
    uint32_t chunk = t.sampleToChunk[lo].firstChunk;
    uint32_t perChunk = t.sampleToChunk[lo].packetsPerChunk;
    uint32_t rest = uint32_t(index - t.runBeforeEntry[lo]);
    // An entry with zero packets per chunk would divide by zero; its packets all count as lying in
    // its first chunk.
    if (perChunk != 0) {
        chunk += rest / perChunk;
        rest %= perChunk;
    }
    // Chunk numbers start at 1, so 0 is invalid and chunkCount itself is still valid.
    if (chunk == 0 || chunk > t.chunkCount) return none;
    uint64_t offset = t.chunkOffsets[chunk - 1];
    if (rest != 0) {
        uint32_t last = index - 1;
        // Only the packets before this one need to be known, so an index equal to packetCount can
        // still be placed, right behind the last packet. The check also keeps bytesBefore[index]
        // inside its packetCount + 1 entries.
        if (last >= t.packetCount || last >= t.coveredPackets) return none;
        offset += t.bytesBefore[index] - t.bytesBefore[index - rest];
    }
    return offset;
}

} // namespace alac
