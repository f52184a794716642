// The engine core through its C interface, loaded by file name: WAV and AIFF decoding
// against ffmpeg, lengths, reads, positions, attributes, error codes and engine state.
#include "tests/outside/vexo/decode_checks.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

// Opens fixture files through the loaded engine and checks the bytes, lengths, positions and error
// codes that come back. The tests share this one engine object and, through it, the library's
// process-wide state, while each stream belongs to the test that opened it. The usual path is
// Open, a length query, ReadAll, a comparison with reference data or another read of the same
// audio, some seeks, then StreamFree. The last error code is replaced by later calls, so it is
// read straight after the call under test. Only one test initialises the engine, and it frees it
// again, because the others work with decode-only streams.
EngineLibrary engine;

// GoogleTest runs the set-up once for each suite, so the parameterised suite derived from this one
// loads the engine again. That only fetches the same libraries and symbols a second time; nothing
// here unloads them.
class EngineTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(engine.Load()); }
};

// Joins the loading above to a table of cases, so each row of the table becomes a test of its own.
class DecodeTable : public EngineTest, public ::testing::WithParamInterface<DecodeCase> {};

// Bit for bit what ffmpeg decodes; the length is the frames times 8 and the bytes read.
TEST_P(DecodeTable, MatchesFfmpegAndItsLength) {
    const DecodeCase& c = GetParam();
    VexoStream s = engine.Open(Fixture(c.file));
    ASSERT_NE(s, 0u) << engine.ErrorGetCode();
    EXPECT_EQ(engine.ErrorGetCode(), 0);
    std::vector<float> expected = ExpectedOutput(c);
    ASSERT_FALSE(expected.empty());
    // Asked before anything is read, so the comparison below sets what the stream promised against
    // what it delivered.
    uint64_t length = engine.ChannelGetLength(s, VEXO_POS_BYTE);
    // 77776 bytes are 9722 whole frames, as ReadAll needs.
    std::vector<uint8_t> got = engine.ReadAll(s, 77776);
    // `expected` counts floats of 4 bytes, two for each output frame whatever the file's channel
    // count.
    EXPECT_EQ(length, expected.size() * 4);
    EXPECT_EQ(got.size(), length);
    ASSERT_NO_FATAL_FAILURE(ExpectDecodedAs(got, expected, c.channels));
    // The stream stands at its end here, so this also shows that it can be positioned again after
    // running out.
    EXPECT_EQ(FirstMisplacedFrame(engine, s, got), -1);
    VexoChannelInfo info = ExpectRateAndResolution(engine, s, c);
    EXPECT_EQ(info.freq, c.rate);
    // A length of 529200 bytes is 66150 frames, which at 44100 Hz is 1.5 seconds.
    EXPECT_DOUBLE_EQ(engine.ChannelBytes2Seconds(s, length), double(length / 8) / c.rate);
    EXPECT_EQ(engine.StreamFree(s), 1);
}

// A row gives the fixture's name, its channels, its sample rate and its resolution in bits. The
// channels are those of the file; mono and six-channel files still come out as stereo frames.
INSTANTIATE_TEST_SUITE_P(WavAndAiff, DecodeTable,
                         ::testing::Values(DecodeCase{"wav_u8.wav", 2, 44100, 8},
                                           DecodeCase{"wav_s16.wav", 2, 44100, 16},
                                           DecodeCase{"wav_s24.wav", 2, 48000, 24},
                                           DecodeCase{"wav_s32.wav", 2, 44100, 32},
                                           DecodeCase{"wav_f32.wav", 2, 96000, 32},
                                           DecodeCase{"wav_ext24.wav", 2, 44100, 24},
                                           DecodeCase{"wav_mono.wav", 1, 44100, 16},
                                           DecodeCase{"wav_six.wav", 6, 44100, 16},
                                           DecodeCase{"aiff_s16.aiff", 2, 44100, 16},
                                           DecodeCase{"aiff_s24.aiff", 2, 88200, 24},
                                           DecodeCase{"aifc_s16.aifc", 2, 44100, 16}),
                         DecodeCaseName);

TEST_F(EngineTest, ZeroRequestsAndReadsAfterTheEnd) {
    VexoStream s = engine.Open(Fixture("wav_s16.wav"));
    ASSERT_NE(s, 0u);
    uint8_t buffer[64];
    EXPECT_EQ(engine.ChannelGetData(s, buffer, 0), 0);
    EXPECT_EQ(engine.ErrorGetCode(), 0);
    // ReadAll stops on a short read: 529200 bytes are five chunks of 100000 and one of 29200. No
    // call has been told about the end yet.
    std::vector<uint8_t> all = engine.ReadAll(s);
    EXPECT_EQ(all.size(), engine.ChannelGetLength(s, 0));
    // Asking for nothing succeeds even at the end; only a request for real bytes reports that the
    // stream is over.
    EXPECT_EQ(engine.ChannelGetData(s, buffer, 0), 0);
    EXPECT_LT(engine.ChannelGetData(s, buffer, sizeof buffer), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_ENDED);
    engine.StreamFree(s);
}

// One request of a loader chunk comes back whole, across every decoder block.
TEST_F(EngineTest, OneLoaderChunkInOneRequest) {
    // This is 10201088 whole frames and fits the signed 32-bit result of ChannelGetData.
    const uint32_t chunk = 81608704;
    // Two streams on one file keep separate positions, so the second can serve as the reference
    // for the first.
    VexoStream big = engine.Open(Fixture("long.wav"));
    VexoStream small = engine.Open(Fixture("long.wav"));
    ASSERT_NE(big, 0u);
    ASSERT_NE(small, 0u);
    std::vector<uint8_t> one(chunk);
    EXPECT_EQ(engine.ChannelGetData(big, one.data(), chunk), int32_t(chunk));
    std::vector<uint8_t> piece(1 << 20);
    // Steps of 1048576 bytes: 77 full pieces and a last one of 868352, which is why the size is
    // cut to what remains.
    for (uint32_t at = 0; at < chunk; at += uint32_t(piece.size())) {
        uint32_t n = std::min<uint32_t>(uint32_t(piece.size()), chunk - at);
        // A fatal check ends the test at the first bad piece; all later pieces would be shifted
        // and fail too.
        ASSERT_EQ(engine.ChannelGetData(small, piece.data(), n), int32_t(n));
        ASSERT_EQ(std::memcmp(piece.data(), one.data() + at, n), 0) << at;
    }
    EXPECT_EQ(engine.ChannelGetPosition(big, 0), chunk);
    engine.StreamFree(big);
    engine.StreamFree(small);
}

// The header promises more than the file holds: the stream ends with the last whole frame the
// file holds, and its length says so from the start.
TEST_F(EngineTest, TruncatedWavEndsWhereItsDataEnds) {
    VexoStream s = engine.Open(Fixture("trunc.wav"));
    ASSERT_NE(s, 0u);
    // The reference belongs to the complete file, so only its first `dataBytes` bytes are
    // compared.
    std::vector<float> full = ReadFloats(Fixture("wav_s16.ref"));
    // 150000 bytes less the 44-byte header leave 149956, or 37489 source frames of 4 bytes. In the
    // output that is 299912 bytes.
    size_t dataBytes = (150000 - 44) / 4 * 8; // whole frames the truncated file still holds
    EXPECT_EQ(engine.ChannelGetLength(s, 0), dataBytes);
    std::vector<uint8_t> got = engine.ReadAll(s);
    ASSERT_EQ(got.size(), dataBytes);
    EXPECT_EQ(std::memcmp(got.data(), full.data(), dataBytes), 0);
    // One frame past the shortened end is refused, though the header's own length would have
    // allowed it.
    EXPECT_EQ(engine.ChannelSetPosition(s, dataBytes + 8, 0), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_POSITION);
    // 800 bytes are the last 100 frames, so the request for 4000 below has to come back short.
    EXPECT_EQ(engine.ChannelSetPosition(s, dataBytes - 800, 0), 1);
    EXPECT_EQ(engine.ChannelGetData(s, got.data(), 4000), 800);
    // Starts at a value the engine should not give, so an attribute that was never written fails
    // the check. A file cut short does not count as damaged.
    float damaged = -1;
    EXPECT_EQ(engine.ChannelGetAttribute(s, VEXO_ATTRIB_DAMAGED, &damaged), 1);
    EXPECT_EQ(damaged, 0.0f);
    engine.StreamFree(s);
}

// Every frame can be positioned on, forward and back, and reads on from exactly there.
TEST_F(EngineTest, SetPositionIsFrameExact) {
    for (const char* file : {"wav_s16.wav", "aiff_s24.aiff", "wav_six.wav", "wav_mono.wav"}) {
        SCOPED_TRACE(file);
        VexoStream s = engine.Open(Fixture(file));
        ASSERT_NE(s, 0u);
        std::vector<uint8_t> all = engine.ReadAll(s);
        uint64_t frames = all.size() / 8;
        // The targets lie on both sides of frame 4096 and jump back and forth. The wrapper is
        // needed because a fatal failure inside a helper returns only from the helper, and the
        // loop would go on.
        ASSERT_NO_FATAL_FAILURE(
            ExpectReadsFromEachFrame(engine, s, all,
                                     {frames / 2, uint64_t(1), uint64_t(4095), uint64_t(4096),
                                      uint64_t(12345), frames - 1, uint64_t(0), frames / 3 + 7},
                                     4096, /*errorCodeCleared=*/true));
        // The end itself is a valid position, unlike the frame after it; only the read that
        // follows reports that nothing is left.
        EXPECT_EQ(engine.ChannelSetPosition(s, frames * 8, 0), 1);
        uint8_t b[8];
        EXPECT_LT(engine.ChannelGetData(s, b, 8), 0);
        engine.StreamFree(s);
    }
}

// Memory blocks, windows of a file and wide paths open the same audio.
TEST_F(EngineTest, MemoryWindowsAndWidePaths) {
    std::string path = Fixture("wav_s24.wav");
    std::vector<uint8_t> file = ReadFileBytes(path);
    VexoStream plain = engine.Open(path);
    ASSERT_NE(plain, 0u);
    std::vector<uint8_t> expected = engine.ReadAll(plain);
    engine.StreamFree(plain);

    // With 1 as the first argument the pointer is a memory block, and its size has to be given.
    // The vector outlives the stream, so the test does not depend on whether the engine copies it.
    VexoStream mem = engine.StreamCreateFile(1, file.data(), 0, file.size(), 0x200100);
    ASSERT_NE(mem, 0u);
    EXPECT_EQ(engine.ReadAll(mem), expected);
    engine.StreamFree(mem);

    // The WAV inside a larger file, between 1000 bytes of junk before and after it.
    std::string wrapped = Fixture("wrapped.bin");
    // The two fillers differ from each other, and the window's length leaves out the second one. A
    // reader that ignored the window would meet junk in place of the header.
    std::vector<uint8_t> outer(1000, 0x5A);
    outer.insert(outer.end(), file.begin(), file.end());
    outer.insert(outer.end(), 1000, 0xA5);
    FILE* f = std::fopen(wrapped.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(outer.data(), 1, outer.size(), f);
    // Closing flushes the data, so the engine opens a complete file.
    std::fclose(f);
    VexoStream window = engine.StreamCreateFile(0, wrapped.c_str(), 1000, file.size(), 0x200100);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(engine.ReadAll(window), expected);
    // The end is that of the window, not of the file on disk, which is 2000 bytes longer.
    EXPECT_EQ(engine.StreamGetFilePosition(window, VEXO_FILEPOS_END), file.size());
    engine.StreamFree(window);
    VexoStream memWindow = engine.StreamCreateFile(1, outer.data(), 1000, file.size(), 0x200100);
    ASSERT_NE(memWindow, 0u);
    EXPECT_EQ(engine.ReadAll(memWindow), expected);
    engine.StreamFree(memWindow);

    std::string named = Fixture("t\xc3\xb6n \xe2\x99\xab.wav");
    // The char8_t pointer makes the path read these bytes as UTF-8 on every platform, not in the
    // local narrow encoding.
    std::filesystem::path namedPath(reinterpret_cast<const char8_t*>(named.c_str()));
    // A link left by an earlier run would make create_hard_link throw.
    std::filesystem::remove(namedPath);
    std::filesystem::create_hard_link(path, namedPath);
    std::u16string wide;
    // Widens byte by byte, which is right only for an ASCII directory name. The step through
    // uint8_t keeps a high byte from being sign-extended.
    for (char c : Fixture(""))
        wide += char16_t(uint8_t(c));
    wide += u"t\u00f6n \u266b.wav";
    // The path is now UTF-16, and the flags differ from those of the other opens accordingly.
    VexoStream w = engine.StreamCreateFile(0, wide.c_str(), 0, 0, 0x80200110);
    ASSERT_NE(w, 0u) << engine.ErrorGetCode();
    EXPECT_EQ(engine.ReadAll(w), expected);
    engine.StreamFree(w);
}

// Each documented code on the call that produces it, and 0 after a success.
TEST_F(EngineTest, ErrorCodes) {
    VexoStream s = engine.Open(Fixture("no such file.wav"));
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_FILEOPEN);
    EXPECT_EQ(engine.Open(Fixture("text.wav")), 0u);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_FILEFORM);
    // The engine's own creator does not take FLAC; Open would have sent this name to the plug-in.
    EXPECT_EQ(engine.StreamCreateFile(0, Fixture("flac16.flac").c_str(), 0, 0, 0x200100), 0u);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_FILEFORM);
    uint8_t byte = 0;
    // A memory block of length 0 is refused as a bad parameter, not as an unknown format.
    EXPECT_EQ(engine.StreamCreateFile(1, &byte, 0, 0, 0x200100), 0u);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_ILLPARAM);
    // The offset lies far beyond the end of the file.
    EXPECT_EQ(engine.StreamCreateFile(0, Fixture("wav_s16.wav").c_str(), 1u << 30, 0, 0x200100),
              0u);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_ILLPARAM);

    s = engine.Open(Fixture("wav_s16.wav"));
    ASSERT_NE(s, 0u);
    EXPECT_EQ(engine.ErrorGetCode(), 0);
    uint64_t length = engine.ChannelGetLength(s, 0);
    EXPECT_EQ(engine.ChannelSetPosition(s, length + 8, 0), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_POSITION);
    // Failure is all bits set, because 0 would be a possible length.
    EXPECT_EQ(engine.ChannelGetLength(s, 1), ~uint64_t(0));
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_NOTAVAIL);
    EXPECT_EQ(engine.ChannelSetPosition(s, 0, 1), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_NOTAVAIL);
    float value = 0;
    EXPECT_EQ(engine.ChannelGetAttribute(s, 99, &value), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_ILLTYPE);
    EXPECT_EQ(engine.ChannelGetAttribute(s, VEXO_ATTRIB_FREQ, nullptr), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_ILLPARAM);
    // A decode-only stream has no playback to update, so the call is refused.
    EXPECT_EQ(engine.ChannelUpdate(s, 0), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_DECODE);
    EXPECT_EQ(engine.ChannelSetDevice(s, 9), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_DEVICE);
    // Device 0 is accepted where 9 was not. The successes here also replace the device error,
    // which the check of the code after ChannelStop relies on.
    EXPECT_EQ(engine.ChannelSetDevice(s, 0), 1);
    EXPECT_EQ(engine.ChannelStop(s), 1);
    EXPECT_EQ(engine.ErrorGetCode(), 0);
    EXPECT_EQ(engine.StreamFree(s), 1);

    uint8_t buffer[16];
    // The handle has been freed, so these calls have to recognise it as stale; freeing it again
    // fails with a code too.
    EXPECT_EQ(engine.ChannelGetData(s, buffer, sizeof buffer), -1);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_HANDLE);
    EXPECT_EQ(engine.ChannelGetLength(12345, 0), ~uint64_t(0));
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_HANDLE);
    EXPECT_EQ(engine.StreamFree(s), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_HANDLE);
    EXPECT_EQ(engine.SetConfig(1000, 1), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_ILLTYPE);
}

// A failure on one thread leaves the code another thread is about to read.
TEST_F(EngineTest, ErrorCodesArePerThread) {
    EXPECT_EQ(engine.Open(Fixture("no such file.wav")), 0u);
    // A value that is neither success nor an expected code, so the check also shows that the
    // thread wrote it.
    int32_t other = -100;
    std::thread([&] {
        VexoStream s = engine.Open(Fixture("wav_s16.wav"));
        other = engine.ErrorGetCode();
        engine.StreamFree(s);
        // The thread ends on a different failure. With one shared code, the main thread would find
        // VEXO_ERROR_FILEFORM below instead of its own VEXO_ERROR_FILEOPEN.
        engine.Open(Fixture("text.wav"));
    }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_FILEOPEN);
}

// The player's order of calls; Vexo_Free releases every stream, decode-only streams need no
// Vexo_Init, and only they exist before it.
TEST_F(EngineTest, InitFreeAndTheirState) {
    EXPECT_EQ(engine.GetVersion() >> 16, 0x0204u);
    EXPECT_EQ(engine.SetConfig(42, 1), 1);
    // These flags lack 0x200000, the decode-only bit, so the stream needs an initialised engine.
    // The test therefore depends on finding the engine uninitialised.
    EXPECT_EQ(engine.StreamCreateFile(0, Fixture("wav_s16.wav").c_str(), 0, 0, 0x100), 0u);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_INIT);
    VexoStream early = engine.Open(Fixture("wav_s16.wav"));
    ASSERT_NE(early, 0u);
    EXPECT_EQ(engine.SetDevice(0), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_INIT);
    // A refused device leaves the engine uninitialised, or the next call would fail as a repeat.
    EXPECT_EQ(engine.Init(7, 44100, 0x1000, nullptr, nullptr), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_DEVICE);
    EXPECT_EQ(engine.Init(0, 44100, 0x1000, nullptr, nullptr), 1);
    EXPECT_EQ(engine.Init(0, 44100, 0x1000, nullptr, nullptr), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_ALREADY);
    EXPECT_EQ(engine.SetDevice(0), 1);
    EXPECT_EQ(engine.SetConfig(1, 0), 1);
    VexoStream playing = engine.StreamCreateFile(0, Fixture("wav_s16.wav").c_str(), 0, 0, 0x100);
    EXPECT_NE(playing, 0u);
    // The stream opened before Init is still valid after it: 66150 frames of 8 bytes.
    EXPECT_EQ(engine.ChannelGetLength(early, 0), 529200u);
    EXPECT_EQ(engine.Free(), 1);
    // Free takes the early stream as well, not just those created after Init.
    EXPECT_EQ(engine.ChannelGetLength(early, 0), ~uint64_t(0));
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_HANDLE);
    EXPECT_EQ(engine.StreamFree(playing), 0);
    EXPECT_EQ(engine.Free(), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_INIT);
    // Starting again at another rate shows that Free left nothing behind that blocks a new Init.
    // The last Free returns the engine to the state other tests expect.
    EXPECT_EQ(engine.Init(0, 96000, 0x1000, nullptr, nullptr), 1);
    EXPECT_EQ(engine.Free(), 1);
}

// Only the interface leaves the library: `_` is there, the engine's own functions are not.
TEST_F(EngineTest, ExportsOnlyTheInterface) {
    EXPECT_NE(dlsym(engine.vexo, "_"), nullptr);
    // These are C++ names in mangled form, which include the parameter types. If a function is
    // renamed or its parameters change, the string must follow, or the check passes without
    // testing anything.
    EXPECT_EQ(dlsym(engine.vexo, "_ZN4vexo8SetErrorEi"), nullptr);
    EXPECT_EQ(dlsym(engine.vexo, "_ZN4vexo10ReadSourceEPNS_6SourceEPvj"), nullptr);
#ifdef _WIN32
    // A DLL's exports are its own: the plug-in passes on none of the engine's.
    EXPECT_EQ(dlsym(engine.vexu, "Vexo_GetVersion"), nullptr);
#else
    // Here dlsym on a handle also searches the libraries it depends on, so the plug-in's handle
    // finds the engine's function. Equal addresses show that both use the same loaded engine.
    EXPECT_EQ(dlsym(engine.vexu, "Vexo_GetVersion"), dlsym(engine.vexo, "Vexo_GetVersion"));
#endif
}

} // namespace
