// A plug-in built on the service table `_` (testplug.dll) sees the slots plug-ins rely on:
// sources of all four kinds, a download arriving over time, streams it feeds, their seeks and
// their release.
#include "tests/outside/vexo/decode_checks.h"
#include "tests/outside/vexo/slow_http_server.h"
#include "tests/outside/vexo/test_plugin.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// Drives the engine from the plug-in's side: a test opens a source through the service table, lets
// the test plug-in build a stream on it, then reads, seeks and frees that stream through the
// engine's public calls. The pointers below are filled once for the suite and shared by its tests.
// A successful creation hands the source to the stream, which closes it when freed; after a failed
// one the caller still has to close it. The plug-in's counters run on from test to test, so tests
// compare differences and not totals.
EngineLibrary engine;
const VexoServices* services = nullptr;
TestPlugCreateStreamFn CreateStream = nullptr;
TestPlugFreeCountFn FreeCount = nullptr;
TestPlugPartFrameCallsFn PartFrameCalls = nullptr;

// Stereo 16-bit frames that differ everywhere, so a misplaced byte shows.
std::vector<uint8_t> RawPcm(uint32_t frames, uint32_t channels) {
    // The seed is fixed, so equal arguments give equal bytes on each call and a shorter result is
    // the start of a longer one.
    std::vector<uint8_t> out(size_t(frames) * channels * 2);
    uint32_t x = 12345;
    for (size_t i = 0; i < out.size(); i += 2) {
        // The multiplication is meant to wrap at 32 bits. The sample is taken from the upper half
        // because the low bits of such a generator repeat after a few steps.
        x = x * 1103515245u + 12345u;
        int16_t v = int16_t(x >> 16);
        std::memcpy(&out[i], &v, 2);
    }
    return out;
}

// Gives the engine's float form of 16-bit stereo: 4-byte frames become 8-byte ones in the same
// order. Dividing by a power of two is exact (16384 gives 0.5, -32768 gives -1), so results can be
// compared byte for byte.
std::vector<uint8_t> AsFloatStereo(const std::vector<uint8_t>& pcm) {
    std::vector<uint8_t> out(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        int16_t v;
        std::memcpy(&v, &pcm[2 * i], 2);
        float f = float(v) / 32768.0f;
        std::memcpy(&out[4 * i], &f, 4);
    }
    return out;
}

// The file behind the user procedures below. It borrows its bytes, so the vector has to outlive
// the source, and it counts closes so that a second one would show.
struct UserFile {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
    int closed = 0;
    uint32_t freesAtClose = 0; // plug-in instances freed when the file was closed
};

// The entries are, in order, close, length, read and seek; each gets the UserFile back as its last
// argument.
const VexoFileProcs userProcs = {
    [](void* u) {
        auto* f = static_cast<UserFile*>(u);
        f->closed++;
        // Records the counter at the moment of closing, which lets a test tell whether the
        // plug-in's instance was released before its source.
        f->freesAtClose = FreeCount();
    },
    [](void* u) -> uint64_t { return static_cast<UserFile*>(u)->bytes->size(); },
    [](void* buffer, uint32_t length, void* u) -> uint32_t {
        auto* f = static_cast<UserFile*>(u);
        // Cuts the request to what is left, so a read at the end gives 0. The subtraction relies
        // on `at` never passing the size, which the seek below ensures.
        uint32_t n = uint32_t(std::min<size_t>(length, f->bytes->size() - f->at));
        std::memcpy(buffer, f->bytes->data() + f->at, n);
        f->at += n;
        return n;
    },
    [](uint64_t offset, void* u) -> int32_t {
        auto* f = static_cast<UserFile*>(u);
        // The end itself is allowed; only offsets beyond it are refused.
        if (offset > f->bytes->size()) return 0;
        f->at = size_t(offset);
        return 1;
    },
};

// Loads the engine and the plug-in once for the suite, and writes a fresh raw file before each
// test, so the fixture directory has to be writable.
class PluginTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(engine.Load());
        // Opened after the engine, whose symbols are already global by then. The order lets the
        // plug-in's import of `_` resolve to the table that is in use.
        void* plug = dlopen(TINDOR_LIB_DIR "testplug.dll", RTLD_NOW);
        ASSERT_NE(plug, nullptr) << dlerror();
        auto servicesOf = reinterpret_cast<TestPlugServicesFn>(dlsym(plug, "TestPlug_Services"));
        CreateStream =
            reinterpret_cast<TestPlugCreateStreamFn>(dlsym(plug, "TestPlug_CreateStream"));
        FreeCount = reinterpret_cast<TestPlugFreeCountFn>(dlsym(plug, "TestPlug_FreeCount"));
        PartFrameCalls =
            reinterpret_cast<TestPlugPartFrameCallsFn>(dlsym(plug, "TestPlug_PartFrameCalls"));
        ASSERT_TRUE(servicesOf && CreateStream && FreeCount && PartFrameCalls);
        services = servicesOf();
        ASSERT_EQ(services, engine.services); // the plug-in's import is the engine's `_`
    }
    void SetUp() override {
        // 60000 stereo frames are 240000 bytes here and 480000 bytes in the engine's output.
        pcm = RawPcm(60000, 2);
        path = Fixture("raw.pcm");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(pcm.data(), 1, pcm.size(), f);
        std::fclose(f);
    }
    std::vector<uint8_t> pcm;
    std::string path;
};

TEST_F(PluginTest, OnlyTheServiceSlotsAreFilled) {
    // Reads the table as a plain array of 24 pointers, so it relies on the structure holding
    // nothing but pointer-sized entries. A service that is added or removed has to change the set
    // below.
    auto slots = reinterpret_cast<void* const*>(services);
    const std::set<int> used = {0, 2, 10, 11, 12, 13, 15, 16, 18, 19, 20, 21, 23};
    for (int n = 0; n < 24; ++n)
        EXPECT_EQ(slots[n] != nullptr, used.count(n) == 1) << n;
}

TEST_F(PluginTest, FileSourceWindow) {
    // The window covers file bytes 100 to 1099. All positions after this count from its start.
    VexoSource s = services->OpenSourceFile(0, path.c_str(), 100, 1000, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(services->SourceFlags(s) & VEXO_SOURCE_DOWNLOAD, 0u);
    EXPECT_EQ(services->SourcePosition(s, VEXO_FILEPOS_END), 1000u);
    // A local file has no download: that count answers with the failure value, while the
    // connection state is simply 0.
    EXPECT_EQ(services->SourcePosition(s, VEXO_FILEPOS_DOWNLOAD), ~uint64_t(0));
    EXPECT_EQ(services->SourcePosition(s, VEXO_FILEPOS_CONNECTED), 0u);
    std::vector<uint8_t> got(2000);
    EXPECT_EQ(services->ReadSource(s, got.data(), 2000), 1000u);
    EXPECT_EQ(std::memcmp(got.data(), pcm.data() + 100, 1000), 0);
    EXPECT_NE(services->SourceAtEnd(s), 0);
    EXPECT_EQ(services->SeekSource(s, 1001), 0);
    // A seek back from the end clears the end state. Window position 500 is file byte 600, which
    // the comparison below uses.
    EXPECT_NE(services->SeekSource(s, 500), 0);
    EXPECT_EQ(services->SourceAtEnd(s), 0);
    EXPECT_EQ(services->SourcePosition(s, VEXO_FILEPOS_CURRENT), 500u);
    EXPECT_EQ(services->ReadSource(s, got.data(), 4), 4u);
    EXPECT_EQ(std::memcmp(got.data(), pcm.data() + 600, 4), 0);
    services->CloseSource(s);
    EXPECT_EQ(services->OpenSourceFile(0, "/nonexistent/x", 0, 0, 0, 0), nullptr);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_FILEOPEN);
}

// The same audio from a file, a memory block, user procedures and a URL; each stream calls
// entry 1 once when freed and releases its source (the user file is closed once).
TEST_F(PluginTest, StreamsOnSourcesOfAllFourKinds) {
    // The server has to outlive the URL source that reads from it.
    SlowHttpServer server(pcm, 32768, 1);
    std::vector<uint8_t> expected = AsFloatStereo(pcm);
    UserFile user{&pcm};
    std::string url = server.Url();
    // All four are opened before the loop, so the download may already be running while the first
    // three kinds are tested.
    VexoSource sources[4] = {
        services->OpenSourceFile(0, path.c_str(), 0, 0, 0, 0),
        services->OpenSourceFile(1, pcm.data(), 0, pcm.size(), 0, 0),
        services->OpenSourceUser(0, 0, &userProcs, &user, 0),
        services->OpenSourceUrl(url.c_str(), 0, 0, nullptr, nullptr, 1),
    };
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        ASSERT_NE(sources[kind], nullptr) << engine.ErrorGetCode();
        EXPECT_EQ(services->SourceFlags(sources[kind]) & VEXO_SOURCE_DOWNLOAD, kind == 3 ? 1u : 0u);
        // Only the channel count is set. The zeros mean 16-bit input, exact seeks, calls of full
        // size and a true length.
        TestPlugOptions o{2, 0, 0, 0, 0};
        VexoStream s = CreateStream(sources[kind], &o);
        ASSERT_NE(s, 0u);
        EXPECT_EQ(engine.ChannelGetLength(s, 0), expected.size());
        // The result has to be complete for the URL too, where reading may have to wait for data.
        EXPECT_EQ(engine.ReadAll(s, 65536), expected);
        float value = 0;
        EXPECT_EQ(engine.ChannelGetAttribute(s, VEXO_ATTRIB_BITRATE, &value), 1);
        // 44100 frames of 2 channels and 16 bits are 1411200 bits a second, given here in
        // thousands.
        EXPECT_EQ(value, 1411.2f);
        VexoChannelInfo info{};
        EXPECT_EQ(engine.ChannelGetInfo(s, &info), 1);
        EXPECT_EQ(info.ctype, 0x1F000u);
        uint32_t before = FreeCount();
        EXPECT_EQ(engine.StreamFree(s), 1);
        EXPECT_EQ(FreeCount(), before + 1);
        if (kind == 2) {
            // The recorded count already includes this stream, so the instance was released first
            // and its source was still open at that time.
            EXPECT_EQ(user.freesAtClose, before + 1); // entry 1, then the source
        }
    }
    // Checked after the loop, so a second close during a later stream would be noticed as well.
    EXPECT_EQ(user.closed, 1);
}

// SourcePosition modes 1 and 4 follow the download while it arrives.
TEST_F(PluginTest, DownloadArrivesOverTime) {
    // 320,000 bytes in 8 KB pieces, 10 ms apart: slow enough that a busy machine still sees
    // the download grow.
    std::vector<uint8_t> body = RawPcm(80000, 2);
    SlowHttpServer server(body, 8192, 10);
    struct Received {
        std::vector<uint8_t> bytes;
        int ends = 0;
    } received;
    // A null buffer marks the end of the transfer; other calls carry the next piece.
    auto proc = [](const void* buffer, uint32_t length, void* u) {
        auto* r = static_cast<Received*>(u);
        if (buffer == nullptr)
            r->ends++;
        else
            r->bytes.insert(r->bytes.end(), static_cast<const uint8_t*>(buffer),
                            static_cast<const uint8_t*>(buffer) + length);
    };
    std::string url = server.Url();
    VexoSource s = services->OpenSourceUrl(url.c_str(), 0, 0, proc, &received, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(services->SourceFlags(s) & VEXO_SOURCE_DOWNLOAD, 1u);
    EXPECT_EQ(services->SourcePosition(s, VEXO_FILEPOS_END), body.size());
    uint64_t early = services->SourcePosition(s, VEXO_FILEPOS_DOWNLOAD);
    // On a fast run most of the data may already be here, and the seek could rightly succeed. The
    // refusal is therefore checked only when less than half had arrived.
    if (early < body.size() / 2) {
        EXPECT_EQ(services->SeekSource(s, body.size()), 0); // not arrived yet
    }
    std::set<uint64_t> seen;
    while (services->SourcePosition(s, VEXO_FILEPOS_CONNECTED) != 0) {
        uint64_t d = services->SourcePosition(s, VEXO_FILEPOS_DOWNLOAD);
        EXPECT_LE(d, body.size());
        // The complete size is left out of the set, so the three values asked for below are real
        // steps of a growing download.
        if (d < body.size()) seen.insert(d);
        // Sampling every 3 ms against pieces 10 ms apart gives several looks at each step.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_GE(seen.size(), 3u);
    EXPECT_EQ(services->SourcePosition(s, VEXO_FILEPOS_DOWNLOAD), body.size());
    // Once everything has arrived, the position near the end is reachable, and the 100-byte read
    // gives the 10 bytes left.
    EXPECT_NE(services->SeekSource(s, body.size() - 10), 0);
    std::vector<uint8_t> tail(100);
    EXPECT_EQ(services->ReadSource(s, tail.data(), 100), 10u);
    EXPECT_NE(services->SourceAtEnd(s), 0);
    EXPECT_NE(services->SeekSource(s, 0), 0);
    std::vector<uint8_t> all(body.size());
    EXPECT_EQ(services->ReadSource(s, all.data(), uint32_t(all.size())), body.size());
    EXPECT_EQ(all, body);
    services->CloseSource(s);
    // The callback has to have received each byte once and in order, whatever the reads and seeks
    // did, and a single end mark.
    EXPECT_EQ(received.bytes, body);
    EXPECT_EQ(received.ends, 1);
}

// One request fills completely while the stream's data is still arriving.
TEST_F(PluginTest, StreamOverASlowDownloadFillsTheRequest) {
    // 240000 bytes in pieces of 4096 make 59 pieces, so the read below begins long before the last
    // one is due.
    SlowHttpServer server(pcm, 4096, 2);
    std::string url = server.Url();
    VexoSource s = services->OpenSourceUrl(url.c_str(), 0, 0, nullptr, nullptr, 1);
    ASSERT_NE(s, nullptr);
    TestPlugOptions o{2, 0, 0, 0, 0};
    VexoStream stream = CreateStream(s, &o);
    ASSERT_NE(stream, 0u);
    std::vector<uint8_t> expected = AsFloatStereo(pcm);
    // Asks for 100 frames more than exist. The single call has to wait for all 480000 bytes and
    // then stop at the true end, not at the first gap in the data.
    std::vector<uint8_t> got(expected.size() + 800);
    EXPECT_EQ(engine.ChannelGetData(stream, got.data(), uint32_t(got.size())),
              int32_t(expected.size()));
    got.resize(expected.size());
    EXPECT_EQ(got, expected);
    engine.StreamFree(stream);
}

TEST_F(PluginTest, UrlOffsetsAndFailures) {
    SlowHttpServer server(pcm, 65536, 0);
    std::string url = server.Url();
    VexoSource s = services->OpenSourceUrl(url.c_str(), 1000, 0, nullptr, nullptr, 1);
    ASSERT_NE(s, nullptr);
    // The end counts from the offset, so 240000 bytes less 1000 leave 239000.
    EXPECT_EQ(services->SourcePosition(s, VEXO_FILEPOS_END), pcm.size() - 1000);
    std::vector<uint8_t> got(16);
    EXPECT_EQ(services->ReadSource(s, got.data(), 16), 16u);
    EXPECT_EQ(std::memcmp(got.data(), pcm.data() + 1000, 16), 0);
    services->CloseSource(s);

    std::string missing = server.Url("/missing");
    // A failed request gives no source at all, with the code a missing local file would give.
    EXPECT_EQ(services->OpenSourceUrl(missing.c_str(), 0, 0, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_FILEOPEN);
    // Only web transfers: a URL cannot reach local files.
    EXPECT_EQ(services->OpenSourceUrl("file:///etc/hostname", 0, 0, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_FILEOPEN);
}

// The plug-in's seek lands on a 1000-frame boundary; the engine reads on to the frame.
TEST_F(PluginTest, EarlySeeksStillGiveExactPositions) {
    // The 1000 sets how coarse the plug-in's seeks are. For frame 12345 it lands on 12000 and the
    // engine has to drop 345 frames; for frame 1000 it drops none.
    TestPlugOptions o{2, 0, 1000, 0, 0};
    VexoStream s = CreateStream(services->OpenSourceFile(0, path.c_str(), 0, 0, 0, 0), &o);
    ASSERT_NE(s, 0u);
    std::vector<uint8_t> all = engine.ReadAll(s);
    uint64_t frames = all.size() / 8;
    ASSERT_NO_FATAL_FAILURE(
        ExpectReadsFromEachFrame(engine, s, all,
                                 {uint64_t(12345), uint64_t(999), uint64_t(1000), uint64_t(0),
                                  frames - 1, uint64_t(31001), uint64_t(7)},
                                 800));
    engine.StreamFree(s);
}

// A 6-channel 16-bit plug-in is asked for whole 12-byte frames only, also when the request
// is not a whole number of them; calls that give less without the end bit do not end the
// stream, so every request fills; the output is the documented downmix.
TEST_F(PluginTest, WholeFramesAndShortCallsOfASixChannelPlugin) {
    std::vector<uint8_t> six = RawPcm(30000, 6);
    std::vector<float> values(six.size() / 2);
    for (size_t i = 0; i < values.size(); ++i) {
        int16_t v;
        std::memcpy(&v, &six[2 * i], 2);
        values[i] = float(v) / 32768.0f;
    }
    // The plug-in delivers 16-bit samples, so they are turned into floats first; 30000 frames then
    // give 240000 bytes of stereo.
    std::vector<float> expected = ExpectedStereo(values, 6);
    // 0 leaves the plug-in's calls at full size; 1 and 1000 make it deliver less than it was asked
    // for.
    for (uint32_t limit : {0u, 1u, 1000u}) {
        SCOPED_TRACE(limit);
        // The counter is cumulative, so only its change during this pass counts.
        uint32_t partBefore = PartFrameCalls();
        TestPlugOptions o{6, 0, 0, limit, 0};
        VexoStream s =
            CreateStream(services->OpenSourceFile(1, six.data(), 0, six.size(), 0, 0), &o);
        ASSERT_NE(s, 0u);
        EXPECT_EQ(engine.ChannelGetLength(s, 0), expected.size() * 4);
        std::vector<uint8_t> got;
        // 32797 bytes hold 4099 whole frames and 5 bytes over, so each full read gives 32792.
        std::vector<uint8_t> buffer(8 * 4099 + 5); // not a whole number of frames
        int32_t n;
        while ((n = engine.ChannelGetData(s, buffer.data(), uint32_t(buffer.size()))) > 0) {
            got.insert(got.end(), buffer.begin(), buffer.begin() + n);
            // Only the last read may be short: seven reads cover 28693 frames, and the eighth
            // brings the remaining 1307.
            if (got.size() < expected.size() * 4) {
                ASSERT_EQ(n, 8 * 4099) << "a short read before the end";
            }
        }
        // The downmix adds rounded products, so the match is within rounding and not bit for bit
        // as in the stereo tests.
        ASSERT_NO_FATAL_FAILURE(ExpectWithinRounding(got, expected));
        EXPECT_EQ(FirstMisplacedFrame(engine, s, got), -1);
        // Comes after the seeks above, so requests made while positioning are covered too.
        EXPECT_EQ(PartFrameCalls(), partBefore);
        engine.StreamFree(s);
    }
}

// Float output in the stream's own stereo form arrives unchanged.
TEST_F(PluginTest, FloatStereoPassesUnchanged) {
    std::vector<uint8_t> floats = AsFloatStereo(pcm);
    // The second option marks the plug-in's data as float, which needs no conversion, so the bytes
    // can be compared directly.
    TestPlugOptions o{2, 1, 0, 0, 0};
    VexoStream s =
        CreateStream(services->OpenSourceFile(1, floats.data(), 0, floats.size(), 0, 0), &o);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(engine.ReadAll(s, 8 * 1001), floats);
    engine.StreamFree(s);
}

// A plug-in whose data ends before the length it answered (a file cut short) ends the stream
// there: no silence follows, the length becomes what was delivered, and nothing lies beyond.
TEST_F(PluginTest, DataThatEndsBeforeTheLengthEndsTheStream) {
    std::vector<uint8_t> floats = AsFloatStereo(pcm);
    // The last option adds 5000 frames to the length the plug-in answers: 65000 promised, 60000
    // held.
    TestPlugOptions o{2, 1, 0, 0, 5000};
    VexoStream s =
        CreateStream(services->OpenSourceFile(1, floats.data(), 0, floats.size(), 0, 0), &o);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(engine.ChannelGetLength(s, 0), floats.size() + 5000 * 8);
    // Reading in 8008-byte requests ends with one of 7528 bytes. From then on the length is 480000
    // bytes and no longer 520000.
    EXPECT_EQ(engine.ReadAll(s, 8 * 1001), floats);
    EXPECT_EQ(engine.ChannelGetLength(s, 0), floats.size());
    uint8_t buffer[64];
    EXPECT_EQ(engine.ChannelGetData(s, buffer, sizeof buffer), -1);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_ENDED);
    EXPECT_EQ(engine.ChannelGetPosition(s, 0), floats.size());
    EXPECT_EQ(engine.ChannelSetPosition(s, floats.size() + 8, 0), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_POSITION);
    // A position the stream promised but does not hold is found out when it is asked for.
    VexoStream t =
        CreateStream(services->OpenSourceFile(1, floats.data(), 0, floats.size(), 0, 0), &o);
    ASSERT_NE(t, 0u);
    // Nothing has been read from this stream yet, so the seek itself has to discover the missing
    // data. It fails and corrects the length, and the stream stays usable.
    EXPECT_EQ(engine.ChannelSetPosition(t, floats.size() + 800, 0), 0);
    EXPECT_EQ(engine.ChannelGetLength(t, 0), floats.size());
    // 80 bytes before the corrected end leave one full read of 64 and a short one of 16.
    ASSERT_EQ(engine.ChannelSetPosition(t, floats.size() - 80, 0), 1);
    EXPECT_EQ(engine.ChannelGetData(t, buffer, sizeof buffer), 64);
    EXPECT_EQ(engine.ChannelGetData(t, buffer, sizeof buffer), 16);
    engine.StreamFree(s);
    engine.StreamFree(t);
}

TEST_F(PluginTest, EntryOneOnceOnFreeAndOnEngineFree) {
    uint32_t start = FreeCount();
    TestPlugOptions o{2, 0, 0, 0, 0};
    VexoStream a = CreateStream(services->OpenSourceFile(0, path.c_str(), 0, 0, 0, 0), &o);
    VexoStream b = CreateStream(services->OpenSourceFile(0, path.c_str(), 0, 0, 0, 0), &o);
    VexoStream c = CreateStream(services->OpenSourceFile(0, path.c_str(), 0, 0, 0, 0), &o);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(engine.StreamFree(a), 1);
    EXPECT_EQ(FreeCount(), start + 1);
    // The second free is refused by its handle and must not reach the plug-in again, so the
    // counter stays where it was.
    EXPECT_EQ(engine.StreamFree(a), 0);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_HANDLE);
    EXPECT_EQ(FreeCount(), start + 1);
    // Free fails on an engine that was not initialised, so Init comes first, although the streams
    // themselves do not need it.
    engine.Init(0, 44100, 0x1000, nullptr, nullptr);
    engine.Free();
    // Freeing the engine releases the two streams still open, b and c, which makes three with the
    // one freed by hand.
    EXPECT_EQ(FreeCount(), start + 3);
    EXPECT_EQ(engine.StreamFree(b), 0);
    EXPECT_EQ(FreeCount(), start + 3);
}

// A stream the engine refuses leaves the source with the plug-in, still usable.
TEST_F(PluginTest, FailedCreationLeavesTheSourceToItsCaller) {
    UserFile user{&pcm};
    VexoSource s = services->OpenSourceUser(0, 0, &userProcs, &user, 0);
    ASSERT_NE(s, nullptr);
    // Zero channels is a format the engine has to refuse.
    TestPlugOptions none{0, 0, 0, 0, 0};
    EXPECT_EQ(CreateStream(s, &none), 0u);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_FORMAT);
    // The decode-only bit is set, so the missing procedure is what makes this call fail, not the
    // uninitialised engine.
    EXPECT_EQ(services->CreateDecoderStream(44100, 2, 0x200000, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_ILLPARAM);
    // Only decode-only streams exist before Vexo_Init.
    static const VexoStreamFunctions noFunctions{};
    // The lambda captures nothing and so converts to a plain function pointer. With valid
    // arguments and flags of 0, the uninitialised engine is the reason left for a refusal.
    auto silent = [](VexoStream, void*, uint32_t, void*) -> uint32_t {
        return VEXO_STREAMPROC_END;
    };
    EXPECT_EQ(services->CreateDecoderStream(44100, 2, 0, silent, nullptr, &noFunctions), 0u);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_INIT);
    // None of the failed creations may have closed the source; the read and the single close after
    // it confirm that the caller still owns it.
    EXPECT_EQ(user.closed, 0);
    uint8_t b[4];
    EXPECT_EQ(services->ReadSource(s, b, 4), 4u);
    services->CloseSource(s);
    EXPECT_EQ(user.closed, 1);
    // A plug-in can set a code of its own, and the engine hands it out unchanged.
    services->SetErrorCode(6000);
    EXPECT_EQ(engine.ErrorGetCode(), 6000);
    EXPECT_EQ(services->OpenSourceUser(1, 0, &userProcs, &user, 0), nullptr);
    EXPECT_EQ(engine.ErrorGetCode(), VEXO_ERROR_NOTAVAIL);
}

} // namespace
