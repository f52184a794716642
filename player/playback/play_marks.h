// The marks the loading thread queues for the render callback, one per track, and the track
// being heard (NowPlaying).
//
// The scheme, so that the callback never waits and never allocates:
// - A PlayMark is a trivial 48-byte record; its three texts are pointers into MarkTexts,
//   fixed slots written by the thread that opens the track before the mark is queued, and
//   left untouched until the next StartPlayback clears them with no other thread running. A
//   pointer handed on through the queue, NowPlaying or TakenMarks therefore stays valid.
// - PlayMarks is a single-producer (loader), single-consumer (callback) ring: the producer
//   writes a slot and publishes Tail with release; the consumer reads it after an acquire load
//   of Tail and frees the slot with a release store of Head.
// - NowPlaying has one writer at a time (the callback while the driver runs; the main thread
//   and the first LoadTrack while it does not) and any number of readers. It is a sequence
//   lock over atomic fields: the writer makes the counter odd, writes, makes it even
//   (release); a reader retries until it reads the same even counter before and after.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

struct PlayMark {
    int64_t Length = 0;         // bytes of decoded data that belong to the track
    const char* AlbumText = ""; // points into MarkTexts (or a literal)
    const char* Title = "";
    int64_t PlayedBytes = 0; // bytes of the track handed to the driver so far
    int64_t TrackId = 0;
    const char* CoverPath = "";
};
static_assert(sizeof(PlayMark) == 48, "six fields of 8 bytes");

struct PlayMarkQueue {
    static constexpr uint32_t Capacity = 128; // a power of two above the playlist's 96
    std::array<PlayMark, Capacity> Marks{};
    std::atomic<uint32_t> Head{0}; // next to take; written by the consumer
    std::atomic<uint32_t> Tail{0}; // next to fill; written by the producer

    bool Push(const PlayMark& mark);
    bool Pop(PlayMark& mark);
    bool Empty() const;
    // Only while neither side runs.
    void Clear();
};
extern PlayMarkQueue PlayMarks;

// Text storage of the marks of one sequence. Written by the thread that opens tracks (one at a
// time); cleared only while no other playback thread runs.
class MarkTextStore {
  public:
    static constexpr int Capacity = 128;
    // Copies the texts into the next slot and points the mark at them; false when full.
    bool Keep(PlayMark& mark, const std::string& album, const std::string& title,
              const std::string& cover);
    void Clear();

  private:
    struct Texts {
        std::string AlbumText, Title, CoverPath;
    };
    std::array<Texts, Capacity> slots_{};
    int used_ = 0;
};
extern MarkTextStore MarkTexts;

class NowPlayingRecord {
  public:
    // Any thread: a consistent copy.
    PlayMark Read() const;
    // The one writer of the moment.
    void Write(const PlayMark& mark);
    void Reset() { Write(PlayMark{}); }
    // The writer's own view of two fields, without the retry.
    int64_t PlayedBytes() const { return played_.load(std::memory_order_relaxed); }
    int64_t Length() const { return length_.load(std::memory_order_relaxed); }
    void SetPlayedBytes(int64_t bytes);

  private:
    std::atomic<uint32_t> sequence_{0};
    std::atomic<int64_t> length_{0};
    std::atomic<const char*> album_{""};
    std::atomic<const char*> title_{""};
    std::atomic<int64_t> played_{0};
    std::atomic<int64_t> trackId_{0};
    std::atomic<const char*> cover_{""};
};
extern NowPlayingRecord NowPlaying;

// Every mark that became NowPlaying in this sequence (kept until the next start), in order, with
// the offset of the track's first byte in the stream the callback handed out. Appended by the
// callback (the first track by the main thread before the driver starts), read by any thread up to
// Count() (acquire).
struct TakenMark {
    int64_t Offset;
    int64_t TrackId;
    const char* Title;
};
class TakenMarkLog {
  public:
    static constexpr uint32_t Capacity = 256;
    void Append(const TakenMark& mark);
    uint32_t Count() const { return count_.load(std::memory_order_acquire); }
    TakenMark At(uint32_t index) const { return marks_[index]; }
    // Only while the callback does not run.
    void Clear() { count_.store(0, std::memory_order_release); }

  private:
    std::array<TakenMark, Capacity> marks_{};
    std::atomic<uint32_t> count_{0};
};
extern TakenMarkLog TakenMarks;
