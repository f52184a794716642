// Streams created, read, positioned and freed on two threads at once, as the main thread's
// probes and the loading thread do; each thread checks its bytes and its own error codes.
#include "tests/outside/vexo/engine_library.h"
#include "tests/outside/vexo/slow_http_server.h"
#include "tests/outside/vexo/test_plugin.h"

#include <atomic>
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
        // Decoded before any thread starts, so both threads are compared with single-threaded
        // output.
        expected[i] = engine.ReadAll(s);
        engine.StreamFree(s);
    }
    // Each thread writes only its own slot, and the slots are read after the join.
    int failures[2] = {0, 0};
    auto work = [&](int id) {
        for (int round = 0; round < 6; ++round) {
            // The files swap every round: in round 0 thread 0 takes the WAV and thread 1 the FLAC,
            // in round 1 the reverse.
            int file = (id + round) % 2;
            VexoStream s = engine.Open(Fixture(files[file]));
            // The previous round ended with a failed open, so this also checks that a successful
            // open clears that thread's error code.
            if (s == 0 || engine.ErrorGetCode() != 0) {
                ++failures[id];
                continue;
            }
            // Thread 1 asks for 65544 bytes at a time, one 8-byte frame more, so the threads'
            // requests end at different places.
            if (engine.ReadAll(s, 65536 + 8 * id) != expected[file]) ++failures[id];
            // Positions are whole 8-byte frames, from byte 8000 in round 0 to 39080 in round 5;
            // the expected data must reach 256 bytes beyond.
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

// A stream over a download is read while its bytes arrive on the transfer's thread, and
// another thread opens and frees file streams meanwhile.
TEST(EngineThreads, DownloadReadWhileAnotherThreadWorks) {
    EngineLibrary engine;
    ASSERT_TRUE(engine.Load());
    void* plug = dlopen(TINDOR_LIB_DIR "testplug.dll", RTLD_NOW);
    ASSERT_NE(plug, nullptr) << dlerror();
    auto services = reinterpret_cast<TestPlugServicesFn>(dlsym(plug, "TestPlug_Services"))();
    auto create = reinterpret_cast<TestPlugCreateStreamFn>(dlsym(plug, "TestPlug_CreateStream"));
    std::vector<uint8_t> body(200000);
    // i * 7 alone repeats every 256 bytes; the second term adds one per 512 bytes, so a 4096-byte
    // piece put in its neighbour's place shows.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 7 + (i >> 9));
    // 49 pieces with a 2 ms pause after each keep the transfer going for about 100 ms or more.
    SlowHttpServer server(body, 4096, 2);
    std::atomic<bool> done{false};
    int otherFailures = 0;
    std::thread other([&] {
        while (!done.load()) {
            VexoStream s = engine.Open(Fixture("flac16.flac"));
            uint8_t buffer[4096];
            if (s == 0 || engine.ChannelGetData(s, buffer, sizeof buffer) != 4096) ++otherFailures;
            engine.StreamFree(s);
        }
    });
    std::string url = server.Url();
    VexoSource source = services->OpenSourceUrl(url.c_str(), 0, 0, nullptr, nullptr, 1);
    ASSERT_NE(source, nullptr);
    // Stereo 16-bit, with exact seeks, no limit per call and an honest length.
    TestPlugOptions o{2, 0, 0, 0, 0};
    VexoStream s = create(source, &o);
    ASSERT_NE(s, 0u);
    // 16384 bytes of float output need 8192 bytes of the body, two of the server's pieces, so
    // reads can catch up with the download.
    std::vector<uint8_t> got = engine.ReadAll(s, 16384);
    engine.StreamFree(s);
    // Set only after the whole download is read, so the other thread stays busy until then;
    // joining makes otherFailures readable here.
    done = true;
    other.join();
    // Each 2-byte sample becomes a 4-byte float: 200000 bytes in, 400000 out.
    ASSERT_EQ(got.size(), body.size() * 2);
    for (size_t i = 0; i < body.size() / 2; ++i) {
        int16_t v;
        std::memcpy(&v, &body[2 * i], 2);
        float f;
        std::memcpy(&f, &got[4 * i], 4);
        // Dividing by a power of two is exact here, so equality is the right test. The first
        // sample has bytes 0 and 7, which is 1792 and gives 0.0546875.
        ASSERT_EQ(f, float(v) / 32768.0f) << i;
    }
    EXPECT_EQ(otherFailures, 0);
}

} // namespace
