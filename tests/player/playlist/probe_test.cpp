// Probing audio files into the playlist through the real engine, and the list operations.
#include "playlist_session.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using session::Entries;
using session::MakeTone;
using session::Session;
using session::SetDeviceRates;
using session::SetHighestRate;
using session::WriteWavHeader;

// Puts audio files through the real engine into the playlist, then checks the entries, the message
// boxes and the shared list state. Offer, from the session fixture, tests the extension, probes
// the file and appends it; the first accepted file fixes PlaylistRate, and later files must match
// it until EmptyPlaylist clears it. Boxes gather in the headless runtime, so tests clear them
// before a step whose boxes they compare. Open descriptors are counted through /proc to show that
// a probe releases its stream; the listing's own descriptor is included in each count and so
// cancels out. ListOperations then moves, removes and empties entries on a list of three.
int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A box reduced to what the tests compare, with a generated equality so that whole vectors can be
// compared at once.
struct Box {
    std::string Title, Text;
    uint32_t Style;
    bool operator==(const Box&) const = default;
};
std::vector<Box> Boxes() {
    std::vector<Box> boxes;
    for (const auto& box : headless::MessageBoxes())
        boxes.push_back({box.Title, box.Text, box.Style});
    return boxes;
}
// Lets GoogleTest print a box readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << box.Title << " | " << box.Text << " | " << box.Style;
}

const Box PcmBox{"PCM", "Sample rate too match.", 0x1040};
// The message names the file without its folder.
Box ErrorBox(const std::string& name) {
    return {"Error", "Error of the file '" + name + "'", 0x1010};
}

TEST(TrackTexts, DurationListTitleAndRate) {
    // Minutes are padded to three columns. 59999 s is 999:59, the last that fits; 60000 s is 1000
    // minutes and shows as 100:00, and 90702 s is 1511:42 and shows as 151:42.
    const struct {
        int64_t Seconds;
        const char* Text;
    } durations[] = {{187, "  3:07"}, {3725, " 62:05"},  {59, "  0:59"},    {0, "  0:00"},
                     {60, "  1:00"},  {59999, "999:59"}, {60000, "100:00"}, {90702, "151:42"}};
    for (const auto& d : durations)
        EXPECT_EQ(DurationText(d.Seconds), d.Text) << d.Seconds;

    // The list title is cut to 90 characters.
    const std::string ascii(120, 'a');
    EXPECT_EQ(ListTitleOf(ascii), std::string(90, 'a'));
    EXPECT_EQ(ListTitleOf("short"), "short");
    // Characters are UTF-16 units: a two-byte letter is one, a pair of surrogates two and
    // never split.
    std::string accents;
    for (int i = 0; i < 100; ++i)
        accents += "\xC3\xA9";
    // Ninety letters of two bytes each make 180 bytes, so the cut counts characters and not bytes.
    EXPECT_EQ(ListTitleOf(accents), accents.substr(0, 180));
    const std::string note = "\xF0\x9D\x84\x9E";
    // 89 letters plus a pair would be 91 units, so the whole pair is dropped; below, 88 plus 2 is
    // exactly 90 and the pair stays.
    EXPECT_EQ(ListTitleOf(std::string(89, 'a') + note + "b"), std::string(89, 'a'));
    EXPECT_EQ(ListTitleOf(std::string(88, 'a') + note + "b"), std::string(88, 'a') + note);
    // A broken sequence counts as single bytes and is not swallowed.
    EXPECT_EQ(ListTitleOf(std::string(89, 'a') + "\xE2\x82" + "z"), std::string(89, 'a') + "\xE2");

    const struct {
        int32_t Rate;
        const char* Text;
    } rates[] = {{44100, "44.1 kHz"},   {48000, "48.0 kHz"},   {96000, "96.0 kHz"},
                 {176400, "176.4 kHz"}, {352800, "352.8 kHz"}, {768000, "768.0 kHz"}};
    for (const auto& r : rates)
        EXPECT_EQ(RateText(r.Rate), r.Text);
}

using Probe = Session;

TEST_F(Probe, EachFormatGivesAWholeFileEntry) {
    // The extension selects the format that MakeTone writes. The upper-case one shows that
    // acceptance ignores case while the entry keeps the spelling it was given.
    const struct {
        const char* Name;
        int32_t Rate;
    } files[] = {{"a.wav", 44100},  {"b.aif", 48000}, {"c.aiff", 88200},
                 {"d.flac", 96000}, {"e.m4a", 44100}, {"f.WAV", 192000}};
    std::filesystem::create_directory(Folder + "My Album");
    for (const auto& f : files) {
        SCOPED_TRACE(f.Name);
        // Emptied for each file because the rates differ: the rate fixed by the previous file
        // would refuse the next.
        EmptyPlaylist();
        const std::string path = Folder + "My Album/" + f.Name;
        ASSERT_TRUE(MakeTone(path, f.Rate));
        ASSERT_TRUE(Offer(path));
        ASSERT_EQ(Playlist.Count(), 1);
        const TrackEntry entry = Playlist.Copy(0);
        EXPECT_EQ(entry.FilePath, path);
        const std::string name = f.Name;
        EXPECT_EQ(entry.Extension, name.substr(name.find('.') + 1)); // as handed over
        EXPECT_EQ(entry.Title, name.substr(0, 1));
        EXPECT_EQ(entry.ListTitle, name.substr(0, 1));
        EXPECT_EQ(entry.AlbumText, "My Album");
        EXPECT_EQ(entry.SampleRate, f.Rate);
        // At 44100 Hz this is 8820 frames of 8 bytes, 70560 in all, although the file itself
        // stores 4 bytes per frame.
        EXPECT_EQ(entry.LengthBytes, int64_t(f.Rate) / 5 * 8); // 0.2 s of float stereo
        EXPECT_EQ(entry.DurationText, "  0:00");
        EXPECT_EQ(entry.IsCueTrack, 0);
        EXPECT_EQ(PlaylistRate, f.Rate);
        EXPECT_EQ(PlaylistTotalBytes, entry.LengthBytes);
    }
    EXPECT_TRUE(headless::MessageBoxes().empty());
}

TEST_F(Probe, DurationsAndTitlesOfLongFilesAndLongNames) {
    const std::string name120(120, 'n');
    // The frames are the input and the duration is what the entry must show. The 25-hour file is
    // mono with 8 bits because its 4,000,000,000 bytes then still fit the 32-bit size field;
    // 4000000000 / 44100 is 90702 whole seconds.
    struct Case {
        std::string Name;
        uint64_t Frames;
        int Channels, Bits;
        const char* Duration;
    } cases[] = {
        {"187.wav", 187 * 44100ull, 2, 16, "  3:07"},
        {"3725.wav", 3725 * 44100ull, 2, 16, " 62:05"},
        {name120 + ".wav", 44100, 2, 16, "  0:01"},
        // 25 hours: a minute count of four digits keeps its first three.
        {"long.wav", 4000000000ull, 1, 8, "151:42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.substr(0, 20));
        WriteWavHeader(Folder + c.Name, 44100, c.Frames, c.Channels, c.Bits);
        ASSERT_TRUE(Offer(Folder + c.Name));
        // The list is not emptied between cases, which is possible since they share one rate; the
        // newest entry is therefore the last.
        const TrackEntry entry = Playlist.Copy(Playlist.Count() - 1);
        EXPECT_EQ(entry.DurationText, c.Duration);
        // For the longest file this is 32,000,000,000, beyond 32 bits, so lengths must be held in
        // 64.
        EXPECT_EQ(entry.LengthBytes, int64_t(c.Frames) * 8);
        const std::string title = c.Name.substr(0, c.Name.size() - 4);
        EXPECT_EQ(entry.Title, title);
        // Only the list title is shortened; the title keeps its 120 letters.
        EXPECT_EQ(entry.ListTitle, title.substr(0, 90));
    }
}

TEST_F(Probe, RatesAgainstTheDeviceAndThePlaylist) {
    SetHighestRate(96000);
    for (int32_t rate : {96000, 176400, 44100})
        WriteWavHeader(Folder + std::to_string(rate) + ".wav", rate, 1000);
    EXPECT_TRUE(Offer(Folder + "96000.wav")); // equal to the highest rate
    // This file breaks both rules, above the device and different from the playlist's rate. The
    // box shows that the device's limit is reported even so, while a mere mismatch with the
    // playlist stays silent.
    EXPECT_FALSE(Offer(Folder + "176400.wav"));
    EXPECT_EQ(Boxes(), std::vector<Box>{PcmBox});
    headless::ClearMessageBoxes();
    EXPECT_FALSE(Offer(Folder + "44100.wav")); // not the playlist's rate: silent
    EXPECT_TRUE(headless::MessageBoxes().empty());
    EXPECT_EQ(Playlist.Count(), 1);
    EXPECT_EQ(PlaylistRate, 96000);

    // After emptying, the next accepted file fixes a new rate.
    EmptyPlaylist();
    EXPECT_EQ(PlaylistRate, 0);
    EXPECT_TRUE(Offer(Folder + "44100.wav"));
    EXPECT_EQ(PlaylistRate, 44100);

    // No flag set: 44100 Hz is the highest.
    SelectedDevice = DeviceEntry{};
    // Clears the 44100 Hz fixed just before, so the answers below depend on the device alone.
    EmptyPlaylist();
    headless::ClearMessageBoxes();
    EXPECT_FALSE(Offer(Folder + "96000.wav"));
    EXPECT_EQ(Boxes(), std::vector<Box>{PcmBox});
    EXPECT_TRUE(Offer(Folder + "44100.wav"));
}

// Common hardware: 44.1, 48, 96 and 192 kHz, but not 88.2 kHz, which lies below the highest
// rate; nor a rate outside the ten that devices are probed for.
TEST_F(Probe, ARateBelowTheHighestThatTheDeviceLacksIsRefused) {
    // Sets exactly these flags, leaving a gap at 88200 that a plain comparison with the highest
    // rate would miss.
    SetDeviceRates({44100, 48000, 96000, 192000});
    for (int32_t rate : {88200, 32000, 192000})
        WriteWavHeader(Folder + std::to_string(rate) + ".wav", rate, 1000);
    for (const char* name : {"88200.wav", "32000.wav"}) {
        headless::ClearMessageBoxes();
        EXPECT_FALSE(Offer(Folder + name)) << name;
        EXPECT_EQ(Boxes(), std::vector<Box>{PcmBox}) << name;
    }
    // A refused file must not fix the playlist's rate, or the 192000 Hz file would then be turned
    // away.
    EXPECT_EQ(PlaylistRate, 0);
    EXPECT_TRUE(Offer(Folder + "192000.wav"));
}

TEST_F(Probe, FilesTheEngineCannotOpenGiveTheErrorBox) {
    std::ofstream(Folder + "text.wav") << "not audio";
    std::ofstream(Folder + "text.flac") << "not audio";
    std::filesystem::create_directory(Folder + "folder.flac");
    const std::string unreadable = Folder + "locked.wav";
    WriteWavHeader(unreadable, 44100, 10);
    chmod(unreadable.c_str(), 0);
    const bool asRoot = geteuid() == 0; // root reads it anyway
    // The byte FF cannot occur in UTF-8, while the file itself is a valid WAV, so the name alone
    // causes the error.
    const std::string invalid = Folder + "bad\xFF.wav";
    WriteWavHeader(invalid, 44100, 10);

    // Wrong content, a folder and a missing file all end in the same box.
    for (const std::string name : {"text.wav", "text.flac", "folder.flac", "missing.m4a"}) {
        headless::ClearMessageBoxes();
        EXPECT_FALSE(Offer(Folder + name)) << name;
        EXPECT_EQ(Boxes(), std::vector<Box>{ErrorBox(name)}) << name;
    }
    headless::ClearMessageBoxes();
    EXPECT_EQ(Offer(unreadable), asRoot);
    if (!asRoot) {
        EXPECT_EQ(Boxes(), std::vector<Box>{ErrorBox("locked.wav")});
    }
    // A name that is not UTF-8 cannot be handed to the engine as UTF-16.
    headless::ClearMessageBoxes();
    EXPECT_FALSE(Offer(invalid));
    EXPECT_EQ(Boxes(), std::vector<Box>{ErrorBox("bad\xFF.wav")});
    // Extensions outside the list open nothing and say nothing.
    headless::ClearMessageBoxes();
    // Called directly because Offer would stop at the extension first. The extension passed in
    // decides, not the one in the path.
    EXPECT_FALSE(ProbeAudioFile(Folder + "text.wav", "mp3", false));
    EXPECT_TRUE(headless::MessageBoxes().empty());
    // For root the locked file opened and was appended, hence one entry.
    EXPECT_EQ(Playlist.Count(), asRoot ? 1 : 0);
}

TEST_F(Probe, APipeNamedAsAudioIsAnErrorAndDoesNotHang) {
    // The engine would wait on the pipe for a writer, holding the main thread for ever; a
    // watchdog stands in for that writer so that a fault fails here instead of hanging.
    const std::string pipe = Folder + "pipe.wav";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> done{false}, hung{false};
    // Waits up to 500 * 10 ms, five seconds, for the probes to finish, and then starts to act as
    // the writer. It keeps doing so because both calls below could block in turn.
    std::thread watchdog([&] {
        for (int i = 0; i < 500 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!done) {
            hung = true;
            // Without O_NONBLOCK this open would itself wait for a reader; with it, the call fails
            // at once when nobody is reading.
            const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Results are stored and checked after the join: leaving the test early with the thread still
    // joinable would terminate the program.
    const bool accepted = Offer(pipe);
    const uint32_t stream = OpenProbeStream(pipe); // as the sheet reader opens its files
    // Must come before the join, since the watchdog loops until it sees this flag.
    done = true;
    watchdog.join();
    EXPECT_FALSE(hung);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(Boxes(), std::vector<Box>{ErrorBox("pipe.wav")});
    EXPECT_EQ(stream, 0u);
}

TEST_F(Probe, EveryPathReleasesItsStream) {
    // With this limit the three files cover three outcomes: 44100 is accepted, 48000 suits the
    // device but not the playlist, and 96000 exceeds the device.
    SetHighestRate(48000);
    WriteWavHeader(Folder + "44.wav", 44100, 100);
    WriteWavHeader(Folder + "48.wav", 48000, 100);
    WriteWavHeader(Folder + "96.wav", 96000, 100);
    // Fixes the playlist's rate, and lets descriptors opened once on first use fall into the
    // baseline count.
    ASSERT_TRUE(Offer(Folder + "44.wav"));
    const int before = OpenDescriptors();
    // Twenty rounds turn a single leak per round into a clear difference, and the list stays at 21
    // entries, below its limit of 96.
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(Offer(Folder + "44.wav"));  // accepted
        EXPECT_FALSE(Offer(Folder + "48.wav")); // another rate
        EXPECT_FALSE(Offer(Folder + "96.wav")); // above the device
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(Probe, AStreamWithoutALengthOrRateIsAnErrorOfTheFile) {
    // The engine answers -1 for a plug-in stream that cannot tell its length; such an entry
    // would count -8 bytes into the total and the loader's ranges. A rate it cannot read
    // would leave the playlist without one.
    WriteWavHeader(Folder + "t.wav", 44100, 441);
    // The engine's entry points are shared by the whole process, so the real ones are kept and put
    // back as soon as the probe has run; otherwise later tests would meet the faults.
    const auto realLength = Engine.Vexo_ChannelGetLength;
    const auto realAttribute = Engine.Vexo_ChannelGetAttribute;
    for (int fault = 0; fault < 2; ++fault) {
        SCOPED_TRACE(fault);
        headless::ClearMessageBoxes();
        // UINT64_MAX is the bit pattern of -1 in 64 bits. The other fault makes the attribute call
        // report failure with 0.
        if (fault == 0)
            Engine.Vexo_ChannelGetLength = [](VexoStream, uint32_t) { return UINT64_MAX; };
        else
            Engine.Vexo_ChannelGetAttribute = [](VexoStream, uint32_t, float*) { return 0; };
        const int before = OpenDescriptors();
        const bool accepted = Offer(Folder + "t.wav");
        const int after = OpenDescriptors();
        Engine.Vexo_ChannelGetLength = realLength;
        Engine.Vexo_ChannelGetAttribute = realAttribute;
        EXPECT_FALSE(accepted);
        EXPECT_EQ(after, before); // released
        EXPECT_EQ(Boxes(), std::vector<Box>{ErrorBox("t.wav")});
        EXPECT_EQ(Playlist.Count(), 0);
        // The faulty file fixes no rate, so the list is still open to any the device plays.
        EXPECT_EQ(PlaylistRate, 0);
    }
}

TEST_F(Probe, EachAppendTakesOnePendingEvent) {
    WriteWavHeader(Folder + "t.wav", 44100, 441);
    // Stops one short of the limit, so that the loop below covers both the last append that is
    // kept and the first that is not.
    for (int i = 0; i < 95; ++i)
        ASSERT_TRUE(Offer(Folder + "t.wav"));
    gui::ActivateWindow(MainWindow);
    const gui::Rect window = gui::WindowRect(MainWindow);
    // Empties the event queue and returns how many events it held, so a call also clears the way
    // for the next measurement.
    auto pending = [] {
        int count = 0;
        while (gui::PollEvent().Kind != gui::EventNone)
            ++count;
        return count;
    };
    // Drops whatever building and activating the window left in the queue.
    pending();
    // Measures how many events three clicks produce instead of assuming a number; the same clicks
    // are repeated below and compared with it.
    for (int i = 0; i < 3; ++i)
        headless::Click(window.X + 10, window.Y + 300 + 50 * i);
    const int queued = pending();
    ASSERT_GE(queued, 3);
    for (int added = 1; added <= 2; ++added) { // the 96th, then the 97th that is not kept
        for (int i = 0; i < 3; ++i)
            headless::Click(window.X + 10, window.Y + 300 + 50 * i);
        ASSERT_TRUE(Offer(Folder + "t.wav"));
        // One event fewer than the clicks queued: the append took one, even when the entry was not
        // kept.
        EXPECT_EQ(pending(), queued - 1) << added;
    }
    EXPECT_EQ(Playlist.Count(), 96);
}

TEST_F(Probe, TheNinetySeventhIsProbedButNotAppended) {
    WriteWavHeader(Folder + "t.wav", 44100, 441);
    for (int i = 0; i < 96; ++i)
        ASSERT_TRUE(Offer(Folder + "t.wav"));
    // A copy of the full list, against which the identifiers are checked after the extra offer.
    const std::vector<TrackEntry> full = Entries();
    const int64_t total = PlaylistTotalBytes;
    const int32_t counter = TrackIdCounter;
    EXPECT_TRUE(Offer(Folder + "t.wav")); // accepted by the probe, not kept
    // The entry that is not kept still uses up an identifier.
    EXPECT_EQ(TrackIdCounter, counter + 2);
    ASSERT_EQ(Playlist.Count(), 96);
    EXPECT_EQ(PlaylistTotalBytes, total);
    for (int i = 0; i < 96; ++i)
        EXPECT_EQ(Playlist.Copy(i).TrackId, full[size_t(i)].TrackId);
}

TEST_F(Probe, TrackIdsRunByTwosAndAreNeverReused) {
    WriteWavHeader(Folder + "t.wav", 44100, 441);
    ASSERT_TRUE(Offer(Folder + "t.wav"));
    ASSERT_TRUE(Offer(Folder + "t.wav"));
    // The first identifier is read and not assumed, because the counter keeps running from one
    // test to the next within a process.
    const int32_t first = Playlist.Copy(0).TrackId;
    EXPECT_EQ(first % 2, 0);
    EXPECT_EQ(Playlist.Copy(1).TrackId, first + 2);
    EmptyPlaylist();
    ASSERT_TRUE(Offer(Folder + "t.wav"));
    // Two entries used first and first + 2, so the next is first + 4: emptying does not rewind the
    // counter.
    EXPECT_EQ(Playlist.Copy(0).TrackId, first + 4);
}

TEST_F(Probe, AlbumTextIsTheNameOfTheFolderHoldingTheFile) {
    // The root's own name is empty; a file one level down takes that folder's name.
    EXPECT_EQ(Folder.rfind('/'), Folder.size() - 1);
    std::filesystem::create_directories(Folder + "Artist/Disc 1");
    // Two dots in the name: just the last part is the extension, so the title is "x.y".
    WriteWavHeader(Folder + "Artist/Disc 1/x.y.wav", 44100, 441);
    ASSERT_TRUE(Offer(Folder + "Artist/Disc 1/x.y.wav"));
    EXPECT_EQ(Playlist.Copy(0).AlbumText, "Disc 1");
    EXPECT_EQ(Playlist.Copy(0).Title, "x.y");
    // Cuts the path after its second slash, giving the top-level folder; dropping both slashes
    // then leaves its bare name, for example "tmp".
    const std::string top = Folder.substr(0, Folder.find('/', 1) + 1); // "/tmp/" or similar
    const std::string topName = top.substr(1, top.size() - 2);
    // The folder is shared with other programs, so the process number keeps the name apart.
    const std::string inTop = top + "playlist-top-" + std::to_string(getpid()) + ".wav";
    WriteWavHeader(inTop, 44100, 441);
    const bool made = std::filesystem::exists(inTop);
    if (made) {
        EXPECT_TRUE(Offer(inTop));
        EXPECT_EQ(Playlist.Copy(1).AlbumText, topName);
        std::filesystem::remove(inTop);
    }
}

// Three entries of distinct lengths: a, b, c.
class ListOperations : public Session {
  protected:
    void SetUp() override {
        Session::SetUp();
        Refill();
    }
    // Makes a, b and c with 100, 200 and 300 frames, hence 800, 1600 and 2400 bytes, so the total
    // reveals which entry was removed.
    void Refill() {
        EmptyPlaylist();
        for (int i = 0; i < 3; ++i) {
            const std::string path = Folder + std::string(1, char('a' + i)) + ".wav";
            WriteWavHeader(path, 44100, uint64_t(100 * (i + 1)));
            ASSERT_TRUE(Offer(path));
        }
    }
    // Joins the one-letter titles, so an order can be compared as a short string such as "acb".
    std::string Order() {
        std::string order;
        for (const TrackEntry& entry : Entries())
            order += entry.Title;
        return order;
    }
};

TEST_F(ListOperations, MoveSwapsWithANeighbourAndIgnoresTheEdges) {
    // Direction 1 is up and 2 is down; other values change nothing. After a swap the selection
    // follows the moved track: moving c up from 2 gives "acb" with 1 selected.
    const struct {
        uint8_t Direction;
        int32_t Index;
        const char* Order;
        int32_t Selected;
    } cases[] = {
        {1, 0, "abc", 0},                     // the first up
        {2, 2, "abc", 2},                     // the last down
        {1, 3, "abc", 3},                     // beyond the list
        {2, -1, "abc", -1}, {3, 1, "abc", 1}, // no such direction
        {1, 2, "acb", 1},   {2, 0, "bac", 1},
    };
    for (const auto& c : cases) {
        SelectedIndex = c.Index;
        // Read before the move, while c is still at index 2.
        const int32_t idC = Playlist.Copy(2).TrackId;
        MoveTrack(c.Direction, c.Index);
        EXPECT_EQ(Order(), c.Order) << int(c.Direction) << " " << c.Index;
        EXPECT_EQ(SelectedIndex, c.Selected) << int(c.Direction) << " " << c.Index;
        // Whole entries move: the track keeps its identifier.
        for (const TrackEntry& entry : Entries())
            if (entry.Title == "c") {
                EXPECT_EQ(entry.TrackId, idC);
            }
        // Restores "abc", so that a case does not build on the previous one.
        Refill();
    }
}

TEST_F(ListOperations, RemoveKeepsTheSelectionAndNeverTheLastEntry) {
    const int64_t total = PlaylistTotalBytes;
    SelectedIndex = 1;
    RemoveSelectedTrack();
    EXPECT_EQ(Order(), "ac");
    EXPECT_EQ(SelectedIndex, 1); // now the entry that followed
    // Removing b takes its 1600 bytes from 4800 and leaves 3200.
    EXPECT_EQ(PlaylistTotalBytes, total - 200 * 8);
    RemoveSelectedTrack();
    EXPECT_EQ(Order(), "a");
    // The index is not pulled back, so it now points past the single entry, and the next removal
    // has nothing to act on.
    EXPECT_EQ(SelectedIndex, 1); // no entry selected
    RemoveSelectedTrack();       // nothing selected, and the last entry stays
    // Selects the remaining entry, to show that it stays even when it is a valid choice.
    SelectedIndex = 0;
    RemoveSelectedTrack();
    EXPECT_EQ(Order(), "a");
    EXPECT_EQ(PlaylistTotalBytes, 100 * 8);
}

TEST_F(ListOperations, MovingTheLastVisibleRowDownScrollsAPageStep) {
    WriteWavHeader(Folder + "z.wav", 44100, 50);
    // Seventeen short entries join the three, so there is a second page to scroll to.
    while (Playlist.Count() < 20)
        ASSERT_TRUE(Offer(Folder + "z.wav"));
    SelectedIndex = 15;
    // Page 0 ends with entry 15. The track moves to 16, outside it, so the page advances to the
    // one that starts at 8.
    MoveTrack(2, 15);
    EXPECT_EQ(PageIndex, 1);
    EXPECT_EQ(SelectedIndex, 16);
    // Up from the first visible row of page 1 scrolls back.
    SelectedIndex = 8;
    // The same at the upper edge: page 1 starts at 8, so a track moving to 7 needs page 0.
    MoveTrack(1, 8);
    EXPECT_EQ(PageIndex, 0);
    EXPECT_EQ(SelectedIndex, 7);
}

TEST_F(ListOperations, EmptyResetsTheStateButNotTheCounter) {
    // Non-zero values first, so that the zeros expected below can come only from EmptyPlaylist.
    PageIndex = 1;
    SelectedIndex = 2;
    const int32_t counter = TrackIdCounter;
    EmptyPlaylist();
    EXPECT_EQ(Playlist.Count(), 0);
    EXPECT_EQ(PlaylistTotalBytes, 0);
    EXPECT_EQ(SelectedIndex, 0);
    EXPECT_EQ(PageIndex, 0);
    EXPECT_EQ(PlaylistRate, 0);
    EXPECT_EQ(TrackIdCounter, counter);
}

} // namespace
