#include "player/shell/player_state.h"

#include "player/shell/shutdown.h"

os::Semaphore* BufferSemaphore = nullptr;
uint8_t LoaderPriority = 0;
std::atomic<float> OutputGain{0.0f};
std::vector<TrackEntry> Playlist;
PlayMarkQueue* PlayMarks = nullptr;

bool PlayMarkQueue::Push(const PlayMark& mark) {
    const uint32_t tail = Tail.load(std::memory_order_relaxed);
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

namespace {

void ReleaseSemaphore(void* semaphore) {
    os::DestroySemaphore(static_cast<os::Semaphore*>(semaphore));
    BufferSemaphore = nullptr;
}

void ReleaseLists(void*) {
    delete PlayMarks;
    PlayMarks = nullptr;
    std::vector<TrackEntry>().swap(Playlist);
}

} // namespace

bool CreatePlayerState() {
    BufferSemaphore = os::CreateSemaphore();
    if (BufferSemaphore == nullptr) return false;
    RegisterForShutdown(ReleaseSemaphore, BufferSemaphore);
    LoaderPriority = 4;
    OutputGain.store(0.0f);

    Playlist.clear();
    Playlist.reserve(PlaylistCapacity);
    PlayMarks = new PlayMarkQueue;
    RegisterForShutdown(ReleaseLists, nullptr);
    return true;
}
