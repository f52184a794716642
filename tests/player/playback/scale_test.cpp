// A CUE sheet over a 3-hour 192 kHz 24-bit FLAC (a decoded stream of 16.6 GB): its last two
// short tracks, whose ranges lie far beyond 4 GiB, play frame-exactly, and no block is written
// beyond its working set. The file is digital silence with a distinct tone at each track's
// start and at the very end, written directly as FLAC frames (constant subframes for silence).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "player/playback/play_marks.h"
#include "player/playback/playback_state.h"
#include "player/playback/transport.h"
#include "tests/player/playback/session.h"

using namespace session;

namespace {

constexpr int64_t Rate = 192000;
constexpr int64_t TotalFrames = 3 * 3600 * Rate; // 2,073,600,000
constexpr uint32_t BlockFrames = 16384;
constexpr int ToneFrames = 64;
// Track starts in frames; the last two tracks are 2.5 s and 1.8 s long.
constexpr int64_t TrackStarts[] = {0, 3600 * Rate + 11, 7200 * Rate - 5,
                                   TotalFrames - 4 * Rate - Rate / 3 + 37,
                                   TotalFrames - 1 * Rate - Rate * 8 / 10 + 3};

// The tone sample of channel c at frame k of a tone that starts at a track (or the end, t = 9).
int32_t Tone(int t, int k, int c) {
    return ((t + 1) << 16) + (k << 1) + c + 1;
}

// Sample of channel c at frame f.
int32_t SampleAt(int64_t f, int c) {
    for (int t = 0; t < 5; ++t)
        if (f >= TrackStarts[t] && f < TrackStarts[t] + ToneFrames)
            return Tone(t, int(f - TrackStarts[t]), c);
    if (f >= TotalFrames - ToneFrames) return Tone(9, int(f - (TotalFrames - ToneFrames)), c);
    return 0;
}

bool HasTone(int64_t first, int64_t frames) {
    for (int t = 0; t < 5; ++t)
        if (TrackStarts[t] < first + frames && TrackStarts[t] + ToneFrames > first) return true;
    return first + frames > TotalFrames - ToneFrames;
}

class Bits {
  public:
    void Put(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            current_ = uint8_t(current_ << 1 | ((value >> i) & 1));
            if (++filled_ == 8) {
                bytes.push_back(current_);
                current_ = 0;
                filled_ = 0;
            }
        }
    }
    void Align() {
        while (filled_ != 0)
            Put(0, 1);
    }
    std::vector<uint8_t> bytes;

  private:
    uint8_t current_ = 0;
    int filled_ = 0;
};

uint8_t Crc8(const uint8_t* p, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t Crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

void PutUtf8Number(Bits& bits, uint32_t n) {
    if (n < 0x80) {
        bits.Put(n, 8);
    } else if (n < 0x800) {
        bits.Put(0xC0 | (n >> 6), 8);
        bits.Put(0x80 | (n & 0x3F), 8);
    } else if (n < 0x10000) {
        bits.Put(0xE0 | (n >> 12), 8);
        bits.Put(0x80 | ((n >> 6) & 0x3F), 8);
        bits.Put(0x80 | (n & 0x3F), 8);
    } else {
        bits.Put(0xF0 | (n >> 18), 8);
        bits.Put(0x80 | ((n >> 12) & 0x3F), 8);
        bits.Put(0x80 | ((n >> 6) & 0x3F), 8);
        bits.Put(0x80 | (n & 0x3F), 8);
    }
}

void WriteFlac(const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    Bits head;
    head.Put(0x664C6143, 32); // "fLaC"
    head.Put(1, 1);           // last metadata block
    head.Put(0, 7);           // STREAMINFO
    head.Put(34, 24);
    head.Put(BlockFrames, 16);
    head.Put(BlockFrames, 16);
    head.Put(0, 24);
    head.Put(0, 24);
    head.Put(Rate, 20);
    head.Put(1, 3);  // two channels
    head.Put(23, 5); // 24 bits
    head.Put(uint64_t(TotalFrames), 36);
    head.Put(0, 64);
    head.Put(0, 64); // no MD5
    file.write(reinterpret_cast<const char*>(head.bytes.data()),
               std::streamsize(head.bytes.size()));
    std::vector<uint8_t> out;
    uint32_t number = 0;
    for (int64_t first = 0; first < TotalFrames; first += BlockFrames, ++number) {
        const uint32_t frames = uint32_t(std::min<int64_t>(BlockFrames, TotalFrames - first));
        Bits frame;
        frame.Put(0x3FFE, 14);
        frame.Put(0, 2);  // reserved, fixed block size
        frame.Put(7, 4);  // block size: 16 bits at the end of the header
        frame.Put(11, 4); // 192 kHz
        frame.Put(1, 4);  // left, right
        frame.Put(6, 3);  // 24 bits
        frame.Put(0, 1);
        PutUtf8Number(frame, number);
        frame.Put(frames - 1, 16);
        frame.Put(Crc8(frame.bytes.data(), frame.bytes.size()), 8);
        const bool tone = HasTone(first, frames);
        for (int c = 0; c < 2; ++c) {
            frame.Put(0, 1);
            frame.Put(tone ? 1 : 0, 6); // verbatim where a tone lies, else constant silence
            frame.Put(0, 1);
            if (!tone) {
                frame.Put(0, 24);
                continue;
            }
            for (uint32_t k = 0; k < frames; ++k)
                frame.Put(uint32_t(SampleAt(first + k, c)) & 0xFFFFFF, 24);
        }
        frame.Align();
        frame.Put(Crc16(frame.bytes.data(), frame.bytes.size()), 16);
        out.insert(out.end(), frame.bytes.begin(), frame.bytes.end());
        if (out.size() > (1 << 20)) {
            file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
            out.clear();
        }
    }
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

TEST(Scale, LastTracksOfAThreeHourSheetPlayFrameExactly) {
    SetUpPlayer();
    ClearPlaylist();
    Folder files;
    const std::string flac = files.File("three-hours.flac");
    WriteFlac(flac);
    const int64_t first = TrackStarts[3], second = TrackStarts[4];
    AddCueTrack(flac, first * 8, second * 8, "fourth");
    AddCueTrack(flac, second * 8, TotalFrames * 8, "fifth");
    EXPECT_GT(first * 8, int64_t(4) << 30);

    // What the two tracks hold, frame by frame.
    std::vector<uint8_t> expected(size_t(TotalFrames - first) * 8);
    for (int64_t f = first; f < TotalFrames; ++f)
        for (int c = 0; c < 2; ++c) {
            const float v = float(SampleAt(f, c)) / float(1 << 23);
            std::memcpy(&expected[size_t((f - first) * 2 + c) * 4], &v, 4);
        }

    Folder device;
    ASSERT_TRUE(UseDevice(device,
                          "virtual Scale\nrates 192000\nblock 440\npacing speed 20\n"
                          "capture float s.raw\n",
                          "Scale"));
    int64_t highest = 0;
    StartPlayback();
    ASSERT_TRUE(RunUntil(
        [&] {
            for (PlaybackBlock* b : {&StagingBuffer, &BankOne, &BankTwo})
                highest = std::max(highest, b->HighWater.load());
            return SequenceState.load() == 0;
        },
        120000));
    EXPECT_EQ(CompareStream(ReadFile(device.File("s.raw")), expected), "");
    ASSERT_EQ(TakenMarks.Count(), 2u);
    EXPECT_EQ(TakenMarks.At(1).Offset, (second - first) * 8);
    EXPECT_GT(highest, 0);
    EXPECT_LE(highest, ZeroingLimit);
}

} // namespace
