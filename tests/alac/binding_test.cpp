// The engine version test, the records handed to the engine, and seeking on sources.
#include "alac/binding.h"
#include "tests/alac/test_engine.h"
#include <gtest/gtest.h>

using namespace alactest;

// The upper 16 bits decide. 0x0204FFFF loads just as 0x02040000 does, and the neighbours 0x0203
// and 0x0205 are refused. 0x00000204 has the right digits in the lower half, so a check of the
// wrong half would show here.
TEST(EngineVersion, OnlyVersion24LoadsWhateverItsLowBits) {
    struct {
        uint32_t version;
        bool loads;
    } cases[] = {{0x02040000, true},  {0x0204FFFF, true},  {0x02040102, true},
                 {0x02030000, false}, {0x02050000, false}, {0x00000204, false}};
    for (auto c : cases)
        EXPECT_EQ(alac::IsSupportedEngineVersion(c.version), c.loads) << c.version;
}

TEST(PluginRecords, LayoutsAsTheEngineReadsThem) {
    // The record is read at raw byte offsets, not through its members, so a changed field order,
    // width or padding fails here even though the code would still compile.
    const uint8_t* info = reinterpret_cast<const uint8_t*>(&alac::PluginInfo);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(info), 0x02040000u);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(info + 4), 1u);
    EXPECT_EQ(*reinterpret_cast<const void* const*>(info + 8), &alac::PluginFormat);
    EXPECT_EQ(alac::PluginFormat.ctype, 0x10E00u);
    EXPECT_EQ(alac::PluginFormat.reserved, 0u);
    EXPECT_STREQ(alac::PluginFormat.name, "Apple Lossless Audio Codec");
    EXPECT_STREQ(alac::PluginFormat.exts, "*.m4a");
    // The table is read as a plain array of pointers. The two lists together cover entries 0 to
    // 13, so a procedure that moves to another slot fails both as a missing and as an unexpected
    // entry.
    const void* const* table = reinterpret_cast<const void* const*>(&alac::StreamProcTable);
    for (int entry : {0, 3, 4, 8, 9, 10, 11, 12})
        EXPECT_EQ(table[entry], nullptr) << entry;
    for (int entry : {1, 2, 5, 6, 7, 13})
        EXPECT_NE(table[entry], nullptr) << entry;
}

TEST(SourceReading, BigEndianValuesAndSkips) {
    TestSource* s = AddSource({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 1, 2, 3, 4});
    alac::Source src{&Services, s};
    EXPECT_EQ(alac::ReadBE32(src), 0x12345678u);
    EXPECT_EQ(alac::ReadBE16(src), 0x9ABCu);
    EXPECT_TRUE(alac::SkipBytes(src, 2));
    // The reads consume what they return: 4 + 2 bytes read and 2 skipped leave the source at 8,
    // with two bytes unread.
    EXPECT_EQ(s->position, 8u);
    ResetEngine();
}

// A download source whose engine seek fails, at read position 0 with 600 bytes downloaded.
TEST(SeekWithFallback, DownloadSourceReadsForwardWithinWhatArrived) {
    struct {
        uint64_t start, target;
        bool ok;
        uint64_t discarded;
    } cases[] = {{0, 100, true, 100},  {0, 300, true, 300},  {0, 301, false, 0},
                 {200, 100, false, 0}, {200, 199, false, 0}, {0, 0, true, 0}};
    // With 600 bytes downloaded, a skip from 0 to 300 succeeds and one to 301 is refused. Targets
    // behind the start fail, since reading can only go forward, and a target equal to the position
    // succeeds without a read.
    for (auto c : cases) {
        TestSource* s = AddSource(std::vector<uint8_t>(2000, 7));
        s->download = true;
        s->downloaded = 600;
        s->seekable = false;
        s->position = c.start;
        alac::Source src{&Services, s};
        EXPECT_EQ(alac::SeekWithFallback(src, c.target), c.ok) << c.target;
        // A refused seek must not have read anything: both the byte count and the position show
        // that the source is untouched.
        EXPECT_EQ(s->bytesRead, c.discarded) << c.target;
        EXPECT_EQ(s->position, c.ok ? c.target : c.start) << c.target;
        ResetEngine();
    }
}

TEST(SeekWithFallback, FailsWithoutDownloadAndWhenTheSourceDeliversNothing) {
    TestSource* s = AddSource(std::vector<uint8_t>(100, 0));
    s->seekable = false;
    alac::Source src{&Services, s};
    EXPECT_FALSE(alac::SeekWithFallback(src, 10)); // not a download: no fallback
    EXPECT_EQ(s->bytesRead, 0u);
    // Downloaded size beyond the data: the read returns 0 bytes and must end the skip.
    s->download = true;
    // The claimed 5000 bytes let the skip to 300 begin, but only 100 exist. Without a stop on an
    // empty read the loop would never end.
    s->downloaded = 5000;
    EXPECT_FALSE(alac::SeekWithFallback(src, 300));
    ResetEngine();
}
