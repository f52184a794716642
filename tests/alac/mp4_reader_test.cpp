// The MP4 walk: atom orders, where it leaves the source, what it rejects; packet lookups.
#include "alac/mp4_reader.h"
#include "tests/alac/test_engine.h"
#include "tests/alac/test_support.h"
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

using namespace alactest;

namespace {

// Holds the outcome by value, so it stays usable after the sample table is freed and the engine
// reset. The result is 1 for a usable file, 0 for a rejected one and -1 when a download has its
// media data before the movie.
struct WalkResult {
    int result;
    uint64_t position;
    uint32_t packets;
    uint32_t cookieLength;
};

WalkResult Walk(const std::vector<uint8_t>& file, bool download = false) {
    TestSource* s = AddSource(file);
    s->download = download;
    alac::Source src{&Services, s};
    alac::SampleTable t{};
    // The values in a braced initializer are evaluated from left to right, so the walk has
    // finished before the position and the table's counts are read. Moving the call out of first
    // place would record the state before the walk.
    WalkResult r{alac::ReadMp4Structure(src, t, download), s->position, t.packetCount,
                 t.magicCookieLength};
    // Also reached after a failed walk, which may have filled part of the table.
    alac::FreeSampleTable(t);
    ResetEngine();
    return r;
}

// File offset of the first payload byte of the media data atom.
uint64_t MediaDataPayload(const std::vector<uint8_t>& f) {
    // Searches bytes and not atoms, so the first "mdat" anywhere counts. The search starts at 4
    // because a 4-byte size comes before the type, and the payload starts right after the type.
    for (size_t i = 4; i + 4 <= f.size(); ++i)
        if (memcmp(&f[i], "mdat", 4) == 0) return i + 4;
    return 0;
}

// Returns where the atom starts, at its size field, 4 bytes before the type. A type that is not
// found gives 0, which is also the offset of the first atom.
size_t Find(const std::vector<uint8_t>& f, const char* type) {
    for (size_t i = 4; i + 4 <= f.size(); ++i)
        if (memcmp(&f[i], type, 4) == 0) return i - 4;
    return 0;
}

// MP4 numbers are big-endian: k = 0 stores the top byte, shifted down by 24. The four bytes at the
// offset must already exist, since the vector is not extended.
void PutBE32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        f[at + k] = uint8_t(v >> (24 - 8 * k));
}

// 5000 is not a multiple of 1024: four full packets hold 4096 frames, and 904 remain for a fifth.
BuiltTrack Track() {
    PacketConfig c;
    c.frameLength = 1024;
    return BuildTrack(c, 5000);
}

} // namespace

TEST(Mp4Walk, OrdersAndWhereTheSourceIsLeft) {
    BuiltTrack b = Track();
    // Media data before the movie is fine for a file, where the walk can go back, but gives -1 on
    // a download. An stbl with co64 or a sync-sample atom is rejected with 0.
    struct {
        const char* name;
        Mp4Options options;
        bool download;
        int result;
    } cases[] = {
        {"faststart", {.dataGap = 13}, false, 1},
        {"faststart without stco", {.chunkOffsets = false}, false, 1},
        {"moov at end", {.movieFirst = false, .dataGap = 13}, false, 1},
        {"moov at end without stco", {.movieFirst = false, .chunkOffsets = false}, false, 1},
        {"moov at end on a download", {.movieFirst = false}, true, -1},
        {"faststart on a download", {.dataGap = 13}, true, 1},
        {"12-byte ftyp", {.shortFtyp = true}, false, 1},
        {"video track first", {.videoTrackFirst = true}, false, 1},
        {"two ALAC tracks", {.secondAlacTrack = true}, false, 1},
        {"co64", {.co64 = true}, false, 0},
        {"sync-sample atom in stbl", {.extraStblAtom = true}, false, 0},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> file = WriteM4a(b.track, c.options);
        WalkResult r = Walk(file, c.download);
        EXPECT_EQ(r.result, c.result) << c.name;
        if (c.result == 1) {
            // On the first chunk where there are chunk offsets, else on the payload.
            EXPECT_EQ(r.position, MediaDataPayload(file) + c.options.dataGap) << c.name;
            EXPECT_EQ(r.packets, b.track.packets.size()) << c.name;
            EXPECT_EQ(r.cookieLength, 36u) << c.name;
        }
    }
}

TEST(Mp4Walk, UniformSizeTableGivesEveryPacketThatSize) {
    BuiltTrack b = Track();
    std::vector<uint8_t> file = WriteM4a(b.track, {.uniformSizes = true});
    TestSource* s = AddSource(file);
    alac::Source src{&Services, s};
    alac::SampleTable t{};
    ASSERT_EQ(alac::ReadMp4Structure(src, t, false), 1);
    ASSERT_EQ(t.packetCount, b.track.packets.size());
    const uint32_t uniform = uint32_t(b.track.packets[0].size());
    // The file stores just one size, but the table must still have an entry for every packet, so
    // that lookups need not tell the two forms apart.
    for (uint32_t i = 0; i < t.packetCount; ++i)
        EXPECT_EQ(t.packetSizes[i], uniform) << i;
    alac::FreeSampleTable(t);
    ResetEngine();
    // A count the file cannot hold keeps only the packets that fit in it.
    PutBE32(file, Find(file, "stsz") + 16, 1000000000);
    WalkResult r = Walk(file);
    EXPECT_EQ(r.result, 1);
    // The bound is the whole file's size divided by the packet size, so a false count cannot make
    // the table grow beyond what the file could contain.
    EXPECT_EQ(r.packets, file.size() / uniform);
}

TEST(Mp4Walk, RejectsCountsAndSizesThatDoNotFit) {
    BuiltTrack b = Track();
    std::vector<uint8_t> good = WriteM4a(b.track);
    // Offset 0 is the atom's own size and 12 its entry count; in stsz the count is at 16, and in
    // stsd the first entry's size is there. The large counts sit where 32-bit products break down:
    // 0x40000000 entries of 4 bytes wrap to 0, and 0x15555555 of 12 bytes give 0xFFFFFFFC, which
    // wraps once a header is added.
    struct {
        const char* name;
        const char* atom;
        size_t field; // byte offset from the atom start
        uint32_t value;
    } cases[] = {
        {"time-to-sample count", "stts", 12, 0x10000000},
        {"size count", "stsz", 16, 0x40000000},
        {"chunk count", "stco", 12, 0x3FFFFFFF},
        {"sample-to-chunk count", "stsc", 12, 0x15555555},
        {"sample entry shorter than 36 bytes", "stsd", 16, 20},
        {"sample entry longer than its atom", "stsd", 16, 5000},
        {"stsd with two entries", "stsd", 12, 2},
        {"child larger than stbl", "stts", 0, 0x7FFFFFFF},
        {"child size below its header", "stbl", 0, 4},
        {"movie child larger than moov", "trak", 0, 0x7FFFFFF0},
        {"top-level size 1", "moov", 0, 1},
    };
    for (auto& c : cases) {
        // Each case starts from an intact file, so a rejection can be traced to the one field that
        // was changed.
        std::vector<uint8_t> file = good;
        PutBE32(file, Find(file, c.atom) + c.field, c.value);
        EXPECT_EQ(Walk(file).result, 0) << c.name;
    }
    // Cut after 200 bytes, the file ends before the sizes in its atoms say it does.
    EXPECT_EQ(Walk(std::vector<uint8_t>(good.begin(), good.begin() + 200)).result, 0);
}

namespace {

// The arrays come from malloc and then belong to the table: the tests release them only through
// FreeSampleTable.
template <typename T> T* Copy(std::initializer_list<T> v) {
    T* p = static_cast<T*>(malloc(v.size() * sizeof(T)));
    std::copy(v.begin(), v.end(), p);
    return p;
}

} // namespace

TEST(PacketLookup, DurationsFromTheTimeToSampleEntries) {
    alac::SampleTable t{};
    t.timeToSample = Copy<alac::TimeToSampleEntry>({{3, 4096}, {1, 1234}});
    t.timeToSampleCount = 2;
    t.packetSizes = Copy<uint32_t>({10, 20, 30, 40, 50, 60});
    t.packetCount = 6;
    // The index must be built before any lookup. The entries cover 3 + 1 = 4 of the 6 packets, so
    // packet 4 has a size but no duration, and looking it up fails.
    ASSERT_TRUE(alac::BuildPacketIndex(t, 4096));
    struct {
        uint32_t index;
        bool found;
        uint32_t duration, size;
    } cases[] = {{0, true, 4096, 10}, {2, true, 4096, 30}, {3, true, 1234, 40}, {4, false, 0, 0}};
    for (auto c : cases) {
        uint32_t duration = 0, size = 0;
        EXPECT_EQ(alac::LookupPacket(t, c.index, duration, size), c.found) << c.index;
        if (c.found) {
            EXPECT_EQ(duration, c.duration);
            EXPECT_EQ(size, c.size);
        }
    }
    EXPECT_EQ(t.coveredPackets, 4u);
    alac::FreeSampleTable(t);
}

// No packet decodes to more than the frame length: a longer duration counts as that.
TEST(PacketLookup, FrameTotalsBoundEachPacketByTheFrameLength) {
    alac::SampleTable t{};
    t.timeToSample = Copy<alac::TimeToSampleEntry>({{2, 4096}, {1, 1000000000}, {1, 4097}, {1, 7}});
    t.timeToSampleCount = 4;
    t.packetSizes = Copy<uint32_t>({10, 10, 10, 10, 10});
    t.packetCount = 5;
    ASSERT_TRUE(alac::BuildPacketIndex(t, 4096));
    ASSERT_EQ(t.coveredPackets, 5u);
    // framesBefore has one element more than there are covered packets, the last being the total.
    // The durations 1000000000 and 4097 each count as 4096, which gives 12288 and 16384, and the
    // final 7 makes 16391.
    const uint64_t expected[] = {0, 4096, 8192, 12288, 16384, 16391};
    for (uint32_t i = 0; i <= 5; ++i)
        EXPECT_EQ(t.framesBefore[i], expected[i]) << i;
    alac::FreeSampleTable(t);
}

TEST(PacketLookup, FileOffsetsThroughTheChunkTables) {
    alac::SampleTable t{};
    t.timeToSample = Copy<alac::TimeToSampleEntry>({{100, 4096}});
    t.timeToSampleCount = 1;
    t.packetSizes = static_cast<uint32_t*>(malloc(20 * 4));
    for (int i = 0; i < 20; ++i)
        t.packetSizes[i] = 10;
    t.packetCount = 20;
    // Each entry names the first chunk it applies to, counted from 1, and the packets in each
    // chunk. Chunks 1 and 2 hold five packets, and chunks from 3 on hold two. Packet 11 is thus
    // the second in chunk 3, at 2000 + 10.
    t.sampleToChunk = Copy<alac::SampleToChunkEntry>({{1, 5}, {3, 2}});
    t.sampleToChunkCount = 2;
    t.chunkOffsets = Copy<uint32_t>({100, 900, 2000, 3000});
    t.chunkCount = 4;
    ASSERT_TRUE(alac::BuildPacketIndex(t, 4096));
    struct {
        uint32_t index;
        uint64_t offset;
    } cases[] = {{0, 100},   {4, 140},   {5, 900},   {9, 940},   {10, 2000},
                 {11, 2010}, {12, 3000}, {13, 3010}, {14, ~0ull}}; // chunk 5 lies outside the
                                                                   // chunk-offset table
    for (auto c : cases)
        EXPECT_EQ(alac::PacketFileOffset(t, c.index), c.offset) << c.index;
    alac::FreeSampleTable(t);

    // Without a sample-to-chunk table the chunk offsets cannot be used.
    alac::SampleTable empty{};
    empty.chunkOffsets = Copy<uint32_t>({100});
    empty.chunkCount = 1;
    // Building the index succeeds even for a table without packets; only the offset lookup reports
    // failure, with all bits set.
    ASSERT_TRUE(alac::BuildPacketIndex(empty, 4096));
    EXPECT_EQ(alac::PacketFileOffset(empty, 0), ~0ull);
    alac::FreeSampleTable(empty);
}

TEST(PacketLookup, PacketsOfTheChunkMustBeCovered) {
    alac::SampleTable t{};
    t.timeToSample = Copy<alac::TimeToSampleEntry>({{2, 4096}});
    t.timeToSampleCount = 1;
    t.packetSizes = Copy<uint32_t>({10, 10, 10, 10});
    t.packetCount = 4;
    t.sampleToChunk = Copy<alac::SampleToChunkEntry>({{1, 4}});
    t.sampleToChunkCount = 1;
    t.chunkOffsets = Copy<uint32_t>({500});
    t.chunkCount = 1;
    ASSERT_TRUE(alac::BuildPacketIndex(t, 4096));
    // An offset needs the sizes of the packets ahead in the same chunk, not that of the packet
    // itself: 500 + 10 + 10 = 520, although packet 2 has no duration.
    EXPECT_EQ(alac::PacketFileOffset(t, 2), 520u);  // packets 0 and 1 are covered
    EXPECT_EQ(alac::PacketFileOffset(t, 3), ~0ull); // packet 2 is not
    alac::FreeSampleTable(t);
}
