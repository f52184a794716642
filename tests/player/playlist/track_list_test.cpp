// The playlist's fixed slots: a reader on another thread copies entries by index while the
// main thread appends, and always gets whole entries.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "player/playlist/playlist_state.h"

namespace {

// Texts long enough to live outside the strings' own storage.
TrackEntry EntryNumber(int i) {
    TrackEntry entry;
    // The fill letter cycles through the alphabet and the number follows it, so entries 0 and 26
    // share a letter but still differ. Entry 96, for example, gets forty 's' characters and then
    // "96".
    entry.FilePath = "/music/album/" + std::string(40, char('a' + i % 26)) + std::to_string(i);
    entry.Title = "title " + std::to_string(i) + std::string(30, 't');
    entry.ListTitle = entry.Title;
    entry.AlbumText = "album " + std::to_string(i) + std::string(30, 'b');
    // The remainder keeps the seconds between 10 and 59, so the text has the same length for every
    // index.
    entry.DurationText = "  0:" + std::to_string(10 + i % 50);
    entry.LengthBytes = int64_t(i) * 8;
    entry.TrackId = 2 * (i + 1);
    return entry;
}

// The expected entry is rebuilt from the index alone, so a copy that mixes two entries' fields
// fails on at least one comparison.
bool Whole(const TrackEntry& entry, int i) {
    const TrackEntry want = EntryNumber(i);
    return entry.FilePath == want.FilePath && entry.Title == want.Title &&
           entry.AlbumText == want.AlbumText && entry.DurationText == want.DurationText &&
           entry.LengthBytes == want.LengthBytes && entry.TrackId == want.TrackId;
}

TEST(TrackList, AReaderCopiesWholeEntriesWhileTheMainThreadAppends) {
    static TrackList list; // the size of the player's own, too large for a stack
    for (int round = 0; round < 40; ++round) {
        int broken = 0;
        int copied = 0;
        std::thread reader([&] {
            for (;;) {
                // The count is read once per pass, so the pass touches only indexes already
                // announced; entries appended meanwhile wait for the next pass.
                const int count = list.Count();
                for (int i = 0; i < count; ++i) {
                    if (!Whole(list.Copy(i), i)) ++broken;
                    ++copied;
                }
                // Tested after the copying loop, so the reader leaves only once it has checked a
                // completely full list.
                if (count == TrackList::Capacity) return;
            }
        });
        for (int i = 0; i < TrackList::Capacity; ++i)
            ASSERT_TRUE(list.Append(EntryNumber(i)));
        EXPECT_FALSE(list.Append(EntryNumber(96))); // full: nothing appended
        // The join must come before the counters are read, since they are plain ints the reader
        // writes, and before Clear(), since the reader ends only on seeing a full list.
        reader.join();
        EXPECT_EQ(broken, 0);
        // Without this, a reader that copied nothing would pass with zero broken entries.
        EXPECT_GT(copied, 0);
        ASSERT_EQ(list.Count(), TrackList::Capacity);
        list.Clear();
        ASSERT_EQ(list.Count(), 0);
    }
}

TEST(TrackList, SwapRemoveAndClearRewriteTheSlots) {
    static TrackList list;
    for (int i = 0; i < 4; ++i)
        list.Append(EntryNumber(i));
    list.Swap(0, 3);
    EXPECT_TRUE(Whole(list[0], 3));
    EXPECT_TRUE(Whole(list[3], 0));
    // The slots held 3 1 2 0 after the swap; the later entries move down and keep their order.
    list.Remove(1); // 3 2 0
    ASSERT_EQ(list.Count(), 3);
    EXPECT_TRUE(Whole(list[0], 3));
    EXPECT_TRUE(Whole(list[1], 2));
    EXPECT_TRUE(Whole(list[2], 0));
    list.Remove(2);
    ASSERT_EQ(list.Count(), 2);
    // Removing the last entry left two, so this one must land at index 2, over a slot used before.
    EXPECT_TRUE(list.Append(EntryNumber(9)));
    EXPECT_TRUE(Whole(list[2], 9));
    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_TRUE(list.Append(EntryNumber(5)));
    EXPECT_TRUE(Whole(list.Copy(0), 5));
}

} // namespace
