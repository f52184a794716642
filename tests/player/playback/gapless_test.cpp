// Whole sessions through the loader, the render callback and a virtual device: the captured
// stream is the tracks' decoded streams back to back, byte for byte, then only zeros.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/os/threads.h"
#include "player/engine/entry_points.h"
#include "player/playback/playback_state.h"
#include "player/playback/transport.h"
#include "tests/player/playback/session.h"

using namespace session;

namespace {

constexpr int64_t ChunkFrames = ChunkLimit / 8; // 10,201,088

std::string Device(const std::string& block, int speed = 100,
                   const std::string& capture = "float capture.raw") {
    return "virtual Session\n"
           "rates 44100 48000 88200 96000 176400 192000 352800 384000 705600 768000\n" +
           block + Named("\npacing speed ", speed, "\ncapture ") + capture + "\n";
}

class Gapless : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { Files = new Folder; }
    static void TearDownTestSuite() {
        delete Files;
        Files = nullptr;
    }
    void SetUp() override {
        SetUpPlayer();
        ClearPlaylist();
        Expected.clear();
    }
    void TearDown() override { EXPECT_TRUE(PlayerIdle()); }

    // A counter WAV made once per suite; the counter runs on across the files of a test.
    std::string Wav(const std::string& name, int64_t frames, int bits = 16, int rate = 44100) {
        const std::string path = Files->File(name);
        if (!std::filesystem::exists(path)) WriteCounterWav(path, frames, Counter, bits, rate);
        Counter += frames;
        return path;
    }
    void Whole(const std::string& path) {
        AddFile(path);
        Append(Decode(path));
    }
    void Cue(const std::string& path, int64_t start, int64_t end) {
        AddCueTrack(path, start, end, "cue");
        Append(Decode(path, start, end));
    }
    void Append(const std::vector<uint8_t>& bytes) {
        Expected.insert(Expected.end(), bytes.begin(), bytes.end());
    }
    void PlayAndCompare(const std::string& block = "block 512", int speed = 100) {
        Folder device;
        ASSERT_TRUE(UseDevice(device, Device(block, speed), "Session"));
        ASSERT_TRUE(PlayToEnd());
        EXPECT_EQ(CompareStream(ReadFile(device.File("capture.raw")), Expected), "");
    }

    static Folder* Files;
    int64_t Counter = 0;
    std::vector<uint8_t> Expected;
};
Folder* Gapless::Files = nullptr;

TEST_F(Gapless, ShortTracksShareOneChunk) {
    Whole(Wav("a.wav", 50000));
    Whole(Wav("b.wav", 30001));
    Whole(Wav("c.wav", 70000));
    PlayAndCompare();
}

TEST_F(Gapless, TracksSpanChunkBoundaries) {
    Whole(Wav("long1.wav", 6000000));
    Whole(Wav("long2.wav", 6000000));
    Whole(Wav("long3.wav", 100000));
    PlayAndCompare();
}

// The first track fills the chunk exactly: the next read of it is the engine's end of data,
// which ends that track, not the sequence.
TEST_F(Gapless, WholeFileEndingAtAChunkBoundary) {
    Whole(Wav("exact.wav", ChunkFrames));
    Whole(Wav("after.wav", 40000));
    PlayAndCompare();
}

TEST_F(Gapless, CueTrackEndingAtAChunkBoundary) {
    const std::string big = Wav("big.wav", ChunkFrames + 300000);
    Cue(big, 0, ChunkLimit);
    Cue(big, ChunkLimit, ChunkLimit + 100000 * 8);
    Whole(Wav("after2.wav", 40000));
    PlayAndCompare();
}

// A last chunk of 8 bytes lands in the bank that still holds the first chunk: only the 8 bytes
// may be played, whatever the block size.
class LastChunk : public Gapless, public ::testing::WithParamInterface<const char*> {};

TEST_P(LastChunk, TwoChunksAndEightBytes) {
    Whole(Wav("two-chunks.wav", 2 * ChunkFrames + 1));
    PlayAndCompare(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Blocks, LastChunk,
                         ::testing::Values("block 512", "block 440", "fault vary 64 1024"));

// A device that takes its time to open (a real driver may take hundreds of milliseconds):
// the loader has the second chunk in BankTwo before rendering begins, and must not take the
// bank that is not yet rendered for one already left.
decltype(Engine.Vexa_ASIO_Init) DeviceInit = nullptr;
int32_t SlowInit(int32_t device, uint32_t flags) {
    os::Sleep(1500);
    return DeviceInit(device, flags);
}

TEST_F(Gapless, DeviceSlowToOpen) {
    Whole(Wav("two-chunks.wav", 2 * ChunkFrames + 1));
    DeviceInit = Engine.Vexa_ASIO_Init;
    Engine.Vexa_ASIO_Init = SlowInit;
    struct Restore {
        ~Restore() { Engine.Vexa_ASIO_Init = DeviceInit; }
    } restore;
    PlayAndCompare();
}

TEST_F(Gapless, CueRangesInsideFlacAndM4a) {
    const std::string wav = Wav("coded.wav", 300000);
    const std::string flac = Files->File("coded.flac");
    const std::string m4a = Files->File("coded.m4a");
    ASSERT_TRUE(EncodeFlac(wav, flac));
    ASSERT_TRUE(EncodeAlac(wav, m4a));
    Cue(flac, 8000 * 8, 100000 * 8);
    Cue(flac, 100000 * 8, 150000 * 8);
    Cue(m4a, 4096 * 8 + 8, 200000 * 8);
    Cue(m4a, 200000 * 8, 300000 * 8);
    Whole(flac);
    PlayAndCompare("block 440");
}

TEST_F(Gapless, NinetySixTracks) {
    for (int i = 0; i < 96; ++i)
        Whole(Wav(Named("t", i, ".wav"), 1500 + 8 * i));
    PlayAndCompare();
}

class RateFamily : public Gapless, public ::testing::WithParamInterface<int> {};

TEST_P(RateFamily, PlaysAtItsRate) {
    const int rate = GetParam();
    Whole(Wav(Named("r", rate, "a.wav"), rate / 2, 24, rate));
    Whole(Wav(Named("r", rate, "b.wav"), rate / 3, 24, rate));
    PlayAndCompare("block 512", 20);
}

INSTANTIATE_TEST_SUITE_P(Rates, RateFamily, ::testing::Values(48000, 88200, 192000, 768000));

// At full volume a 16- or 24-bit source reaches an integer device as its own integers,
// shifted into place.
struct Fidelity {
    int SourceBits;
    int DeviceBits;
};
class BitPerfect : public Gapless, public ::testing::WithParamInterface<Fidelity> {};

TEST_P(BitPerfect, IntegerCaptureHoldsTheSourceIntegers) {
    const Fidelity f = GetParam();
    const int64_t frames = 70000;
    const std::string wav = Wav(Named("bits", f.SourceBits, ".wav"), frames, f.SourceBits);
    AddFile(wav);
    Folder device;
    ASSERT_TRUE(UseDevice(
        device, Device("block 512", 100, Named("int ", f.DeviceBits, " capture.raw")), "Session"));
    ASSERT_TRUE(PlayToEnd());
    const std::vector<uint8_t> raw = ReadFile(device.File("capture.raw"));
    const int bytes = f.DeviceBits / 8;
    ASSERT_GE(raw.size(), size_t(frames * 2 * bytes));
    const int low = f.SourceBits == 16 ? 16 : 24;
    const int shift = f.DeviceBits - f.SourceBits;
    int64_t wrong = -1;
    for (int64_t i = 0; i < frames * 2 && wrong < 0; ++i) {
        uint32_t v = 0;
        for (int b = 0; b < bytes; ++b)
            v |= uint32_t(raw[size_t(i * bytes + b)]) << (8 * b);
        const int32_t got = int32_t(v << (32 - 8 * bytes)) >> (32 - 8 * bytes);
        const int64_t c = i / 2;
        const uint32_t field =
            i % 2 == 0 ? uint32_t(c & ((int64_t(1) << low) - 1)) : uint32_t((c >> low) + 1);
        // The source sample is the field as a signed integer of SourceBits.
        const int32_t source = int32_t(field << (32 - f.SourceBits)) >> (32 - f.SourceBits);
        if (got != int32_t(uint32_t(source) << shift)) wrong = i;
    }
    EXPECT_EQ(wrong, -1) << "first differing sample";
}

INSTANTIATE_TEST_SUITE_P(Depths, BitPerfect,
                         ::testing::Values(Fidelity{16, 24}, Fidelity{16, 32}, Fidelity{24, 24},
                                           Fidelity{24, 32}));

} // namespace
