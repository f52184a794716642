// Streams created, read, positioned and freed on two threads at once, as the main thread's
// probes and the loading thread do; each thread checks its bytes and its own error codes.
#include "tests/outside/vexo/engine_library.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(EngineThreads, TwoThreadsUseTheirOwnStreams) {
    EngineLibrary engine;
    ASSERT_TRUE(engine.Load());
    const char* files[2] = {"wav_s16.wav", "flac16.flac"};
    std::vector<uint8_t> expected[2];
    for (int i = 0; i < 2; ++i) {
        VexoStream s = engine.Open(Fixture(files[i]));
        ASSERT_NE(s, 0u);
        expected[i] = engine.ReadAll(s);
        engine.StreamFree(s);
    }
    int failures[2] = {0, 0};
    auto work = [&](int id) {
        for (int round = 0; round < 6; ++round) {
            int file = (id + round) % 2;
            VexoStream s = engine.Open(Fixture(files[file]));
            if (s == 0 || engine.ErrorGetCode() != 0) {
                ++failures[id];
                continue;
            }
            if (engine.ReadAll(s, 65536 + 8 * id) != expected[file]) ++failures[id];
            uint64_t at = (1000 + 777 * uint64_t(round)) * 8;
            uint8_t buffer[256];
            if (engine.ChannelSetPosition(s, at, 0) != 1 ||
                engine.ChannelGetData(s, buffer, sizeof buffer) != int32_t(sizeof buffer) ||
                std::memcmp(buffer, expected[file].data() + at, sizeof buffer) != 0)
                ++failures[id];
            if (engine.StreamFree(s) != 1) ++failures[id];
            // A failure here must not reach the other thread's code.
            if (engine.Open(Fixture("missing.wav")) != 0 ||
                engine.ErrorGetCode() != VEXO_ERROR_FILEOPEN)
                ++failures[id];
        }
    };
    std::thread other(work, 1);
    work(0);
    other.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
}

} // namespace
