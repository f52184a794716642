/*
 * Checks that a large zeroed block takes up hardly any memory until it is used, and that clearing
 * a prefix stops at exactly the byte asked for. The first test compares the process's resident
 * size before and after; the second fills a block with a marker and looks for the border from both
 * ends.
 */
#include "platform/os/memory.h"
#include <cstdint>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#ifdef _WIN32
#define PSAPI_VERSION 2 // from kernel32, without psapi.dll
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <unistd.h>
#endif

namespace {

// Resident bytes of this process.
uint64_t ResidentBytes() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
#else
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
#endif
}

TEST(Memory, ALargeBlockIsZeroAndCostsNothingUntilTouched) {
    const size_t bytes = 553528320;
    uint64_t before = ResidentBytes();
    auto* block = static_cast<unsigned char*>(os::ReserveZeroedBlock(bytes));
    ASSERT_NE(block, nullptr);
    // Reading touches pages too, so only 18 places about 31 MiB apart are looked at, and the last
    // byte.
    for (size_t at = 0; at < bytes; at += 7919 * 4096)
        EXPECT_EQ(block[at], 0) << at;
    EXPECT_EQ(block[bytes - 1], 0);
    EXPECT_LT(ResidentBytes(), before + 64u * 1024 * 1024);
    os::ReleaseBlock(block, bytes);
    EXPECT_EQ(os::ReserveZeroedBlock(0), nullptr);
}

TEST(Memory, ZeroBlockPrefixClearsThePrefixAndNothingElse) {
    const size_t bytes = 64 * 4096;
    auto* block = static_cast<unsigned char*>(os::ReserveZeroedBlock(bytes));
    ASSERT_NE(block, nullptr);
    // Covers nothing, one byte, a whole page, a prefix ending inside a page (20603 bytes) and the
    // whole block.
    for (size_t prefix : {size_t(0), size_t(1), size_t(4096), size_t(5 * 4096 + 123), bytes}) {
        memset(block, 0xA5, bytes);
        os::ZeroBlockPrefix(block, prefix);
        size_t firstNonZero = 0;
        while (firstNonZero < bytes && block[firstNonZero] == 0)
            firstNonZero++;
        EXPECT_EQ(firstNonZero, prefix);
        // Scans back from the end while the marker is intact, so a changed byte anywhere after the
        // prefix stops it early. With the whole block cleared it does not run.
        size_t lastTouched = bytes;
        while (lastTouched > prefix && block[lastTouched - 1] == 0xA5)
            lastTouched--;
        EXPECT_EQ(lastTouched, prefix) << "bytes after the prefix were changed";
    }
    os::ReleaseBlock(block, bytes);
}

} // namespace
