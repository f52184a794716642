// The ALAC decoder on hand-made packets: element kinds, widths, shift bytes, partial frames,
// residual coding, malformed packets; where ffmpeg accepts the packet, ffmpeg decodes the
// same file as an independent reference.
#include "alac/alac_decoder.h"
#include "tests/alac/test_engine.h"
#include "tests/alac/test_support.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string.h>

using namespace alactest;

namespace {

// Float outputs are filled with this before decoding, so an element the decoder never wrote
// differs from both silence and a real sample, which lies in -1..1.
constexpr float Poison = 12345.0f;

// What one packet decodes to: status, frame count and floats come from the float decode, the
// integers from a second decode of the same packet.
struct Decoded {
    int32_t status;
    uint32_t framesOut;
    std::vector<float> samples; // frameLength x channels, then 16 poison guards
    std::vector<int16_t> integers;
};

// Decodes one packet twice with the same decoder, to floats and then to 16-bit integers, and
// expects both runs to agree on status and frame count. The packet is taken by value because spare
// bytes are appended to it.
Decoded Decode(const PacketConfig& c, std::vector<uint8_t> packet) {
    alac::AlacDecoder d{};
    std::vector<uint8_t> cookie = MakeCookie(c);
    EXPECT_EQ(alac::InitAlacDecoder(d, cookie.data(), uint32_t(cookie.size())), 0);
    size_t size = packet.size();
    // The reader is given the size from before this resize: the zero bytes may be touched by wide
    // reads but do not count as packet data.
    packet.resize(size + alac::PacketSpareBytes, 0);
    Decoded r;
    size_t total = size_t(c.frameLength) * c.channels;
    r.samples.assign(total + 16, Poison);
    alac::BitReader reader = alac::MakeBitReader(packet.data(), size);
    r.status = alac::DecodeAlacPacket(d, reader, r.samples.data(), c.frameLength, c.channels,
                                      &r.framesOut, true);
    r.integers.assign(total + 16, 0x5A5A);
    // The integer run needs a reader of its own that starts at the packet's first bit again.
    reader = alac::MakeBitReader(packet.data(), size);
    uint32_t frames = 0;
    int32_t status = alac::DecodeAlacPacket(d, reader, r.integers.data(), c.frameLength, c.channels,
                                            &frames, false);
    EXPECT_EQ(status, r.status);
    EXPECT_EQ(frames, r.framesOut);
    alac::FreeAlacDecoder(d);
    return r;
}

// Gives n values from, from + step, and so on. The product is taken in 64 bits: 14316557 x 299 is
// 4280650543, too large for int32_t, yet added to -2147483648 it gives 2133166895, which fits.
// Callers choose ramps whose every value fits.
std::vector<int32_t> Ramp(uint32_t n, int32_t from, int32_t step) {
    std::vector<int32_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = int32_t(int64_t(from) + int64_t(step) * i);
    return v;
}

// Interleaved expected samples from channel columns.
std::vector<int32_t> Interleave(const std::vector<std::vector<int32_t>>& columns) {
    // The first column sets the frame count, so there must be at least one column and none may be
    // shorter. {1, 2} and {3, 4} become 1, 3, 2, 4.
    std::vector<int32_t> v;
    for (size_t i = 0; i < columns[0].size(); ++i)
        for (auto& c : columns)
            v.push_back(c[i]);
    return v;
}

// Compares both outputs of a Decode with the integer samples, each converted for the bit depth. A
// failed ASSERT returns from this helper only, so the calling test goes on with its next case.
void ExpectSamples(const Decoded& r, const PacketConfig& c, const std::vector<int32_t>& expect,
                   const char* what) {
    ASSERT_EQ(r.status, 0) << what;
    for (size_t i = 0; i < expect.size(); ++i) {
        ASSERT_EQ(r.samples[i], ToFloat(expect[i], c.bitDepth)) << what << " sample " << i;
        ASSERT_EQ(r.integers[i], ToInt16(expect[i], c.bitDepth)) << what << " sample " << i;
    }
    // Nothing beyond the frames of the packet is written.
    EXPECT_EQ(r.samples[size_t(c.frameLength) * c.channels], Poison) << what;
}

// The packet as a one-packet M4A decoded by ffmpeg; empty when ffmpeg refuses it.
std::vector<float> FfmpegReference(const PacketConfig& c, const std::vector<uint8_t>& packet,
                                   uint32_t frames, const std::string& name) {
    // The cookie is made from the same configuration as in Decode, so both decoders work from the
    // same stream parameters.
    Mp4Track t;
    t.cookie = MakeCookie(c);
    t.sampleRate = c.sampleRate;
    t.channels = c.channels;
    t.packets = {packet};
    // One packet lasting `frames` frames. A partial packet passes its own count here, 1000 rather
    // than the 4096 of the configuration.
    t.timeToSample = {{1, frames}};
    std::string path = TempPath(name + ".m4a");
    EXPECT_TRUE(WriteBytes(path, WriteM4a(t)));
    return As<float>(FfmpegDecode(path, "f32le"));
}

// A packet with the samples it must decode to. Both tests over Cases() use it; ffmpegAccepts being
// false keeps a case out of the ffmpeg comparison only.
struct Case {
    const char* name;
    PacketConfig config;
    std::vector<int32_t> expect; // interleaved
    std::vector<uint8_t> packet;
    bool ffmpegAccepts;
};

// Builds the list anew on each call. The expected samples are the very columns the packet is
// written from, so a case passes only if decoding undoes the writing exactly.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    // `write` puts the elements of the packet and `add` closes it with the end element, so the
    // writers below must not write one themselves.
    auto add = [&](const char* name, PacketConfig c, std::vector<std::vector<int32_t>> cols,
                   auto write, bool ffmpeg) {
        BitWriter w;
        write(w, c, cols);
        WriteEnd(w);
        cases.push_back({name, c, Interleave(cols), w.bytes, ffmpeg});
    };
    PacketConfig mono{.frameLength = 300, .channels = 1};
    PacketConfig stereo{.frameLength = 300, .channels = 2};
    // Turns element options into a writer for `add`. The options are captured by value because the
    // returned lambda outlives this call's parameter.
    auto single = [](ElementOptions o) {
        return [o](BitWriter& w, const PacketConfig& c,
                   const std::vector<std::vector<int32_t>>& v) { WriteSingle(w, c, v[0], o); };
    };
    auto pair = [](ElementOptions o) {
        return [o](BitWriter& w, const PacketConfig& c,
                   const std::vector<std::vector<int32_t>>& v) { WritePair(w, c, v[0], v[1], o); };
    };
    // `add` copies the configuration into its case, so changing c.bitDepth afterwards affects only
    // the cases added later.
    PacketConfig c = mono;
    add("mono 16", c, {Ramp(300, -20000, 133)}, single({}), true);
    c.bitDepth = 20;
    add("mono 20", c, {Ramp(300, -500000, 3331)}, single({}), true);
    c.bitDepth = 24;
    // With shift bytes the low 8 or 16 bits of each sample are stored apart and only the rest is
    // predicted: one shift byte at depth 24 leaves 16 bits for the predictor.
    add("mono 24 shift 1", c, {Ramp(300, -8000000, 53331)}, single({.shiftBytes = 1}), true);
    add("mono 24 shift 2", c, {Ramp(300, 8388607, -55000)}, single({.shiftBytes = 2}), true);
    add("mono 24 uncompressed", c, {Ramp(300, -8388608, 55900)}, single({.uncompressed = true}),
        true);
    c.bitDepth = 32;
    // INT32_MIN is spelled -2147483647 - 1 because 2147483648 does not fit an int. The ramp runs
    // from there to 2133166895, nearly the whole 32-bit range.
    add("mono 32 uncompressed", c, {Ramp(300, -2147483647 - 1, 14316557)},
        single({.uncompressed = true}), true);
    add("mono 32 compressed", c, {Ramp(300, 2147483647, -14316557)}, single({}), true);
    add("mono 32 shift 2", c, {Ramp(300, -2000000000, 13000000)}, single({.shiftBytes = 2}), true);
    c = stereo;
    add("stereo 16 weight 0", c, {Ramp(300, -30000, 200), Ramp(300, 30000, -190)}, pair({}), true);
    add("stereo 16 weight 2 shift 2", c, {Ramp(300, -30000, 200), Ramp(300, 30000, -190)},
        pair({.mixWeight = 2, .mixShift = 2}), true);
    // Only 1000 of the 4096 frames are present, so the element must carry its own frame count and
    // framesOut must be 1000.
    add("stereo 16 partial 1000", PacketConfig{.frameLength = 4096, .channels = 2},
        {Ramp(1000, 5, 7), Ramp(1000, -5, -9)}, pair({.partialFrames = 1000}), true);
    c.bitDepth = 20;
    add("stereo 20 uncompressed", c, {Ramp(300, -524288, 3000), Ramp(300, 524287, -3000)},
        pair({.uncompressed = true}), true);
    c.bitDepth = 24;
    add("stereo 24 shift 1 weight 3", c, {Ramp(300, -8000000, 50000), Ramp(300, 10, 3)},
        pair({.shiftBytes = 1, .mixWeight = 3, .mixShift = 4}), true);
    c.bitDepth = 32;
    add("stereo 32 uncompressed", c, {Ramp(300, -2147483647 - 1, 14316557), Ramp(300, 7, 1)},
        pair({.uncompressed = true}), false); // ffmpeg refuses 33-bit pair widths up front
    add("stereo 32 shift 2", c, {Ramp(300, -2000000000, 13000000), Ramp(300, 1 << 30, -3)},
        pair({.shiftBytes = 2}), true);
    // Data-stream and fill elements are skipped.
    c = mono;
    add(
        "data stream and fill first", c, {Ramp(300, 100, 1)},
        [](BitWriter& w, const PacketConfig& c, const std::vector<std::vector<int32_t>>& v) {
            // 300 bytes do not fit the 8-bit count of a data stream, nor 40 the 4-bit count of a
            // fill, so these two take the extended form of their counts. The shorter neighbours
            // take the plain form.
            WriteDataStream(w, std::vector<uint8_t>(300, 0xEE), true);
            WriteDataStream(w, {1, 2, 3}, false);
            WriteFill(w, 3);
            WriteFill(w, 40);
            WriteSingle(w, c, v[0]);
        },
        false);
    // A fill of 2 bytes leaves the data stream one bit short of a byte boundary, where its
    // align flag puts the data.
    add(
        "data stream aligned after a fill", c, {Ramp(300, -7, 3)},
        [](BitWriter& w, const PacketConfig& c, const std::vector<std::vector<int32_t>>& v) {
            // The fill takes 3 + 4 + 16 = 23 bits and the data stream's header 3 + 4 + 1 + 8 = 16,
            // which makes 39. Aligning skips one bit, to 40, before the three bytes.
            WriteFill(w, 2);
            WriteDataStream(w, {0x81, 0x42, 0x24}, true);
            WriteSingle(w, c, v[0]);
        },
        false);
    // This element has the layout of a single channel and differs in its tag, so the same writer
    // serves.
    add("low-frequency element", c, {Ramp(300, -1, -1)}, single({.tag = 3}), true);
    // Long zero runs. After a run of 65535 (the longest a run code holds) the next value has
    // no +1 bias; ffmpeg decodes that one value with the bias, so it is no reference there.
    PacketConfig tall{.frameLength = 70000, .channels = 1};
    std::vector<int32_t> quiet(70000, 0);
    quiet[0] = 3, quiet[65536] = 4, quiet[69000] = -7, quiet[69999] = 5;
    add("zero runs", tall, {quiet}, single({}), true);
    // Clearing this value joins two stretches into one of 68999 zeros, from index 1 to 68999, long
    // enough for a run to reach its limit of 65535.
    quiet[65536] = 0;
    add("zero run of 65535", tall, {quiet}, single({}), false);
    return cases;
}

} // namespace

// Checks samples and frame count of every case. Dividing by the channel count turns the
// interleaved length into frames: 2000 samples of stereo are 1000 frames.
TEST(AlacDecoder, HandMadePacketsDecodeToTheirSamples) {
    for (const Case& k : Cases()) {
        Decoded r = Decode(k.config, k.packet);
        ExpectSamples(r, k.config, k.expect, k.name);
        EXPECT_EQ(r.framesOut, k.expect.size() / k.config.channels) << k.name;
    }
}

// Holds the expected samples themselves against an independent decoder, so an error shared by the
// packet writer and our decoder does not go unnoticed.
TEST(AlacDecoder, FfmpegDecodesTheHandMadePacketsAlike) {
    for (const Case& k : Cases()) {
        if (!k.ffmpegAccepts) continue;
        uint32_t frames = uint32_t(k.expect.size() / k.config.channels);
        std::vector<float> reference = FfmpegReference(k.config, k.packet, frames, k.name);
        // The loop below indexes k.expect by the reference's length, so a different length has to
        // end the test here. That includes the empty result of a refused packet.
        ASSERT_EQ(reference.size(), k.expect.size()) << k.name;
        for (size_t i = 0; i < reference.size(); ++i)
            ASSERT_EQ(reference[i], ToFloat(k.expect[i], k.config.bitDepth)) << k.name << " " << i;
    }
}

// Pins the conversions at the ends of the range with literal results, where the other tests rely
// on ToFloat and ToInt16 for theirs.
TEST(AlacDecoder, OutputConversionExamples) {
    EXPECT_EQ(ToFloat(8388607, 24), 8388607.0f / 8388608.0f);
    PacketConfig c{.frameLength = 4, .bitDepth = 24, .channels = 1};
    BitWriter w;
    // Uncompressed samples reach the conversion without passing through prediction or residual
    // coding, so a failure here points at the conversion.
    WriteSingle(w, c, {8388607, -8388608, -1, 0}, {.uncompressed = true});
    WriteEnd(w);
    Decoded r = Decode(c, w.bytes);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.integers[0], 32767);
    EXPECT_EQ(r.integers[1], -32768);
    // -1 at 24 bits is a tiny negative value; it must become -1 and not 0, so dropping the low 8
    // bits rounds down rather than towards zero.
    EXPECT_EQ(r.integers[2], -1);
    EXPECT_EQ(r.samples[1], -1.0f);
    EXPECT_EQ(r.samples[2], -1.0f / 8388608.0f);
    c.bitDepth = 32;
    BitWriter w32;
    WriteSingle(w32, c, {2147483647, -2147483647 - 1, -5, 1}, {.uncompressed = true});
    WriteEnd(w32);
    r = Decode(c, w32.bytes);
    ASSERT_EQ(r.status, 0);
    // 2147483647 has no exact float and rounds to 2147483648, so the largest 32-bit sample gives
    // exactly 1.0.
    EXPECT_EQ(r.samples[0], 1.0f);
    EXPECT_EQ(r.samples[1], -1.0f);
    EXPECT_LT(r.samples[2], 0.0f);
}

// Both packets decode with status 0 although channels are missing. The outputs were filled with
// Poison and 0x5A5A beforehand, so a zero proves that the decoder wrote the silence itself.
TEST(AlacDecoder, ChannelsThePacketLeavesOutAreSilent) {
    // A pair that does not fit a one-channel stream ends decoding with status 0.
    PacketConfig mono{.frameLength = 64, .channels = 1};
    BitWriter w;
    WritePair(w, mono, Ramp(64, 1, 1), Ramp(64, 2, 2));
    WriteEnd(w);
    Decoded r = Decode(mono, w.bytes);
    EXPECT_EQ(r.status, 0);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(r.samples[i], 0.0f) << i;
    // An end element after the first of three channels: the other two are zero, not stale.
    PacketConfig three{.frameLength = 64, .channels = 3};
    BitWriter e;
    WriteSingle(e, three, Ramp(64, 100, 1));
    WriteEnd(e);
    r = Decode(three, e.bytes);
    EXPECT_EQ(r.status, 0);
    for (int i = 0; i < 64; ++i) {
        // Frames are three samples apart: index i * 3 is the channel the packet holds, the next
        // two are those it leaves out. One is checked in the floats, the other in the integers.
        ASSERT_EQ(r.samples[i * 3], ToFloat(100 + i, 16));
        ASSERT_EQ(r.samples[i * 3 + 1], 0.0f);
        ASSERT_EQ(r.integers[i * 3 + 2], 0);
    }
}

// The pair fills both channels of a stereo stream, so running out of bits afterwards is no error.
// The same bytes under a three-channel cookie are refused, since the decoder still looks for
// another element.
TEST(AlacDecoder, StopsOnceEveryChannelHasItsSamples) {
    PacketConfig c{.frameLength = 100, .channels = 2};
    BitWriter w;
    WritePair(w, c, Ramp(100, 1, 3), Ramp(100, -1, -3));
    std::vector<uint8_t> noEnd = w.bytes; // no end element follows
    ExpectSamples(Decode(c, noEnd), c, Interleave({Ramp(100, 1, 3), Ramp(100, -1, -3)}), "no end");
    PacketConfig three{.frameLength = 100, .channels = 3};
    EXPECT_EQ(Decode(three, noEnd).status, alac::AlacMalformed); // third channel missing
}

TEST(AlacDecoder, ResidualCoding) {
    // Initial history 10 and multiplier 40 give k = 1: the code is the count of ones.
    alac::GolombParams p{10, 40, 14, (1u << 14) - 1};
    struct {
        std::vector<uint8_t> bits;
        int32_t value;
    } first[] = {{{0x00}, 0}, {{0x80}, -1}, {{0xC0}, 1}, {{0xE0}, -2}, {{0xF0}, 2}};
    // The count of ones n maps to a signed value: even n gives n / 2, odd n gives -(n + 1) / 2.
    // 0xE0 starts with three ones, so n = 3 and the value is -2.
    for (auto& f : first) {
        std::vector<uint8_t> bytes = f.bits;
        // The added zeros end the row of ones and give the reader spare bytes beyond the 4 it is
        // told of.
        bytes.resize(bytes.size() + 8, 0);
        alac::BitReader r = alac::MakeBitReader(bytes.data(), 4);
        int32_t out = 99;
        EXPECT_EQ(alac::DecodeResiduals(p, r, &out, 1, 16), 0);
        EXPECT_EQ(out, f.value);
    }
    // Long zero runs: a run of 65535 is followed by a value read without the +1 bias.
    std::vector<int32_t> values(70000, 0);
    values[0] = 3;
    values[65536] = 0; // still inside the zero stretch after the first run
    values[69000] = -7;
    values[69999] = 5;
    BitWriter w;
    // History 10, multiplier 40, limit 14 and width 16 must match p and the decode call below. The
    // coder adapts as it goes, so any difference would make the two sides read different codes.
    WriteResiduals(w, values, 10, 40, 14, 16);
    std::vector<uint8_t> bytes = w.bytes;
    size_t size = bytes.size();
    bytes.resize(size + 4, 0);
    // Filled with 77 because nearly all expected values are zero: an output skipped in a long run
    // would otherwise look right.
    std::vector<int32_t> out(values.size(), 77);
    alac::BitReader r = alac::MakeBitReader(bytes.data(), size);
    EXPECT_EQ(alac::DecodeResiduals(p, r, out.data(), uint32_t(out.size()), 16), 0);
    EXPECT_TRUE(out == values);
}

// Each packet breaks one rule and must give AlacMalformed from both the float and the integer
// decode, as Decode compares the two.
TEST(AlacDecoder, MalformedPacketsAreRefused) {
    PacketConfig c{.frameLength = 64, .channels = 2};
    // Returns exactly the bits `build` puts, with no end element added, so a case can stop in the
    // middle of an element.
    auto packet = [&](auto build) {
        BitWriter w;
        build(w);
        return w.bytes;
    };
    std::vector<uint8_t> good = packet([&](BitWriter& w) {
        WritePair(w, c, Ramp(64, 1, 1), Ramp(64, 2, 1));
        WriteEnd(w);
    });
    // The headers are put bit by bit: 3 bits of tag, 4 of instance, 12 reserved, then 4 of flags.
    // The flags are partial (1 bit), shift bytes (2) and uncompressed (1), so 6 is binary 0110:
    // whole frame, shift bytes 3, compressed.
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"coupling element", packet([](BitWriter& w) { w.Put(2, 3), w.Put(0, 29); })},
        {"program configuration", packet([](BitWriter& w) { w.Put(5, 3), w.Put(0, 29); })},
        {"reserved bits set",
         packet([](BitWriter& w) { w.Put(1, 3), w.Put(0, 4), w.Put(1, 12), w.Put(0, 13); })},
        {"shift bytes 3",
         packet([](BitWriter& w) { w.Put(1, 3), w.Put(0, 16), w.Put(6, 4), w.Put(0, 9); })},
        {"partial count above the frame", packet([&](BitWriter& w) {
             // 65 frames is one more than the frameLength of 64 in the cookie, for which the
             // output is sized.
             WritePair(w, c, Ramp(65, 1, 1), Ramp(65, 1, 1), {.partialFrames = 65});
         })},
        {"uncompressed beyond the packet", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
        {"truncated residuals", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
        {"data stream past the end",
         packet([](BitWriter& w) { w.Put(4, 3), w.Put(0, 5), w.Put(200, 8), w.Put(0, 8); })},
        {"fill past the end", packet([](BitWriter& w) { w.Put(6, 3), w.Put(14, 4), w.Put(0, 9); })},
        {"empty packet", {}},
    };
    // Replaces the bytes of "uncompressed beyond the packet", found by its position, so the index
    // must follow when cases are inserted above it.
    cases[5].bytes = packet([&](BitWriter& w) {
        WritePair(w, c, Ramp(64, 1, 1), Ramp(64, 1, 1), {.uncompressed = true});
    });
    // The samples alone need 64 x 2 x 16 bits, 256 bytes. The packet with its header takes 259,
    // and 239 remain after the cut.
    cases[5].bytes.resize(cases[5].bytes.size() - 20);
    for (auto& k : cases)
        EXPECT_EQ(Decode(c, k.bytes).status, alac::AlacMalformed) << k.name;

    // A compressed pair at depth 32 without shift bytes would need 33-bit samples.
    PacketConfig deep{.frameLength = 8, .bitDepth = 32, .channels = 2};
    BitWriter w;
    // A pair whose flags are all zero: whole frame, no shift bytes, compressed. The 64 zero bits
    // after the header keep the packet from being refused merely for ending there.
    w.Put(1, 3), w.Put(0, 16), w.Put(0, 4), w.Put(0, 32), w.Put(0, 32);
    EXPECT_EQ(Decode(deep, w.bytes).status, alac::AlacMalformed);
}

// Tries the values on both sides of several limits. kb stops at 31 because shifting a 32-bit value
// by 32 is undefined in C++.
TEST(AlacDecoder, CookiesThatWouldMakeTheArithmeticUndefinedAreRefused) {
    struct {
        const char* name;
        PacketConfig c;
        int32_t status;
    } cases[] = {
        {"depth 16", {.bitDepth = 16}, 0},
        {"depth 32", {.bitDepth = 32}, 0},
        {"depth 12", {.bitDepth = 12}, alac::AlacMalformed},
        {"depth 33", {.bitDepth = 33}, alac::AlacMalformed},
        {"kb 31", {.kb = 31}, 0},
        {"kb 32", {.kb = 32}, alac::AlacMalformed},
        {"no channels", {.channels = 0}, alac::AlacMalformed},
        {"nine channels", {.channels = 9}, alac::AlacMalformed},
        {"no frames", {.frameLength = 0}, alac::AlacMalformed},
        {"rate 0", {.sampleRate = 0}, alac::AlacMalformed},
    };
    for (auto& k : cases) {
        // Value-initialised, because FreeAlacDecoder below also runs on a decoder whose cookie was
        // refused.
        alac::AlacDecoder d{};
        std::vector<uint8_t> cookie = MakeCookie(k.c, k.c.frameLength % 2 == 0);
        EXPECT_EQ(alac::InitAlacDecoder(d, cookie.data(), uint32_t(cookie.size())), k.status)
            << k.name;
        alac::FreeAlacDecoder(d);
    }
    // A stored-uncompressed stream (Rice limit 0) decodes its uncompressed elements only.
    PacketConfig stored{.frameLength = 16, .kb = 0, .channels = 1};
    BitWriter u, k;
    WriteSingle(u, stored, Ramp(16, 1, 1), {.uncompressed = true});
    WriteEnd(u);
    EXPECT_EQ(Decode(stored, u.bytes).status, 0);
    // Written with the default Rice limit but decoded with the cookie of `stored`, so it is a
    // proper compressed element that only this stream must refuse.
    WriteSingle(k, PacketConfig{.frameLength = 16, .channels = 1}, Ramp(16, 1, 1));
    WriteEnd(k);
    EXPECT_EQ(Decode(stored, k.bytes).status, alac::AlacMalformed);
}

// A frame shorter than the coefficient count: the predictor warm-up runs to the count.
TEST(AlacDecoder, ShortFrameWithManyCoefficients) {
    PacketConfig c{.frameLength = 6, .channels = 1};
    BitWriter w;
    w.Put(0, 3), w.Put(0, 4), w.Put(0, 12), w.Put(0, 4); // single, compressed
    // The pair's mixing shift and weight, 8 bits each, are present in a single-channel element too
    // and stay zero.
    w.Put(0, 16);
    w.Put(0x09, 8);        // mode 0, denominator shift 9
    // The multiplier of the cookie is scaled by pbFactor / 4, so 4 leaves it at the 40 given to
    // WriteResiduals below.
    w.Put(4 << 5 | 30, 8); // pbFactor 4, 30 coefficients
    for (int q = 0; q < 30; ++q)
        w.Put(uint16_t(q * 10), 16);
    WriteResiduals(w, {5, -3, 2, 0, 1, 4}, 10, 40, 14, 16);
    WriteEnd(w);
    Decoded r = Decode(c, w.bytes);
    ASSERT_EQ(r.status, 0);
    // Running sums of the residuals 5, -3, 2, 0, 1, 4. With 30 coefficients the adaptive part
    // would begin at index 31, so none of them affects these six samples.
    int32_t expect[6] = {5, 2, 4, 4, 5, 9}; // the first-order warm-up covers the whole frame
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r.integers[i], expect[i]) << i;
}

// Mode 15 runs a first-order pass before the coefficients; a coefficient count of 31 is that
// pass alone. Either way the residuals are the first differences of the samples.
TEST(AlacDecoder, FirstOrderPredictionModes) {
    // The elements are written by hand because both cases need predictor headers of their own
    // around the same residuals.
    PacketConfig c{.frameLength = 200, .channels = 1};
    std::vector<int32_t> samples(200);
    // The sine swings within +-20000 and the added ripple is 0..10, so the samples fit 16 bits
    // while neighbouring steps vary.
    for (int i = 0; i < 200; ++i)
        samples[i] = int32_t(20000 * __builtin_sin(i / 9.0)) + (i * 37) % 11;
    std::vector<int32_t> steps(200);
    // Nothing precedes the first sample, so it is sent whole.
    steps[0] = samples[0];
    for (int i = 1; i < 200; ++i)
        steps[i] = samples[i] - samples[i - 1];
    struct {
        const char* name;
        uint32_t mode, count;
    } cases[] = {{"mode 15", 15, 0}, {"31 coefficients", 0, 31}};
    for (auto& k : cases) {
        BitWriter w;
        w.Put(0, 3), w.Put(0, 4), w.Put(0, 12), w.Put(0, 4); // single, compressed, whole frame
        w.Put(0, 16);
        // The high four bits are the mode and the low four the denominator shift: 15 << 4 | 9 is
        // 0xF9. In the next byte 4 << 5 | 31 is 0x9F.
        w.Put(k.mode << 4 | 9, 8);
        w.Put(4 << 5 | k.count, 8);
        for (uint32_t q = 0; q < k.count; ++q)
            w.Put(0x1234 + q, 16); // read but not used by the first-order pass
        WriteResiduals(w, steps, c.mb, c.pb, c.kb, 16);
        WriteEnd(w);
        Decoded r = Decode(c, w.bytes);
        ExpectSamples(r, c, samples, k.name);
        std::vector<float> reference = FfmpegReference(c, w.bytes, 200, k.name);
        ASSERT_EQ(reference.size(), samples.size()) << k.name;
        for (size_t i = 0; i < reference.size(); ++i)
            ASSERT_EQ(reference[i], ToFloat(samples[i], 16)) << k.name << " " << i;
    }
}

namespace {

// The adaptive prediction written out plainly in 64-bit arithmetic, wrapped to 32 bits where
// the decoder wraps: the model the decoder's loops for each order must match.
void PlainUnpredict(const std::vector<int32_t>& r, std::vector<int32_t>& o, std::vector<int16_t>& a,
                    uint32_t width, uint32_t d) {
    // r holds the residuals and o receives the samples, so o must already have r's length, and r
    // may not be empty. a is adapted in place, and its size N is the prediction order.
    const size_t n = r.size(), N = a.size();
    // Keeps the low `width` bits and extends their sign: 40000 at width 16 becomes -25536. The
    // width must be 1..32, as 0 would shift by 32.
    auto wide = [&](int64_t v) { return int32_t(uint32_t(v) << (32 - width)) >> (32 - width); };
    auto wrap = [](int64_t v) { return int32_t(uint32_t(v)); };
    o[0] = r[0];
    // Warm-up: the N samples after the first are predicted by their predecessor alone, until there
    // are N + 1 samples of history.
    for (size_t j = 1; j <= N && j < n; ++j)
        o[j] = wide(int64_t(r[j]) + o[j - 1]);
    for (size_t j = N + 1; j < n; ++j) {
        // The prediction works on differences from `top`, the sample N + 1 places back, which is
        // added back at the end.
        int64_t top = o[j - N - 1], sum = 0;
        for (size_t q = 0; q < N; ++q)
            sum += int64_t(a[q]) * (o[j - 1 - q] - top);
        // Adds half of 2^d before the shift, to round: for d = 4 a sum of 24 gives (24 + 8) >> 4 =
        // 2. d = 0 needs no rounding, and 1 << -1 would be undefined.
        int32_t predicted = wrap(sum + (d ? int64_t(1) << (d - 1) : 0)) >> d;
        o[j] = wide(int64_t(r[j]) + top + predicted);
        int32_t e = r[j], s = e > 0 ? 1 : e < 0 ? -1 : 0;
        // Adapts from the oldest coefficient to the newest while error remains. Take N = 2, d = 0,
        // residual 5 and samples above `top` by 3 (older) and 1 (newer). The older coefficient
        // rises by 1 and e becomes 5 - 3 = 2; the newer rises by 1 and e becomes 2 - 2 x 1 = 0,
        // which ends the loop.
        for (size_t q = N; s != 0 && q-- > 0;) {
            int32_t t = wrap(top - o[j - 1 - q]);
            int32_t g = t > 0 ? 1 : t < 0 ? -1 : 0;
            a[q] = int16_t(a[q] - s * g);
            // The step is the size of t with the sign of s. For t = INT32_MIN the size 2^31 wraps
            // back to INT32_MIN, so the step changes sign; the decoder has to do the same.
            int32_t step = wrap(int64_t(s * g) * t) >> d;
            e = wrap(int64_t(e) - int64_t(N - q) * step);
            if ((s > 0 && e <= 0) || (s < 0 && e >= 0)) break;
        }
    }
}

} // namespace

// Every order, the specialised ones among them, against the plain model: small residuals as
// music gives them, and full-range values that wrap the sums, the differences (down to
// INT32_MIN) and the 16-bit coefficients. Each case runs alone and as both channels of a pair,
// whose second channel has data and a shift of its own.
TEST(AlacDecoder, PredictionOfEveryOrderMatchesThePlainModel) {
    // A fixed seed keeps the generator's sequence the same on each run.
    std::mt19937 random(16);
    auto uniform = [&](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(random);
    };
    struct Regime {
        const char* name;
        int64_t residual;    // residuals in +-residual
        int64_t coefficient; // coefficients in +-coefficient
        uint32_t width;
    } regimes[] = {{"music 17", 60, 3000, 17},
                   {"music 25", 5000, 3000, 25},
                   {"full 32", INT32_MAX, INT16_MAX, 32},
                   {"full 16", INT32_MAX, INT16_MAX, 16},
                   {"edges 32", 1, INT16_MAX, 32}};
    struct Channel {
        std::vector<int32_t> r, expect;
        std::vector<int16_t> a, expectA;
        uint32_t d;
    };
    // Shift -1 draws one; small shifts keep the steps large enough to wrap e.
    auto makeChannel = [&](const Regime& k, uint32_t order, uint32_t n, int shift) {
        Channel c;
        c.r.resize(n);
        for (int32_t& v : c.r)
            v = int32_t(uniform(-k.residual, k.residual));
        // In the "edges" regime the residual 1 only serves as a mark: the values just drawn are
        // replaced by the two ends of the int32_t range.
        if (k.residual == 1) // extremes only: the largest differences and steps
            for (int32_t& v : c.r)
                v = uniform(0, 1) ? INT32_MIN : INT32_MAX;
        c.a.resize(order);
        for (int16_t& x : c.a)
            x = int16_t(uniform(-k.coefficient - 1, k.coefficient));
        // Puts both extremes at the ends of the filter, where one more step overflows 16 bits. At
        // order 1 both assignments hit the same element and INT16_MIN remains.
        if (k.coefficient == INT16_MAX) c.a[0] = INT16_MAX, c.a[order - 1] = INT16_MIN;
        c.d = shift < 0 ? uint32_t(uniform(0, 15)) : uint32_t(shift);
        c.expect.resize(n);
        // The model adapts expectA while c.a keeps the starting coefficients for the decoder.
        c.expectA = c.a;
        PlainUnpredict(c.r, c.expect, c.expectA, k.width, c.d);
        // The warm-up runs to the order whatever n is, as the work buffers allow.
        c.r.resize(std::max<size_t>(n, 32));
        return c;
    };
    // Lengths order and order + 1 consist of warm-up alone, order + 2 has exactly one adaptively
    // predicted sample, and 700 lets the coefficients drift far.
    for (const Regime& k : regimes)
        for (uint32_t order = 1; order <= 30; ++order)
            for (auto [n, shift] :
                 {std::pair{order, -1}, {order + 1, -1}, {order + 2, -1}, {700u, -1}, {700u, 0}}) {
                std::string what = std::string(k.name) + " order " + std::to_string(order) + " n " +
                                   std::to_string(n) + " shift " + std::to_string(shift);
                // When u has the fixed shift 0, v gets 1; otherwise each draws its own. A pair
                // that used one channel's shift for both would then show.
                Channel u = makeChannel(k, order, n, shift),
                        v = makeChannel(k, order, n, shift < 0 ? -1 : 1);
                std::vector<int32_t> got(u.r.size(), 0x5A5A5A5A);
                // A copy, because the decoder adapts the coefficients in place and u.a is needed
                // again for the pair runs.
                std::vector<int16_t> a = u.a;
                alac::UnpredictBlock(u.r.data(), got.data(), n, a.data(), order, k.width, u.d);
                // Warm-up may have written beyond n; that part has no expected value and is cut
                // off before comparing.
                got.resize(n);
                ASSERT_EQ(got, u.expect) << what;
                ASSERT_EQ(a, u.expectA) << what;
                // Both settings of the last argument must give the same samples and coefficients
                // as the plain model.
                for (bool wide : {false, true}) {
                    std::string pair = what + (wide ? ", wide pair" : ", pair");
                    std::vector<int32_t> gotU(u.r.size(), 0x5A5A5A5A), gotV = gotU;
                    std::vector<int16_t> au = u.a, av = v.a;
                    alac::UnpredictPair({u.r.data(), gotU.data(), au.data(), order, u.d},
                                        {v.r.data(), gotV.data(), av.data(), order, v.d}, n,
                                        k.width, wide);
                    gotU.resize(n), gotV.resize(n);
                    ASSERT_EQ(gotU, u.expect) << pair;
                    ASSERT_EQ(gotV, v.expect) << pair;
                    ASSERT_EQ(au, u.expectA) << pair;
                    ASSERT_EQ(av, v.expectA) << pair;
                }
            }
}

// Residuals that end at every bit offset of a packet whose buffer has only its 4 spare bytes
// after it (the sanitizer build sees any read beyond), with escapes and zero runs near the end.
TEST(AlacDecoder, ResidualsReadToTheLastBitOfThePacket) {
    std::mt19937 random(7);
    alac::GolombParams p{10, 40, 14, (1u << 14) - 1};
    for (uint32_t escape : {16u, 24u, 32u})
        for (uint32_t count = 1; count <= 40; ++count)
            for (uint32_t lead = 0; lead < 8; ++lead) {
                std::vector<int32_t> values(count);
                // The largest value the escape width holds with its sign: 32767 for 16 bits.
                int64_t big = (int64_t(1) << (escape - 1)) - 1;
                for (int32_t& v : values) {
                    uint32_t kind = random() % 4;
                    // One value in four on average is zero, which feeds the runs, and one in four
                    // may span the full width, which feeds the escapes. The others stay within 30
                    // or 3000.
                    int64_t span = kind == 0 ? 0 : kind == 1 ? 30 : kind == 2 ? 3000 : big;
                    v = int32_t(std::uniform_int_distribution<int64_t>(-span, span)(random));
                }
                BitWriter w;
                // Filler bits only: they move the start of the residuals to bit `lead`, and
                // r.bitPosition skips them below.
                w.Put(0x55, lead);
                WriteResiduals(w, values, p.mb0, p.pb, p.kb, escape);
                // First the whole packet, then one without its last byte. That byte holds at least
                // one bit of the final code, so the shortened packet must be refused.
                for (size_t cut : {size_t(0), size_t(1)}) {
                    size_t size = w.bytes.size() - cut;
                    // A heap block of exactly this size, so that a read past the spare bytes
                    // leaves the allocation. The trailing () zeroes it.
                    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size + alac::PacketSpareBytes]());
                    memcpy(buffer.get(), w.bytes.data(), size);
                    alac::BitReader r = alac::MakeBitReader(buffer.get(), size);
                    r.bitPosition = lead;
                    std::vector<int32_t> out(count, 77);
                    int32_t status = alac::DecodeResiduals(p, r, out.data(), count, escape);
                    if (cut) {
                        EXPECT_EQ(status, alac::AlacMalformed) << count << " lead " << lead;
                        continue;
                    }
                    ASSERT_EQ(status, 0) << count << " lead " << lead;
                    ASSERT_EQ(out, values) << count << " lead " << lead;
                    // The decoder must stop exactly after the last written bit, or whatever
                    // follows in a packet would be read from the wrong place.
                    EXPECT_EQ(r.bitPosition, w.bits) << count << " lead " << lead;
                }
            }
}

// Shift bytes of 8 and 16 bits for frame counts that leave every remainder of the groups
// they are read in.
TEST(AlacDecoder, ShiftBytesOfEveryGroupRemainder) {
    std::mt19937 random(3);
    for (uint32_t frames : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 13u, 14u, 15u, 22u, 299u})
        for (uint32_t shiftBytes : {1u, 2u})
            for (uint8_t depth : {uint8_t(24), uint8_t(32)})
                for (uint8_t channels : {uint8_t(1), uint8_t(2)}) {
                    PacketConfig c{.frameLength = frames, .bitDepth = depth, .channels = channels};
                    std::vector<std::vector<int32_t>> columns(channels);
                    // Samples stay within a quarter of the range of the depth: +-2097152 at 24
                    // bits.
                    int64_t half = int64_t(1) << (depth - 1);
                    for (auto& column : columns)
                        for (uint32_t i = 0; i < frames; ++i)
                            column.push_back(int32_t(std::uniform_int_distribution<int64_t>(
                                -half / 4, half / 4)(random)));
                    BitWriter w;
                    if (channels == 1)
                        WriteSingle(w, c, columns[0], {.shiftBytes = shiftBytes});
                    else
                        WritePair(w, c, columns[0], columns[1], {.shiftBytes = shiftBytes});
                    WriteEnd(w);
                    std::string what = std::to_string(frames) + " frames, " +
                                       std::to_string(shiftBytes) + " shift bytes, depth " +
                                       std::to_string(depth) + ", channels " +
                                       std::to_string(channels);
                    // Decoding must join the separately stored low bits to the right predicted
                    // sample, so a group read out of step shows up as a wrong sample.
                    ExpectSamples(Decode(c, w.bytes), c, Interleave(columns), what.c_str());
                }
}
