// The stream functions on files made by the tests' own writers: length, rate, seeking,
// request sizes, reordering, damaged packets, and creation's refusals.
#include "alac/exports.h"
#include "alac/stream.h"
#include "tests/alac/test_engine.h"
#include "tests/alac/test_support.h"
#include <gtest/gtest.h>
#include <string.h>
#include <tuple>
#include <unistd.h>

using namespace alactest;

namespace {

constexpr uint32_t PlayFlags = 0x80200110;
constexpr uint32_t IntegerFlags = 0x80200010;

VexoStream OpenBytes(const std::vector<uint8_t>& file, uint32_t flags = PlayFlags) {
    return alac::StreamCreateFile(&Services, 1, file.data(), 0, file.size(), flags);
}

void* User(VexoStream h) {
    return StreamOf(h).user;
}
const VexoStreamFunctions& F(VexoStream h) {
    return *StreamOf(h).functions;
}

std::vector<uint8_t> FloatBytes(const std::vector<float>& v) {
    std::vector<uint8_t> b(v.size() * 4);
    memcpy(b.data(), v.data(), b.size());
    return b;
}

class Stream : public ::testing::Test {
  protected:
    void TearDown() override { ResetEngine(); }
};

} // namespace

TEST_F(Stream, LengthAndBitRateFromTheTables) {
    // 441000 frames in 4096-frame packets with 5000000 bytes of packets.
    Mp4Track t;
    t.cookie = MakeCookie(PacketConfig{});
    uint32_t packets = 108;
    for (uint32_t i = 0; i < packets; ++i)
        t.packets.push_back(std::vector<uint8_t>(i == 0 ? 5000000 - 46296 * 107 : 46296, 0));
    t.timeToSample = {{107, 4096}, {1, 441000 - 107 * 4096}};
    VexoStream h = OpenBytes(WriteM4a(t));
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Engine.errorCode, 0);
    EXPECT_EQ(StreamOf(h).freq, 44100u);
    EXPECT_EQ(StreamOf(h).chans, 2u);
    EXPECT_EQ(StreamOf(h).flags, 0x00200110u);
    EXPECT_EQ(F(h).length(User(h), 0), 3528000u);
    float rate = 0;
    EXPECT_TRUE(F(h).attribute(User(h), VEXO_ATTRIB_BITRATE, &rate, 0));
    EXPECT_EQ(double(rate), 4000.000244140625);
    EXPECT_EQ(Engine.errorCode, 0);

    EXPECT_EQ(F(h).length(User(h), 1), ~0ull);
    EXPECT_EQ(Engine.errorCode, 37);
    EXPECT_FALSE(F(h).attribute(User(h), VEXO_ATTRIB_FREQ, &rate, 0));
    EXPECT_EQ(Engine.errorCode, 19);
    EXPECT_FALSE(F(h).attribute(User(h), VEXO_ATTRIB_BITRATE, &rate, 4));
    EXPECT_EQ(Engine.errorCode, 37);
    VexoChannelInfo info{};
    F(h).info(User(h), &info);
    EXPECT_EQ(info.ctype, 0x10E00u);
    EXPECT_EQ(info.origres, 16u);
}

// A few kilobytes whose time-to-sample table claims 3 x 10^9 frames: hours of silence, were
// the durations believed.
TEST_F(Stream, DurationsBeyondTheFrameLengthDoNotLengthenTheStream) {
    BuiltTrack b = BuildTrack(PacketConfig{}, 4096 * 2 + 100);
    b.track.timeToSample = {{3, 1000000000}};
    std::vector<uint8_t> file = WriteM4a(b.track);
    ASSERT_LT(file.size(), 50000u);
    VexoStream h = OpenBytes(file);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(F(h).length(User(h), 0), 3 * 4096 * 8u);
    std::vector<float> expected = ExpectedFloat(b);
    EXPECT_TRUE(ReadAll(h, 1 << 16) == FloatBytes(expected));
}

TEST_F(Stream, SeeksArePacketExact) {
    BuiltTrack b = BuildTrack(PacketConfig{}, 4096 * 6 + 100);
    std::vector<uint8_t> file = WriteM4a(b.track, {.movieFirst = false, .dataGap = 21});
    std::vector<uint8_t> whole = FloatBytes(ExpectedFloat(b));
    VexoStream h = OpenBytes(file);
    ASSERT_NE(h, 0u);
    const uint64_t bpf = 8, length = whole.size();
    EXPECT_EQ(F(h).length(User(h), 0), length);
    EXPECT_TRUE(F(h).canSeek(User(h), 0, 0));
    EXPECT_TRUE(F(h).canSeek(User(h), length - bpf, 0));
    EXPECT_FALSE(F(h).canSeek(User(h), length, 0));
    EXPECT_EQ(Engine.errorCode, 7);
    EXPECT_FALSE(F(h).canSeek(User(h), 0, 1));
    EXPECT_EQ(Engine.errorCode, 37);

    uint64_t target = (3 * 4096 + 1234) * bpf + 3;
    EXPECT_EQ(F(h).seek(User(h), target, 0), 3 * 4096 * bpf);
    std::vector<uint8_t> rest = ReadAll(h, 4000);
    ASSERT_EQ(rest.size(), length - 3 * 4096 * bpf);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + 3 * 4096 * bpf));
    // Back to the start after the end was reached.
    EXPECT_EQ(F(h).seek(User(h), 0, 0), 0u);
    EXPECT_TRUE(ReadAll(h, 1 << 20) == whole);
    EXPECT_EQ(F(h).seek(User(h), length, 0), ~0ull);
    EXPECT_EQ(Engine.errorCode, 7);
}

TEST_F(Stream, SmallRequestsAreServedFromTheDecodeBuffer) {
    BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 64}, 130);
    VexoStream h = OpenBytes(WriteM4a(b.track));
    ASSERT_NE(h, 0u);
    std::vector<uint8_t> whole = FloatBytes(ExpectedFloat(b));
    std::vector<uint8_t> got;
    uint8_t buffer[32];
    uint32_t r;
    int calls = 0;
    do {
        r = ReadStream(h, buffer, 32);
        got.insert(got.end(), buffer, buffer + (r & 0xFFFF));
        ++calls;
        if (got.size() < whole.size()) {
            EXPECT_EQ(r, 32u) << calls;
        }
    } while (!(r & VEXO_STREAMPROC_END));
    EXPECT_TRUE(got == whole);
    EXPECT_EQ(r, 16u | VEXO_STREAMPROC_END); // 130 frames = 32 requests and a half
    EXPECT_EQ(ReadStream(h, buffer, 32), VEXO_STREAMPROC_END);
    EXPECT_EQ(ReadStream(h, buffer, 0), 0u);
}

TEST_F(Stream, SixAndEightChannelsComeOutReordered) {
    for (uint8_t channels : {6, 8}) {
        BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 100, .channels = channels}, 250);
        std::vector<uint8_t> file = WriteM4a(b.track);
        const uint8_t six[6] = {1, 2, 0, 5, 3, 4}, eight[8] = {3, 4, 0, 7, 5, 6, 1, 2};
        const uint8_t* order = channels == 6 ? six : eight;
        std::vector<int16_t> in = ExpectedInt16(b), expect(in.size());
        for (size_t f = 0; f < 250; ++f)
            for (int k = 0; k < channels; ++k)
                expect[f * channels + k] = in[f * channels + order[k]];
        for (uint32_t request : {uint32_t(channels * 2), 1000u, 1002u, 6u, 65536u}) {
            VexoStream h = OpenBytes(file, IntegerFlags);
            ASSERT_NE(h, 0u);
            std::vector<int16_t> got = As<int16_t>(ReadAll(h, request));
            EXPECT_TRUE(got == expect) << int(channels) << " request " << request;
        }
    }
}

// The reorderings write no byte past a request that ends inside a frame.
TEST_F(Stream, ReorderingStaysInsideTheRequest) {
    BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 100, .channels = 8}, 100);
    VexoStream h = OpenBytes(WriteM4a(b.track));
    ASSERT_NE(h, 0u);
    std::vector<uint8_t> buffer(100, 0xCC);
    EXPECT_EQ(ReadStream(h, buffer.data(), 36), 36u); // one frame and a bit
    for (size_t i = 36; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xCC) << i;
}

TEST_F(Stream, TruncatedLastPacketEndsTheStreamAfterThePacketsBefore) {
    BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 256}, 1000);
    std::vector<uint8_t> file = WriteM4a(b.track);
    file.resize(file.size() - 10);
    VexoStream h = OpenBytes(file);
    ASSERT_NE(h, 0u);
    std::vector<uint8_t> whole = FloatBytes(ExpectedFloat(b));
    // The length counts the packets the file holds, from the start.
    EXPECT_EQ(F(h).length(User(h), 0), 3 * 256 * 8u);
    std::vector<uint8_t> got = ReadAll(h, 1 << 16);
    ASSERT_EQ(got.size(), 3 * 256 * 8u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
}

// A packet that does not decode gives silence of its duration; the next packet plays on. The
// short last packet's silence is as short as the packet.
TEST_F(Stream, CorruptPacketIsConcealedWithSilence) {
    for (uint32_t bad : {1u, 3u}) {
        BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 256}, 1000);
        b.track.packets[bad][0] = 0x40; // coupling element tag
        std::vector<float> expect = ExpectedFloat(b);
        std::fill(expect.begin() + 256 * 2 * bad,
                  expect.begin() + std::min<size_t>(256 * 2 * (bad + 1), expect.size()), 0.0f);
        for (uint32_t request : {8u, 256 * 8u, 1u << 16}) {
            VexoStream h = OpenBytes(WriteM4a(b.track));
            ASSERT_NE(h, 0u);
            std::vector<uint8_t> got = ReadAll(h, request);
            EXPECT_EQ(got.size(), F(h).length(User(h), 0));
            EXPECT_TRUE(got == FloatBytes(expect)) << "packet " << bad << " request " << request;
            float damaged = 0;
            EXPECT_TRUE(F(h).attribute(User(h), VEXO_ATTRIB_DAMAGED, &damaged, 0));
            EXPECT_EQ(damaged, 1.0f) << "counted once";
        }
    }
}

// A seek drops the silence still owed for a packet that did not decode.
TEST_F(Stream, SeekDuringConcealmentStartsAfresh) {
    BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 256}, 1000);
    b.track.packets[1][0] = 0x40;
    std::vector<float> expect = ExpectedFloat(b);
    std::fill(expect.begin() + 256 * 2, expect.begin() + 512 * 2, 0.0f);
    VexoStream h = OpenBytes(WriteM4a(b.track));
    ASSERT_NE(h, 0u);
    std::vector<uint8_t> buffer(256 * 8 + 64);
    ASSERT_EQ(ReadStream(h, buffer.data(), uint32_t(buffer.size())), buffer.size());
    ASSERT_EQ(F(h).seek(User(h), 0, 0), 0u);
    EXPECT_TRUE(ReadAll(h, 1 << 16) == FloatBytes(expect));
}

// Requests are served in whole samples; a request that ends inside a sample gets the samples
// before it, and reading in such requests gives the bytes of one whole read.
TEST_F(Stream, RequestsEndingInsideASampleAreServedInWholeSamples) {
#ifndef _WIN32 // CTest's time-out ends it there
    alarm(30); // a request that can never be filled would otherwise spin for ever
#endif
    BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 256}, 1000);
    std::vector<uint8_t> file = WriteM4a(b.track);
    for (auto [flags, whole, requests] :
         {std::tuple{PlayFlags, FloatBytes(ExpectedFloat(b)), std::vector<uint32_t>{7, 13, 4097}},
          std::tuple{IntegerFlags, std::vector<uint8_t>(), std::vector<uint32_t>{5, 3, 2049}}}) {
        if (whole.empty()) {
            std::vector<int16_t> samples = ExpectedInt16(b);
            whole.resize(samples.size() * 2);
            memcpy(whole.data(), samples.data(), whole.size());
        }
        for (uint32_t request : requests) {
            VexoStream h = OpenBytes(file, flags);
            ASSERT_NE(h, 0u);
            std::vector<uint8_t> buffer(request);
            const uint32_t sample = flags == PlayFlags ? 4 : 2;
            EXPECT_EQ(ReadStream(h, buffer.data(), request), request / sample * sample);
            ASSERT_EQ(F(h).seek(User(h), 0, 0), 0u);
            EXPECT_TRUE(ReadAll(h, request) == whole) << flags << " request " << request;
        }
    }
#ifndef _WIN32
    alarm(0);
#endif
}

// A cookie led by a 'frma' atom decodes as the plain one, and a 24-bit track reports its depth.
TEST_F(Stream, CookieFormsAndDepths) {
    for (uint8_t depth : {16, 24}) {
        BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 256, .bitDepth = depth}, 600);
        for (bool frma : {false, true}) {
            Mp4Track t = b.track;
            if (frma) {
                const std::vector<uint8_t> head = {0,   0,   0,   12,  'f', 'r',
                                                   'm', 'a', 'a', 'l', 'a', 'c'};
                t.cookie.insert(t.cookie.begin(), head.begin(), head.end());
            }
            VexoStream h = OpenBytes(WriteM4a(t));
            ASSERT_NE(h, 0u) << int(depth) << " frma " << frma;
            VexoChannelInfo info{};
            F(h).info(User(h), &info);
            EXPECT_EQ(info.origres, depth);
            EXPECT_TRUE(ReadAll(h, 1 << 16) == FloatBytes(ExpectedFloat(b)))
                << int(depth) << " frma " << frma;
        }
    }
}

TEST_F(Stream, CreationRefusalsLeaveNoEngineStreamBehind) {
    BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 256}, 1000);
    struct {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> timeToSample;
        bool noPackets;
        bool ok;
        uint64_t frames;
    } cases[] = {
        {"good", {{3, 256}, {1, 232}}, false, true, 1000},
        {"no time-to-sample entry", {}, false, false, 0},
        {"first packet uncovered", {{0, 256}}, false, false, 0},
        {"only zero durations", {{4, 0}}, false, false, 0},
        {"no packets", {{3, 256}}, true, false, 0},
        {"totals stop at the first uncovered packet", {{2, 256}}, false, true, 512},
    };
    for (auto& c : cases) {
        Mp4Track t = b.track;
        t.timeToSample = c.timeToSample;
        if (c.noPackets) t.packets.clear();
        Engine.errorCode = -1;
        VexoStream h = OpenBytes(WriteM4a(t));
        EXPECT_EQ(h != 0, c.ok) << c.name;
        EXPECT_EQ(Engine.errorCode, c.ok ? 0 : 41) << c.name;
        if (!c.ok) {
            EXPECT_TRUE(Engine.streams.empty()) << c.name;
            EXPECT_TRUE(Engine.sources.back()->closed) << c.name;
        } else {
            EXPECT_EQ(F(h).length(User(h), 0), c.frames * 8) << c.name;
            EXPECT_EQ(ReadAll(h, 1 << 16).size(), c.frames * 8) << c.name;
        }
        ResetEngine();
    }
}

TEST_F(Stream, EngineRefusingTheStreamKeepsItsErrorCode) {
    BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 256}, 1000);
    Engine.refuseStreams = true;
    EXPECT_EQ(OpenBytes(WriteM4a(b.track)), 0u);
    EXPECT_EQ(Engine.errorCode, VEXO_ERROR_MEM);
    EXPECT_TRUE(Engine.sources.back()->closed);
    // A good creation after a failed one leaves error code 0.
    Engine.refuseStreams = false;
    EXPECT_EQ(OpenBytes({'x', 'y'}), 0u);
    EXPECT_EQ(Engine.errorCode, 41);
    EXPECT_NE(OpenBytes(WriteM4a(b.track)), 0u);
    EXPECT_EQ(Engine.errorCode, 0);
}

TEST_F(Stream, DownloadSources) {
    BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 256}, 1000);
    std::vector<uint8_t> file = WriteM4a(b.track);
    // Media data before the movie on a download: error 6000.
    std::vector<uint8_t> late = WriteM4a(b.track, {.movieFirst = false});
    VexoSource s = AddSource(late);
    static_cast<TestSource*>(s)->download = true;
    EXPECT_EQ(alac::CreateAlacFromSource(&Services, s, PlayFlags), 0u);
    EXPECT_EQ(Engine.errorCode, 6000);

    TestSource* src = AddSource(file);
    src->download = true;
    src->downloading = true;
    src->extraFlags = VEXO_SOURCE_RESTRATE;
    VexoStream h = alac::CreateAlacFromSource(&Services, src, PlayFlags);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(StreamOf(h).flags, 0x00300110u);
    EXPECT_EQ(src->dataRateStart, src->position);
    uint64_t packetBytes = 0;
    for (auto& p : b.track.packets)
        packetBytes += p.size();
    EXPECT_EQ(src->dataRate, uint32_t(44100 * packetBytes / 1000));
    // Only the first packet has arrived: the call returns what it has without the end bit.
    uint64_t firstEnd = src->position + b.track.packets[0].size();
    src->downloaded = firstEnd + 3;
    std::vector<uint8_t> buffer(1 << 16);
    EXPECT_EQ(ReadStream(h, buffer.data(), uint32_t(buffer.size())), 256 * 8u);
    src->downloaded = file.size();
    src->downloading = false;
    std::vector<uint8_t> rest = ReadAll(h, 1 << 16);
    EXPECT_EQ(rest.size(), (1000 - 256) * 8u);
}

// A packet size larger than the data ends the stream at that packet, and no buffer of that
// size is made: where the length is known, the size is beyond the file; where it is not, the
// buffer grows only with what arrives. Earlier packets play either way.
TEST_F(Stream, PacketSizesTheDataCannotBackEndTheStream) {
    BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 256}, 1000);
    std::vector<uint8_t> file = WriteM4a(b.track);
    size_t sizes = 0;
    for (size_t i = 4; i + 4 <= file.size(); ++i)
        if (memcmp(&file[i], "stsz", 4) == 0) sizes = i + 16;
    ASSERT_NE(sizes, 0u);
    const uint32_t claimed = 0xC0000000u; // packet 2 of 3 GB
    for (int k = 0; k < 4; ++k)
        file[sizes + 8 + k] = uint8_t(claimed >> (24 - 8 * k));
    const std::vector<float> expected = ExpectedFloat(b);
    for (bool unknown : {false, true}) {
        TestSource* s = AddSource(file);
        s->lengthUnknown = unknown;
        VexoStream h = alac::CreateAlacFromSource(&Services, s, PlayFlags);
        ASSERT_NE(h, 0u) << unknown;
        std::vector<uint8_t> got = ReadAll(h, 1 << 16);
        ASSERT_EQ(got.size(), 2 * 256 * 8u) << unknown;
        EXPECT_TRUE(got == FloatBytes({expected.begin(), expected.begin() + 2 * 256 * 2}));
        EXPECT_LT(static_cast<alac::AlacInstance*>(User(h))->packetCapacity, 1u << 20) << unknown;
    }
}

// One packet per chunk and many packets: lookups use the running totals, so reading the whole
// stream and seeking over it take a few table steps per packet and per seek (walking the
// tables for every packet would take about 10^10).
TEST_F(Stream, LargeTablesAreNotWalkedPerPacket) {
    constexpr uint64_t Packets = 150000, Seeks = 2000;
    BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 16, .channels = 1}, 16 * Packets);
    b.track.timeToSample = {{Packets / 2, 16}, {Packets / 2 - 1, 16}, {1, 16}};
    VexoStream h = OpenBytes(WriteM4a(b.track, {.packetsPerChunk = 1}), IntegerFlags);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(As<int16_t>(ReadAll(h, 1 << 20)) == ExpectedInt16(b));
    for (uint64_t k = 0; k < Seeks; ++k) {
        uint64_t frame = 16 * Packets - 1 - k * 7;
        EXPECT_EQ(F(h).seek(User(h), frame * 2, 0), frame / 16 * 16 * 2);
        ASSERT_TRUE(F(h).canSeek(User(h), frame * 2, 0));
    }
    const uint64_t steps = static_cast<alac::AlacInstance*>(User(h))->table.tableSteps;
    EXPECT_GT(steps, Packets);
    EXPECT_LT(steps, 40 * (Packets + Seeks)) << "the tables are walked";
}

TEST_F(Stream, StreamFlagsKeepOnlyTheMask) {
    BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 256}, 600);
    VexoStream h = OpenBytes(WriteM4a(b.track), 0xFFFFFFFF);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(StreamOf(h).flags, 0x3F24019Cu); // 0x100000 comes from the source only
    EXPECT_EQ(ReadAll(h, 1 << 16).size(), 600 * 8u);
}

// The seek test asks whether the packet's first byte is there: for a download, within what
// has arrived (mode 1); otherwise within the file (mode 2).
TEST_F(Stream, SeekTestLooksAtTheAvailableBytes) {
    BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 256}, 1000);
    std::vector<uint8_t> file = WriteM4a(b.track);
    const size_t third = file.size() - b.track.packets[3].size() - b.track.packets[2].size();
    const uint64_t frame2 = 2 * 256 * 8, frame3 = 3 * 256 * 8 + 16;

    TestSource* d = AddSource(file);
    d->download = true;
    d->downloading = true;
    d->downloaded = third + 1; // the first byte of packet 2 has arrived
    VexoStream h = alac::CreateAlacFromSource(&Services, d, PlayFlags);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(F(h).canSeek(User(h), frame2, 0));
    EXPECT_FALSE(F(h).canSeek(User(h), frame3, 0));
    EXPECT_EQ(Engine.errorCode, 7);
    d->downloaded = file.size();
    EXPECT_TRUE(F(h).canSeek(User(h), frame3, 0));

    // A local file cut where packet 3 would begin.
    std::vector<uint8_t> cut(file.begin(), file.end() - b.track.packets[3].size());
    VexoStream c = OpenBytes(cut);
    ASSERT_NE(c, 0u);
    EXPECT_TRUE(F(c).canSeek(User(c), frame2, 0));
    EXPECT_FALSE(F(c).canSeek(User(c), frame3, 0));
    EXPECT_EQ(Engine.errorCode, 7);
}
