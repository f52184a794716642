#include <gtest/gtest.h>
#include <thread>

#include "player/playback/play_marks.h"

namespace {

PlayMark MarkOf(int64_t n) {
    PlayMark mark;
    mark.Length = n * 8;
    mark.PlayedBytes = n * 16;
    mark.TrackId = n;
    return mark;
}

TEST(PlayMarkQueue, KeepsOrderAndRefusesWhenFull) {
    PlayMarkQueue queue;
    for (uint32_t round = 0; round < 3; ++round) { // wraps the indexes
        for (uint32_t i = 0; i < PlayMarkQueue::Capacity; ++i) {
            ASSERT_TRUE(queue.Push(MarkOf(i)));
        }
        EXPECT_FALSE(queue.Push(MarkOf(0)));
        PlayMark mark;
        for (uint32_t i = 0; i < PlayMarkQueue::Capacity; ++i) {
            ASSERT_TRUE(queue.Pop(mark));
            EXPECT_EQ(mark.Length, int64_t(i) * 8);
            EXPECT_EQ(mark.TrackId, int64_t(i));
        }
        EXPECT_FALSE(queue.Pop(mark));
    }
    ASSERT_TRUE(queue.Push(MarkOf(1)));
    queue.Clear();
    EXPECT_TRUE(queue.Empty());
}

// The loading thread pushes while the render callback pops: every mark arrives once, whole
// and in order.
TEST(PlayMarkQueue, OneProducerOneConsumer) {
    PlayMarkQueue queue;
    constexpr uint32_t Count = 200000;
    std::thread producer([&queue] {
        for (uint32_t i = 0; i < Count;) {
            if (queue.Push(MarkOf(i))) {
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
        whole = whole && mark.Length == int64_t(next) * 8 && mark.TrackId == int64_t(next) &&
                mark.PlayedBytes == int64_t(next) * 16;
        ++next;
    }
    producer.join();
    EXPECT_TRUE(whole);
    EXPECT_TRUE(queue.Empty());
}

// The texts a mark points at stay where they are until the store is cleared.
TEST(MarkTextStore, MarksPointAtTheirOwnCopies) {
    MarkTextStore store;
    PlayMark first, second;
    std::string title = "One";
    ASSERT_TRUE(store.Keep(first, "Album", title, "/c/cover.png"));
    title = "Two";
    ASSERT_TRUE(store.Keep(second, "", title, ""));
    EXPECT_STREQ(first.Title, "One");
    EXPECT_STREQ(first.AlbumText, "Album");
    EXPECT_STREQ(first.CoverPath, "/c/cover.png");
    EXPECT_STREQ(second.Title, "Two");
    for (int i = 2; i < MarkTextStore::Capacity; ++i)
        ASSERT_TRUE(store.Keep(second, "", "", ""));
    EXPECT_FALSE(store.Keep(second, "", "", ""));
    store.Clear();
    EXPECT_TRUE(store.Keep(second, "", "again", ""));
}

// The callback writes NowPlaying while the progress display reads it: a reader never sees the
// fields of two different marks mixed.
TEST(NowPlaying, ReadersSeeWholeMarks) {
    NowPlayingRecord record;
    static const char* const Titles[] = {"a", "b", "c", "d"};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int64_t n = 1; n < 300000; ++n) {
            PlayMark mark = MarkOf(n);
            mark.Title = Titles[n % 4];
            if (n % 3 == 0)
                record.SetPlayedBytes(mark.PlayedBytes);
            else
                record.Write(mark);
        }
        done = true;
    });
    bool whole = true;
    int reads = 0;
    while (!done || reads < 1000) {
        const PlayMark mark = record.Read();
        ++reads;
        if (mark.TrackId == 0) continue;
        const int64_t n = mark.TrackId;
        // A played-bytes update carries the next n's figure.
        whole = whole && mark.Length == n * 8 && mark.Title == Titles[n % 4] &&
                (mark.PlayedBytes == n * 16 || mark.PlayedBytes == (n + 1) * 16);
    }
    writer.join();
    EXPECT_TRUE(whole);
}

} // namespace
