/*
 * Keeps the entries packed from slot 0, with the count deciding which slots readers may use.
 */
#include "player/playlist/playlist_state.h"

#include <utility>

TrackList Playlist;

bool TrackList::Append(const TrackEntry& entry) {
    // Relaxed is enough here, as the count is written by this same thread.
    const int count = count_.load(std::memory_order_relaxed);
    if (count == Capacity) return false;
    slots_[count] = entry;
    count_.store(count + 1, std::memory_order_release);
    return true;
}

void TrackList::Swap(int first, int second) {
    std::swap(slots_[first], slots_[second]);
}

void TrackList::Remove(int index) {
    const int count = count_.load(std::memory_order_relaxed);
    for (int i = index; i + 1 < count; ++i)
        slots_[i] = std::move(slots_[i + 1]);
    // Frees the strings of the slot that falls out of the list.
    slots_[count - 1] = TrackEntry{};
    count_.store(count - 1, std::memory_order_release);
}

void TrackList::Clear() {
    const int count = count_.load(std::memory_order_relaxed);
    // The count drops first, so no slot is being emptied while still counted.
    count_.store(0, std::memory_order_release);
    for (int i = 0; i < count; ++i)
        slots_[i] = TrackEntry{};
}
