// The playlist and its state. The main thread owns all of it; the loading thread copies
// entries by index while playback is active (see TrackList).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// One track; byte offsets and lengths count the engine's decoded stream (8 bytes a frame).
struct TrackEntry {
    std::string FilePath;  // the audio file (for a CUE track: the sheet's FILE)
    std::string Title;     // never cut
    std::string Extension; // without the dot, case as handed to the probe
    int32_t SampleRate = 0;
    std::string AlbumText;
    std::string ListTitle;    // Title cut to 90 characters
    std::string DurationText; // "  3:07"
    uint8_t IsCueTrack = 0;
    int64_t CueStart = 0; // CUE tracks only
    int64_t CueEnd = 0;   // CUE tracks only
    int64_t LengthBytes = 0;
    int32_t TrackId = 0;
    std::string CoverPath; // empty when none was found or none was looked for
};

// At most 96 entries in fixed slots that never move. The main thread appends by writing the
// next slot and then publishing the count (release); another thread reads the count
// (acquire) and copies any slot below it, so it always gets a whole entry without a lock.
// Swap, Remove and Clear rewrite published slots: the main thread calls them only while no
// other thread reads (the event loop refuses them during playback).
class TrackList {
  public:
    static constexpr int Capacity = 96;

    int Count() const { return count_.load(std::memory_order_acquire); }
    bool Empty() const { return Count() == 0; }
    // False when full.
    bool Append(const TrackEntry& entry);
    // Any thread; index below Count().
    TrackEntry Copy(int index) const { return slots_[index]; }
    // Main thread.
    const TrackEntry& operator[](int index) const { return slots_[index]; }
    void Swap(int first, int second);
    void Remove(int index);
    void Clear();

  private:
    std::array<TrackEntry, Capacity> slots_{};
    std::atomic<int> count_{0};
};

extern TrackList Playlist;

// Sum of the entries' LengthBytes.
inline int64_t PlaylistTotalBytes = 0;
// Zero-based selected row; may equal the entry count (no row selected).
inline int32_t SelectedIndex = 0;
// The first visible row is PageIndex * 8.
inline int32_t PageIndex = 0;
// Sample rate in Hz shared by all entries; 0 while the playlist has none.
inline int32_t PlaylistRate = 0;
// Raised by 2 before each use, never reset: identifiers run 2, 4, 6, ...
inline int32_t TrackIdCounter = 0;
