// Faults during a session: each leaves the player idle with its state reset, and the next
// play of a one-chunk list captures exactly that list.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "platform/gui/gui.h"
#include "platform/gui/headless/script.h"
#include "platform/os/threads.h"
#include "player/device/device_state.h"
#include "player/engine/entry_points.h"
#include "player/playback/loader.h"
#include "player/playback/playback_outcome.h"
#include "player/playback/playback_state.h"
#include "player/playback/transport.h"
#include "player/playback/transport_flags.h"
#include "player/shell/procedure_registry.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "tests/player/playback/session.h"

using namespace session;

namespace {

constexpr int64_t ChunkFrames = ChunkLimit / 8;

std::string Virtual(const std::string& name, const std::string& lines) {
    return "virtual " + name + "\nrates 44100 48000\nblock 512\n" + lines + "\n";
}

class Faults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Files = new Folder;
        WriteCounterWav(Files->File("chunk.wav"), ChunkFrames, 0);
        WriteCounterWav(Files->File("short1.wav"), 40000, ChunkFrames);
        WriteCounterWav(Files->File("short2.wav"), 30000, ChunkFrames + 40000);
    }
    static void TearDownTestSuite() {
        delete Files;
        Files = nullptr;
    }
    void SetUp() override {
        SetUpPlayer();
        ClearPlaylist();
        headless::ClearMessageBoxes();
    }
    void TearDown() override {
        if (SequenceState.load() != 0) StopSequence();
        EXPECT_TRUE(PlayerIdle());
    }
    // After a fault: a one-chunk list on a sound device plays exactly.
    void PlaysCleanAfterwards() {
        EXPECT_TRUE(PlayerIdle());
        EXPECT_EQ(PlayingFlag, 0);
        ClearPlaylist();
        AddFile(Files->File("short1.wav"));
        AddFile(Files->File("short2.wav"));
        std::vector<uint8_t> expected = Decode(Files->File("short1.wav"));
        const std::vector<uint8_t> second = Decode(Files->File("short2.wav"));
        expected.insert(expected.end(), second.begin(), second.end());
        Folder device;
        ASSERT_TRUE(UseDevice(device, Virtual("Sound", "pacing speed 100\ncapture float sound.raw"),
                              "Sound"));
        ASSERT_TRUE(PlayToEnd());
        EXPECT_EQ(LastOutcome, PlaybackOutcome::Completed);
        EXPECT_EQ(CompareStream(ReadFile(device.File("sound.raw")), expected), "");
    }

    static Folder* Files;
};
Folder* Faults::Files = nullptr;

// The loader's reads, each slowed as a sanitizer build slows decoding, so that a stop lands
// while a chunk is being read.
std::atomic<int> Reads{0};
std::atomic<int> ReadsAfterStop{0};
std::atomic<uint32_t> LargestRead{0};
std::atomic<bool> LoaderReturned{false};
decltype(Engine.Vexo_ChannelGetData) EngineGetData = nullptr;

int32_t SlowRead(uint32_t stream, void* buffer, uint32_t length) {
    if (StopRequest.load() != 0) ReadsAfterStop.fetch_add(1);
    if (length > LargestRead.load()) LargestRead.store(length);
    Reads.fetch_add(1);
    os::Sleep(25);
    return EngineGetData(stream, buffer, length);
}

// A device as fast as the callback returns empties a bank long before the loader has the next
// one: the display stops playback 2 s after it sees the underrun. The reads are slowed so that
// the loader is still short of the last chunk at the display's first look, however loaded the
// machine; an unslowed loader may finish first and the sequence then ends as completed.
TEST_F(Faults, UnderrunStopsAfterTwoSeconds) {
    for (int i = 0; i < 3; ++i)
        AddFile(Files->File("chunk.wav"));
    Folder device;
    ASSERT_TRUE(UseDevice(device, Virtual("Fast", "pacing fast"), "Fast"));
    EngineGetData = Engine.Vexo_ChannelGetData;
    Engine.Vexo_ChannelGetData = SlowRead;
    StartPlayback();
    ASSERT_NE(SequenceState.load(), 0);
    const auto start = std::chrono::steady_clock::now();
    const bool ended = RunUntil([] { return SequenceState.load() == 0; }, 30000);
    Engine.Vexo_ChannelGetData = EngineGetData;
    ASSERT_TRUE(ended);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(2000));
    EXPECT_EQ(LastOutcome, PlaybackOutcome::Underrun);
    PlaysCleanAfterwards();
}

// Takes the file away from the loader as a user might; false when that cannot be done here.
using Vanish = bool (*)(const std::string& path);

bool Delete(const std::string& path) {
    return std::filesystem::remove(path);
}

// Root reads any file whatever its mode; without the two override capabilities in the
// effective set it obeys the mode as any user does. Threads started later (the loader)
// inherit the set; the permitted set is kept, so RestoreFileAccess raises them again.
bool SetFileOverride(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const uint32_t overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    data[0].effective =
        on ? data[0].effective | (data[0].permitted & overrides) : data[0].effective & ~overrides;
    return syscall(SYS_capset, &header, data) == 0;
}

bool MakeUnreadable(const std::string& path) {
    std::filesystem::permissions(path, std::filesystem::perms::none);
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) close(fd);
    return fd < 0;
}

struct Vanishing {
    const char* Name;
    Vanish Apply;
};
class VanishedFile : public Faults, public ::testing::WithParamInterface<Vanishing> {
  protected:
    void SetUp() override {
        Faults::SetUp();
        ASSERT_TRUE(SetFileOverride(false));
    }
    void TearDown() override {
        SetFileOverride(true);
        Faults::TearDown();
    }
};

// An entry whose file is gone or unreadable by the time the loader reaches it ends the
// sequence after what was loaded has played, and says why before the end.
TEST_P(VanishedFile, EndsTheSequenceAfterTheLoadedDataWithTheEnginesReason) {
    const std::string doomed = Files->File("doomed.wav");
    std::filesystem::remove(doomed);
    std::filesystem::copy_file(Files->File("short2.wav"), doomed);
    AddFile(Files->File("chunk.wav"));
    AddFile(Files->File("short1.wav"));
    AddFile(doomed);
    AddFile(Files->File("short2.wav"));
    std::vector<uint8_t> expected = Decode(Files->File("chunk.wav"));
    const std::vector<uint8_t> second = Decode(Files->File("short1.wav"));
    expected.insert(expected.end(), second.begin(), second.end());
    Folder device;
    ASSERT_TRUE(
        UseDevice(device, Virtual("Sound", "pacing speed 100\ncapture float s.raw"), "Sound"));
    StartPlayback();
    ASSERT_TRUE(GetParam().Apply(doomed));
    size_t boxesAtEnd = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
            boxesAtEnd = headless::MessageBoxes().size();
            return SequenceState.load() == 0;
        },
        60000));
    EXPECT_EQ(LastOutcome, PlaybackOutcome::EndedEarly);
    EXPECT_EQ(CompareStream(ReadFile(device.File("s.raw")), expected), "");
    EXPECT_EQ(boxesAtEnd, 1u) << "the box comes before the sequence ends";
    const auto boxes = headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "Error");
    EXPECT_EQ(boxes[0].Text, "Can't open the file");
    EXPECT_EQ(boxes[0].Style, gui::MessageIconError);
    EXPECT_TRUE(boxes[0].FromOtherThread) << "asked for by the loader";
    std::filesystem::remove(doomed);
}

INSTANTIATE_TEST_SUITE_P(Files, VanishedFile,
                         ::testing::Values(Vanishing{"Deleted", Delete},
                                           Vanishing{"MadeUnreadable", MakeUnreadable}),
                         [](const auto& info) { return std::string(info.param.Name); });

void WatchedAudioThread(void* argument) {
    AudioThread(argument);
    LoaderReturned.store(true);
}

// A stop while the loader decodes: it ends after the read under way, by itself, not by the
// platform's end-thread.
TEST_F(Faults, StopDuringDecodingEndsWithinOneRead) {
    for (int i = 0; i < 3; ++i)
        AddFile(Files->File("chunk.wav"));
    Folder device;
    ASSERT_TRUE(UseDevice(device, Virtual("Sound", "pacing speed 2"), "Sound"));
    EngineGetData = Engine.Vexo_ChannelGetData;
    Engine.Vexo_ChannelGetData = SlowRead;
    RegisterProcedure("AudioThread()", reinterpret_cast<RegisteredProcedure>(&WatchedAudioThread));
    Reads = 0;
    ReadsAfterStop = 0;
    LargestRead = 0;
    LoaderReturned = false;
    StartPlayback();
    const int firstChunk = Reads.load();
    const bool decoding = RunUntil([&] { return Reads.load() >= firstChunk + 2; }, 30000);
    StopSequence(); // its fade takes about a second, a little over half a chunk's reads
    Engine.Vexo_ChannelGetData = EngineGetData;
    RegisterPlaybackProcedures();
    ASSERT_TRUE(decoding);
    EXPECT_LE(LargestRead.load(), 1u << 20);
    EXPECT_EQ(ReadsAfterStop.load(), 0);
    const int readsPerChunk = int(ChunkLimit / (1 << 20)) + 1;
    EXPECT_LT(Reads.load(), 2 * readsPerChunk); // the stop came before the second chunk was read
    EXPECT_TRUE(LoaderReturned.load());
    EXPECT_EQ(LastOutcome, PlaybackOutcome::Stopped);
}

// The device stops by itself (after some blocks, or it vanishes at a byte as an unplugged card
// does): playback ends at once, and the listener is told after the stop.
TEST_F(Faults, DeviceThatStopsLeavesThePlayerIdle) {
    for (const char* fault : {"fault stop 100", "fault gone 400000"}) {
        SCOPED_TRACE(fault);
        ClearPlaylist();
        headless::ClearMessageBoxes();
        AddFile(Files->File("chunk.wav"));
        Folder device;
        ASSERT_TRUE(
            UseDevice(device, Virtual("Stops", std::string("pacing speed 20\n") + fault), "Stops"));
        SelectedDevice.Name = "Stops"; // as the device window leaves it
        SelectedDevice.DeviceIndex = OutputDevice;
        StartPlayback();
        ASSERT_NE(SequenceState.load(), 0);
        ASSERT_TRUE(RunUntil([] { return Engine.Vexa_ASIO_IsStarted() == 0; }, 30000));
        const auto stopped = std::chrono::steady_clock::now();
        ASSERT_TRUE(RunUntil([] { return SequenceState.load() == 0; }, 30000));
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(1500));
        EXPECT_EQ(LastOutcome, PlaybackOutcome::DeviceStopped);
        const std::vector<headless::MessageBoxRecord> boxes = headless::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Title, "ASIO");
        EXPECT_EQ(boxes[0].Text, "'Stops' stopped: the sound server or the sound card went away.");
        EXPECT_EQ(boxes[0].Style, uint32_t(gui::MessageIconError));
        PlaysCleanAfterwards();
    }
}

// A suspend (the machine sleeps, then the card resumes) loses nothing and ends nothing.
TEST_F(Faults, SuspendedDevicePlaysOnExactly) {
    AddFile(Files->File("short1.wav"));
    AddFile(Files->File("short2.wav"));
    std::vector<uint8_t> expected = Decode(Files->File("short1.wav"));
    const std::vector<uint8_t> second = Decode(Files->File("short2.wav"));
    expected.insert(expected.end(), second.begin(), second.end());
    Folder device;
    ASSERT_TRUE(UseDevice(
        device, Virtual("Sleeps", "pacing speed 20\nfault suspend 200000\ncapture float s.raw"),
        "Sleeps"));
    ASSERT_TRUE(PlayToEnd());
    EXPECT_EQ(LastOutcome, PlaybackOutcome::Completed);
    EXPECT_TRUE(headless::MessageBoxes().empty());
    EXPECT_EQ(CompareStream(ReadFile(device.File("s.raw")), expected), "");
}

// A device that cannot be opened, or refuses the playlist's rate: the start fails and resets
// everything it had set up.
struct Refusal {
    const char* Lines;
    int Rate;
    uint8_t Pair;
    const char* Box; // the one message box the start shows; empty for none
};
class RefusedStart : public Faults, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedStart, LeavesThePlayerIdle) {
    const Refusal refusal = GetParam();
    const std::string path = Files->File(Named("rate", refusal.Rate, ".wav"));
    WriteCounterWav(path, ChunkFrames + 1000, 0, 16, refusal.Rate);
    AddFile(path);
    Folder device;
    ASSERT_TRUE(UseDevice(device,
                          Virtual("Refuses", std::string(refusal.Lines) + "\ncapture float r.raw"),
                          "Refuses"));
    SelectedDevice.Name = "Refuses"; // as the device window leaves it
    SelectedDevice.DeviceIndex = OutputDevice;
    OutputPair = refusal.Pair;
    headless::ClearMessageBoxes();
    StartPlayback();
    EXPECT_EQ(SequenceState.load(), 0);
    EXPECT_EQ(LastOutcome, PlaybackOutcome::CouldNotStart);
    EXPECT_TRUE(ReadFile(device.File("r.raw")).empty());
    const std::vector<headless::MessageBoxRecord> boxes = headless::MessageBoxes();
    if (refusal.Box[0] == '\0') {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Title, "ASIO");
        EXPECT_EQ(boxes[0].Text, refusal.Box);
        EXPECT_EQ(boxes[0].Style, uint32_t(gui::MessageIconError));
    }
    SelectedDevice = DeviceEntry{};
    PlaysCleanAfterwards();
}

INSTANTIATE_TEST_SUITE_P(
    Devices, RefusedStart,
    ::testing::Values(Refusal{"fault init", 44100, 0, "'Refuses' cannot be opened."},
                      Refusal{"fault busy", 44100, 0, "'Refuses' is in use by another program."},
                      Refusal{"fault rate 44100", 44100, 0, "'Refuses' cannot play 44100 Hz."},
                      Refusal{"pacing speed 10", 96000, 0, "'Refuses' cannot play 96000 Hz."},
                      // a stored pair the device no longer has
                      Refusal{"channels 2", 44100, 2, "'Refuses' cannot be opened."}));

// A valid WAV without data gives an empty first chunk: the start ends quietly.
TEST_F(Faults, EmptyWavLeavesThePlayerIdle) {
    const std::string path = Files->File("empty.wav");
    WriteCounterWav(path, 0, 0);
    AddFile(path);
    Folder device;
    ASSERT_TRUE(UseDevice(device, Virtual("Sound", "pacing speed 100"), "Sound"));
    StartPlayback();
    EXPECT_EQ(SequenceState.load(), 0);
    EXPECT_EQ(LastOutcome, PlaybackOutcome::CouldNotStart);
    EXPECT_TRUE(headless::MessageBoxes().empty());
    PlaysCleanAfterwards();
}

} // namespace

namespace {

// The main window closed while the last data plays (the player is quitting): the loader fades
// out and frees the device and the engine itself instead of adding the end-check timer.
TEST_F(Faults, LoaderClosesTheDeviceWhenTheMainWindowIsGone) {
    AddFile(Files->File("short1.wav"));
    Folder device;
    ASSERT_TRUE(
        UseDevice(device, Virtual("Sound", "pacing realtime\ncapture float c.raw"), "Sound"));
    StartPlayback();
    ASSERT_NE(SequenceState.load(), 0);
    gui::CloseWindow(MainWindow);
    ASSERT_TRUE(RunUntil([] { return !os::ThreadRunning(LoaderThread); }, 20000));
    EXPECT_EQ(Engine.Vexa_ASIO_IsStarted(), 0);
    EXPECT_EQ(CompareStream(ReadFile(device.File("c.raw")), Decode(Files->File("short1.wav"))), "");
    StopPlayback(); // what the quit command does after its fade
    ResetTransportButtons();
    SequenceState.store(0);
    BuildMainWindow(1);
    gui::ActivateWindow(MainWindow);
}

} // namespace

namespace {

// A later entry the engine cannot open: after seven attempts the loading thread's box is shown
// by the main thread, and the sequence ends after what was loaded.
TEST_F(Faults, EngineErrorOnTheLoadingThreadIsShownAndEndsTheSequence) {
    const std::string bad = Files->File("not-audio.wav");
    std::ofstream(bad) << "this is no RIFF file, only text that says so at some length";
    AddFile(Files->File("short1.wav"));
    TrackEntry entry = Playlist.Copy(0);
    entry.FilePath = bad;
    entry.TrackId += 100;
    Playlist.Append(entry);
    Folder device;
    ASSERT_TRUE(
        UseDevice(device, Virtual("Sound", "pacing speed 20\ncapture float e.raw"), "Sound"));
    ASSERT_TRUE(PlayToEnd());
    EXPECT_EQ(LastOutcome, PlaybackOutcome::EndedEarly);
    EXPECT_EQ(CompareStream(ReadFile(device.File("e.raw")), Decode(Files->File("short1.wav"))), "");
    const auto boxes = headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "Error");
    EXPECT_EQ(boxes[0].Text, "Unsupported file format");
    EXPECT_TRUE(boxes[0].FromOtherThread);
}

} // namespace

namespace {

// The frames of a float stream that are not silence, in order.
std::vector<uint64_t> SoundingFrames(const std::vector<uint8_t>& stream) {
    std::vector<uint64_t> frames;
    for (size_t i = 0; i + 8 <= stream.size(); i += 8) {
        uint64_t frame = 0;
        std::memcpy(&frame, stream.data() + i, 8);
        if (frame != 0) frames.push_back(frame);
    }
    return frames;
}

// Holds the main thread in a message box asked for by another thread, from the loader's start
// until it has loaded the second chunk and a little longer.
std::atomic<bool> Held{false};

void HoldWhileTheLoaderRuns(const headless::MessageBoxRecord&, void*) {
    if (LoaderThread == nullptr || !os::ThreadRunning(LoaderThread)) return;
    for (int waited = 0; waited < 10000 && LoadState.load() != LoadLastDecoded; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(260));
    Held.store(true);
}

// Data that ends at the first chunk's limit leaves an empty second chunk: a start held while
// the loader loads both still plays the first.
TEST_F(Faults, StartHeldPastTheSecondChunkStillPlays) {
    AddFile(Files->File("chunk.wav"));
    Folder device;
    ASSERT_TRUE(
        UseDevice(device, Virtual("Sound", "pacing speed 100\ncapture float h.raw"), "Sound"));
    Held = false;
    headless::SetMessageBoxHook(HoldWhileTheLoaderRuns, nullptr);
    std::atomic<bool> asking{true};
    std::thread asker([&] {
        while (asking.load() && !Held.load())
            gui::ShowMessageBox("Hold", "held", gui::MessageIconInformation);
    });
    StartPlayback();
    asking = false;
    asker.join();
    headless::SetMessageBoxHook(nullptr, nullptr);
    ASSERT_TRUE(Held.load());
    ASSERT_TRUE(RunUntil([] { return SequenceState.load() == 0; }, 60000));
    EXPECT_EQ(LastOutcome, PlaybackOutcome::Completed);
    EXPECT_EQ(CompareStream(ReadFile(device.File("h.raw")), Decode(Files->File("chunk.wav"))), "");
}

// The first read of the last track waits until the callback has run dry, so that the device
// underruns while the last chunk is loaded.
std::atomic<bool> SlowedOnce{false};

int32_t ReadAfterUnderrun(uint32_t stream, void* buffer, uint32_t length) {
    if (NextLoadIndex.load() == Playlist.Count() && !SlowedOnce.exchange(true)) {
        for (int waited = 0; waited < 10000 && Drained.load() == 0; ++waited)
            os::Sleep(1);
        os::Sleep(50);
    }
    return EngineGetData(stream, buffer, length);
}

// An underrun while the last chunk loads is not its end: that chunk, once loaded, plays whole.
TEST_F(Faults, UnderrunDuringTheLastLoadPlaysTheLastChunkWhole) {
    const std::string last = Files->File("last.wav");
    WriteCounterWav(last, 44100 * 40, ChunkFrames);
    AddFile(Files->File("chunk.wav"));
    AddFile(last);
    std::vector<uint8_t> expected = Decode(Files->File("chunk.wav"));
    const std::vector<uint8_t> second = Decode(last);
    expected.insert(expected.end(), second.begin(), second.end());
    Folder device;
    ASSERT_TRUE(
        UseDevice(device, Virtual("Sound", "pacing speed 100\ncapture float u.raw"), "Sound"));
    EngineGetData = Engine.Vexo_ChannelGetData;
    Engine.Vexo_ChannelGetData = ReadAfterUnderrun;
    SlowedOnce = false;
    const bool ended = PlayToEnd(60000);
    Engine.Vexo_ChannelGetData = EngineGetData;
    ASSERT_TRUE(ended);
    EXPECT_TRUE(SlowedOnce.load());
    const std::vector<uint64_t> got = SoundingFrames(ReadFile(device.File("u.raw")));
    const std::vector<uint64_t> want = SoundingFrames(expected);
    EXPECT_EQ(got.size(), want.size()) << "frames missing at the end";
    EXPECT_TRUE(got == want);
}

} // namespace
