#include <gtest/gtest.h>
#include <thread>

#include "player/playback/play_marks.h"

namespace {

TEST(PlayMarkQueue, KeepsOrderAndRefusesWhenFull) {
    PlayMarkQueue queue;
    for (uint32_t round = 0; round < 3; ++round) { // wraps the indexes
        for (uint32_t i = 0; i < PlayMarkQueue::Capacity; ++i) {
            ASSERT_TRUE(queue.Push({i * 8, int32_t(i)}));
        }
        EXPECT_FALSE(queue.Push({0, 0}));
        PlayMark mark;
        for (uint32_t i = 0; i < PlayMarkQueue::Capacity; ++i) {
            ASSERT_TRUE(queue.Pop(mark));
            EXPECT_EQ(mark.StartByte, i * 8);
            EXPECT_EQ(mark.TrackIndex, int32_t(i));
        }
        EXPECT_FALSE(queue.Pop(mark));
    }
}

// The loading thread pushes while the render callback pops: every mark arrives once, whole
// and in order.
TEST(PlayMarkQueue, OneProducerOneConsumer) {
    PlayMarkQueue queue;
    constexpr uint32_t Count = 200000;
    std::thread producer([&queue] {
        for (uint32_t i = 0; i < Count;) {
            if (queue.Push({uint64_t(i) * 8, int32_t(i)})) {
                ++i;
            } else {
                std::this_thread::yield();
            }
        }
    });
    uint32_t next = 0;
    bool whole = true;
    while (next < Count) {
        PlayMark mark;
        if (!queue.Pop(mark)) continue;
        whole = whole && mark.StartByte == uint64_t(next) * 8 && mark.TrackIndex == int32_t(next);
        ++next;
    }
    producer.join();
    EXPECT_TRUE(whole);
    EXPECT_TRUE(queue.Empty());
}

} // namespace
