#include "player/playback/play_marks.h"

PlayMarkQueue PlayMarks;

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
