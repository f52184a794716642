// The three playback blocks: zero-filled, and zeroed by clearing only what was written.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "player/playback/playback_state.h"
#include "player/playback/transport.h"

namespace {

// Pages of [offset, offset + bytes) of the block that are resident.
size_t ResidentPages(const uint8_t* block, size_t offset, size_t bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((bytes + page - 1) / page);
    if (mincore(const_cast<uint8_t*>(block) + offset, bytes, pages.data()) != 0) return SIZE_MAX;
    size_t resident = 0;
    for (unsigned char p : pages)
        resident += p & 1;
    return resident;
}

bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

TEST(PlaybackBlocks, ThreeZeroBlocksKeptForTheRun) {
    ASSERT_TRUE(AllocatePlaybackBlocks());
    uint8_t* staging = StagingBuffer.Data;
    ASSERT_NE(staging, nullptr);
    ASSERT_NE(BankOne.Data, nullptr);
    ASSERT_NE(BankTwo.Data, nullptr);
    EXPECT_NE(BankOne.Data, BankTwo.Data);
    EXPECT_EQ(PlaybackBlockBytes, size_t(553528320));
    // Allocated once: a second call keeps the blocks.
    ASSERT_TRUE(AllocatePlaybackBlocks());
    EXPECT_EQ(StagingBuffer.Data, staging);
    for (PlaybackBlock* block : {&StagingBuffer, &BankOne, &BankTwo}) {
        EXPECT_EQ(ResidentPages(block->Data, 0, PlaybackBlockBytes), 0u);
        EXPECT_TRUE(AllZero(block->Data, 4096));
    }
}

// Zeroing the whole block touches only the prefix written since it was last zero: the block
// reads as zero afterwards, and memory never written is never brought in.
TEST(PlaybackBlocks, ZeroingClearsTheWrittenPrefixOnly) {
    ASSERT_TRUE(AllocatePlaybackBlocks());
    PlaybackBlock& bank = BankTwo;
    const size_t written = 3 * 1024 * 1024 + 40;
    std::vector<uint8_t> source(written, 0x5A);
    AlignedCopy(source.data(), bank.Data, int64_t(written));
    RaiseHighWater(bank, int64_t(written));
    RaiseHighWater(bank, 8); // a lower mark keeps the higher one
    EXPECT_EQ(bank.HighWater.load(), int64_t(written));
    ZeroPlaybackBlock(bank);
    EXPECT_EQ(bank.HighWater.load(), 0);
    EXPECT_TRUE(AllZero(bank.Data, written + 4096));
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t beyond = (written / page + 2) * page;
    EXPECT_EQ(ResidentPages(bank.Data, beyond, PlaybackBlockBytes - beyond), 0u);
}

TEST(PlaybackBlocks, ZeroingFromAFillCountLowersTheMark) {
    ASSERT_TRUE(AllocatePlaybackBlocks());
    PlaybackBlock& staging = StagingBuffer;
    std::vector<uint8_t> source(4096, 0xA5);
    AlignedCopy(source.data(), staging.Data, 4096);
    RaiseHighWater(staging, 4096);
    ZeroBlockFrom(staging, 1024, ZeroingLimit);
    EXPECT_EQ(staging.HighWater.load(), 1024);
    EXPECT_EQ(staging.Data[1023], 0xA5);
    EXPECT_TRUE(AllZero(staging.Data + 1024, 8192));
    ZeroPlaybackBlock(staging);
    EXPECT_TRUE(AllZero(staging.Data, 8192));
}

TEST(AlignedCopy, CopiesWordsAndNothingForNoCount) {
    uint64_t from[4] = {1, 2, 3, 4};
    uint64_t to[4] = {0, 0, 0, 0};
    AlignedCopy(from, to, 0);
    AlignedCopy(from, to, -8);
    EXPECT_EQ(to[0], 0u);
    AlignedCopy(from, to, 24);
    EXPECT_EQ(to[2], 3u);
    EXPECT_EQ(to[3], 0u);
}

} // namespace
