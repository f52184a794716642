/*
 * Carries track records between playback threads without locks. Texts are first copied into fixed
 * slots, so the record that passes through the ring holds plain pointers; the track being heard is
 * published under a sequence counter, and a log keeps the marks taken. Clearing the texts
 * invalidates pointers still held in the other three.
 */
#include "player/playback/play_marks.h"

PlayMarkQueue PlayMarks;
MarkTextStore MarkTexts;
NowPlayingRecord NowPlaying;
TakenMarkLog TakenMarks;

bool PlayMarkQueue::Push(const PlayMark& mark) {
    const uint32_t tail = Tail.load(std::memory_order_relaxed);
    // Head and Tail run on without being reduced to the ring, so their unsigned difference is the
    // fill even after overflow: Tail 130 and Head 2 differ by 128, which is full, and slot 130 %
    // 128 = 2 is still unread.
    if (tail - Head.load(std::memory_order_acquire) == Capacity) return false;
    Marks[tail % Capacity] = mark;
    Tail.store(tail + 1, std::memory_order_release);
    return true;
}

bool PlayMarkQueue::Pop(PlayMark& mark) {
    const uint32_t head = Head.load(std::memory_order_relaxed);
    if (head == Tail.load(std::memory_order_acquire)) return false;
    mark = Marks[head % Capacity];
    Head.store(head + 1, std::memory_order_release);
    return true;
}

bool PlayMarkQueue::Empty() const {
    return Head.load(std::memory_order_acquire) == Tail.load(std::memory_order_acquire);
}

void PlayMarkQueue::Clear() {
    Head.store(Tail.load(std::memory_order_acquire), std::memory_order_release);
}

bool MarkTextStore::Keep(PlayMark& mark, const std::string& album, const std::string& title,
                         const std::string& cover) {
    // When full, the mark keeps the text pointers it came with.
    if (used_ == Capacity) return false;
    Texts& slot = slots_[used_++];
    slot.AlbumText = album;
    slot.Title = title;
    slot.CoverPath = cover;
    mark.AlbumText = slot.AlbumText.c_str();
    mark.Title = slot.Title.c_str();
    mark.CoverPath = slot.CoverPath.c_str();
    return true;
}

void MarkTextStore::Clear() {
    for (int i = 0; i < used_; ++i)
        slots_[i] = Texts{};
    used_ = 0;
}

PlayMark NowPlayingRecord::Read() const {
    for (;;) {
        const uint32_t before = sequence_.load(std::memory_order_acquire);
        if (before & 1) continue;
        PlayMark mark;
        mark.Length = length_.load(std::memory_order_relaxed);
        mark.AlbumText = album_.load(std::memory_order_relaxed);
        mark.Title = title_.load(std::memory_order_relaxed);
        mark.PlayedBytes = played_.load(std::memory_order_relaxed);
        mark.TrackId = trackId_.load(std::memory_order_relaxed);
        mark.CoverPath = cover_.load(std::memory_order_relaxed);
        // Keeps the field loads above ahead of the second counter load; without it a mixed copy
        // could pass the check.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) == before) return mark;
    }
}

void NowPlayingRecord::Write(const PlayMark& mark) {
    const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    // A reader that sees a new field must also see the odd counter, hence the fence before the
    // relaxed stores.
    std::atomic_thread_fence(std::memory_order_release);
    length_.store(mark.Length, std::memory_order_relaxed);
    album_.store(mark.AlbumText, std::memory_order_relaxed);
    title_.store(mark.Title, std::memory_order_relaxed);
    played_.store(mark.PlayedBytes, std::memory_order_relaxed);
    trackId_.store(mark.TrackId, std::memory_order_relaxed);
    cover_.store(mark.CoverPath, std::memory_order_relaxed);
    sequence_.store(sequence + 2, std::memory_order_release);
}

// Steps the counter although one field changes, so an overlapping Read starts again: 4 before and
// 6 after do not match.
void NowPlayingRecord::SetPlayedBytes(int64_t bytes) {
    const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    played_.store(bytes, std::memory_order_relaxed);
    sequence_.store(sequence + 2, std::memory_order_release);
}

void TakenMarkLog::Append(const TakenMark& mark) {
    const uint32_t count = count_.load(std::memory_order_relaxed);
    // A full log ignores further marks and keeps the earliest 256.
    if (count == Capacity) return;
    marks_[count] = mark;
    count_.store(count + 1, std::memory_order_release);
}
