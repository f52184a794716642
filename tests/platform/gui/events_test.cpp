// The event queue on the headless backend: timers, shortcuts, hit tests, drops, waits, and
// message boxes handed from other threads to the main thread.
#include "platform/gui/gui.h"
#include "platform/gui/headless/script.h"
#include "platform/os/library.h"
#include "platform/os/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Window = 7;

// The cast drops the fraction, so 99.9 ms reads as 99. Lower bounds such as 99 and 199 in the
// timer test leave room for that.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The window sits at 100,50 on the screen. Clicks and cursor moves are scripted in screen
// coordinates and gadgets are placed in window coordinates, so the tests add this offset: a canvas
// at 10,20 is hit from 110,70.
class Events : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gui::InitGui());
        ASSERT_TRUE(gui::OpenWindow(Window, 100, 50, 400, 300, "events", gui::WindowBorderless,
                                    gui::Rgb(0, 0, 0)));
    }
    void TearDown() override { headless::Reset(); }

    // Empties the queue without waiting and keeps the order. It has to run on the main thread,
    // because PollEvent hands out nothing elsewhere.
    std::vector<gui::Event> Drain() {
        std::vector<gui::Event> events;
        for (gui::Event e = gui::PollEvent(); e.Kind != gui::EventNone; e = gui::PollEvent())
            events.push_back(e);
        return events;
    }
};

TEST_F(Events, TimerFiresAtItsPeriodWithOnePendingAndStopsWhenRemoved) {
    auto start = Clock::now();
    gui::AddWindowTimer(Window, 117, 100);
    gui::Event e = gui::WaitEvent(1000);
    EXPECT_EQ(e.Kind, gui::EventTimer);
    EXPECT_EQ(e.Id, 117);
    EXPECT_EQ(e.Window, Window);
    // Upper bounds are loose: a busy machine may wake the wait late, never early.
    EXPECT_GE(MsSince(start), 99);
    EXPECT_LT(MsSince(start), 900);
    // The second firing is measured from the same start, so two periods must have passed by then.
    e = gui::WaitEvent(1000);
    EXPECT_EQ(e.Kind, gui::EventTimer);
    EXPECT_GE(MsSince(start), 199);

    // Not taken for several periods: still only one event waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    // The 450 ms span four periods of 100 ms, yet a single event may be waiting.
    std::vector<gui::Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Id, 117);

    // Due but untaken, then removed: nothing arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    gui::RemoveWindowTimer(Window, 117);
    // The wait is longer than two of the old periods, so it would catch both a leftover event and
    // a timer that still runs.
    EXPECT_EQ(gui::WaitEvent(250).Kind, gui::EventNone);

    // Re-adding an id replaces its period.
    gui::AddWindowTimer(Window, 119, 1000);
    gui::AddWindowTimer(Window, 119, 50);
    start = Clock::now();
    EXPECT_EQ(gui::WaitEvent(2000).Id, 119);
    EXPECT_LT(MsSince(start), 800); // not the first period of 1000 ms
    // Closing the window has to end its timers: 150 ms would be three periods of the 50 ms one.
    gui::CloseWindow(Window);
    EXPECT_EQ(gui::WaitEvent(150).Kind, gui::EventNone);
}

// The main thread is already in a wait without limit when the timer is added, so the wait must
// notice the new timer. A wait that worked out its deadline once, on entry, would never return.
TEST_F(Events, TimerAddedFromAnotherThreadWakesTheMainThreadWait) {
    std::thread other([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(gui::WindowExists(Window));
        EXPECT_FALSE(gui::WindowExists(Window + 1));
        EXPECT_EQ(gui::PollEvent().Kind, gui::EventNone); // draining does nothing here
        gui::AddWindowTimer(Window, 119, 200);
    });
    auto start = Clock::now();
    gui::Event e = gui::WaitEvent(gui::Infinite);
    other.join();
    EXPECT_EQ(e.Kind, gui::EventTimer);
    EXPECT_EQ(e.Id, 119);
    // The sleep of 50 ms and the period of 200 ms make 250. The bound is 10 ms lower because the
    // thread may begin its sleep before the start time is taken.
    EXPECT_GE(MsSince(start), 240);
    EXPECT_LT(MsSince(start), 2000);
}

// A limit of 0 is a plain look at the queue and returns at once.
TEST_F(Events, WaitUpToNReturnsNothingAfterAboutN) {
    for (uint32_t ms : {0u, 60u, 150u}) {
        auto start = Clock::now();
        EXPECT_EQ(gui::WaitEvent(ms).Kind, gui::EventNone);
        EXPECT_GE(MsSince(start), ms);
        EXPECT_LT(MsSince(start), ms + 500);
    }
}

// Modifiers are compared as a whole: Up with Shift gives 2, Up alone gives 3, and Up with Shift
// and Control gives neither. Num Lock and Caps Lock are passed separately and must not change the
// outcome.
TEST_F(Events, ShortcutsMatchModifiersExactlyAndIgnoreLockKeys) {
    // Letter keys follow one another from KeyA, so N is KeyA + 13.
    gui::AddShortcut(Window, gui::KeyA + ('N' - 'A'), 0, 1);
    gui::AddShortcut(Window, gui::KeyUp, gui::ModShift, 2);
    gui::AddShortcut(Window, gui::KeyUp, 0, 3);
    gui::AddShortcut(Window, gui::KeyAdd, 0, 4);
    struct Case {
        uint32_t Key, Modifiers;
        bool NumLock, CapsLock;
        int Expected; // 0: no event
    };
    const uint32_t N = gui::KeyA + ('N' - 'A');
    const Case cases[] = {
        {N, 0, false, false, 1},
        {N, gui::ModShift, false, false, 0},
        {N, gui::ModControl, false, false, 0},
        {N, gui::ModAlt, false, false, 0},
        {N, 0, true, false, 1},
        {N, 0, false, true, 1},
        {gui::KeyUp, gui::ModShift, false, false, 2},
        {gui::KeyUp, 0, true, false, 3},
        {gui::KeyUp, gui::ModShift | gui::ModControl, false, false, 0},
        {gui::KeyAdd, 0, true, false, 4},
        {gui::KeyAdd, 0, false, false, 4},
        {gui::KeySpace, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Key << " mods " << c.Modifiers);
        headless::PressKey(c.Key, c.Modifiers, c.NumLock, c.CapsLock);
        std::vector<gui::Event> events = Drain();
        // Zero marks a case that must stay silent, so no shortcut in this test may have the id 0.
        if (c.Expected == 0) {
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].Kind, gui::EventShortcut);
            EXPECT_EQ(events[0].Id, c.Expected);
        }
    }
    gui::RemoveShortcuts(Window);
    headless::PressKey(N, 0);
    EXPECT_TRUE(Drain().empty());
}

// On the screen canvas 20 covers x 110 to 139 and y 70 to 109, and label 21 covers x 130 to 159
// and y 70 to 79. At 135,75 both match and the later label wins; at 135,80 the label has ended and
// the canvas is hit. 305,255 lies on the hidden canvas 22 and counts as no gadget, -1.
TEST_F(Events, PressReportsTheTopmostGadgetWithHalfOpenBounds) {
    ASSERT_TRUE(gui::CreateCanvas(20, Window, 10, 20, 30, 40));
    ASSERT_TRUE(gui::CreateTextLabel(21, Window, 30, 20, 30, 10, "over", {}));
    ASSERT_TRUE(gui::CreateCanvas(22, Window, 200, 200, 10, 10));
    gui::HideGadget(22, true);
    // GadgetRect answers in screen coordinates: 100 + 10 and 50 + 20.
    EXPECT_EQ(gui::GadgetRect(20).X, 110);
    EXPECT_EQ(gui::GadgetRect(20).Y, 70);
    struct Case {
        int X, Y, Gadget;
    };
    const Case cases[] = {
        {110, 70, 20},  {129, 109, 20}, {139, 109, 20}, {109, 70, -1},  {140, 90, -1},
        {110, 110, -1}, {135, 75, 21},  {135, 80, 20},  {305, 255, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << "," << c.Y);
        headless::Click(c.X, c.Y);
        std::vector<gui::Event> events = Drain();
        ASSERT_FALSE(events.empty());
        // A click also moves the cursor, so other events may come first; the press is the last
        // one.
        EXPECT_EQ(events.back().Kind, gui::EventLeftButtonDown);
        EXPECT_EQ(events.back().Gadget, c.Gadget);
        EXPECT_EQ(gui::CursorPosition().X, c.X);
        EXPECT_EQ(gui::CursorPosition().Y, c.Y);
    }
    headless::Click(90, 90); // outside the window: nothing
    EXPECT_TRUE(Drain().empty());
    // With input disabled, the very point that hit canvas 20 above gives no event at all.
    gui::EnableWindowInput(Window, false);
    headless::Click(110, 70);
    EXPECT_TRUE(Drain().empty());
}

// The two canvases touch: on the screen 30 covers x 100 to 149 and 31 starts at 150. Moving
// straight from one to the other must give the leave before the enter, and moving within one gives
// neither.
TEST_F(Events, CursorEnteringAndLeavingCanvases) {
    ASSERT_TRUE(gui::CreateCanvas(30, Window, 0, 0, 50, 50));
    ASSERT_TRUE(gui::CreateCanvas(31, Window, 50, 0, 50, 50));
    // Drains the queue on each call and drops plain moves, so a list holds just the crossings
    // since the previous call.
    auto kinds = [&] {
        std::vector<std::pair<int, int>> list;
        for (const gui::Event& e : Drain())
            if (e.Kind != gui::EventMouseMove) list.push_back({e.Kind, e.Gadget});
        return list;
    };
    headless::MoveCursor(110, 60);
    EXPECT_EQ(kinds(), (std::vector<std::pair<int, int>>{{gui::EventMouseEnter, 30}}));
    headless::MoveCursor(112, 62);
    EXPECT_TRUE(kinds().empty());
    headless::MoveCursor(160, 60);
    EXPECT_EQ(kinds(), (std::vector<std::pair<int, int>>{{gui::EventMouseLeave, 30},
                                                         {gui::EventMouseEnter, 31}}));
    headless::MoveCursor(10, 10); // off the window
    EXPECT_EQ(kinds(), (std::vector<std::pair<int, int>>{{gui::EventMouseLeave, 31}}));
}

TEST_F(Events, DroppedListArrivesAsOneEventOfLocalPaths) {
    const std::string uris = "file:///music/a%20b.wav\r\n# comment\r\nhttp://x/y.flac\r\n"
                             "file://localhost/music/Caf%C3%A9.flac\r\nfile:///music/Album\r\n";
    // A drop made while drops are off is lost, not held back: after enabling, the second drop
    // below must be the single event.
    headless::DropUris(Window, uris);
    EXPECT_TRUE(Drain().empty()); // drops not enabled yet
    gui::EnableWindowDrop(Window, true);
    headless::DropUris(Window, uris);
    std::vector<gui::Event> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, gui::EventFilesDropped);
    // Paths are joined by line feeds with none at the end. %20 becomes a space and %C3%A9 the two
    // UTF-8 bytes of one letter, the localhost form counts as local, and the comment and the http
    // entry are left out. Order is kept.
    EXPECT_EQ(events[0].Files, "/music/a b.wav\n/music/Caf\xC3\xA9.flac\n/music/Album");
}

TEST_F(Events, WindowStatesOpacityAndCloseRequest) {
    gui::Rect r = gui::WindowRect(Window);
    EXPECT_EQ(r.X, 100);
    EXPECT_EQ(r.Width, 400);
    // The centred flag overrides the position 0,0: on the 1920 x 1080 screen the window lands at
    // 549,280.
    ASSERT_TRUE(gui::OpenWindow(8, 0, 0, 822, 520, "Tindor light",
                                gui::WindowBorderless | gui::WindowCentred | gui::WindowInvisible,
                                0));
    EXPECT_EQ(gui::WindowRect(8).X, (1920 - 822) / 2);
    EXPECT_EQ(gui::WindowRect(8).Y, (1080 - 520) / 2);
    EXPECT_FALSE(headless::WindowVisible(8));
    EXPECT_EQ(headless::OpenWindows(), (std::vector<int>{Window, 8}));
    EXPECT_EQ(headless::WindowCaption(8), "Tindor light");
    EXPECT_NE(gui::WindowHandle(8), gui::WindowHandle(Window));
    gui::SetWindowOpacity(8, 0);
    // Activating is enough to show a window that was opened invisible, and it takes the focus. Its
    // opacity stays 0, as visibility and opacity are separate states.
    gui::ActivateWindow(8);
    EXPECT_TRUE(headless::WindowVisible(8));
    EXPECT_EQ(headless::FocusedWindow(), 8);
    EXPECT_EQ(gui::WindowOpacity(8), 0);
    gui::SetWindowOpacity(8, 255);
    EXPECT_EQ(gui::WindowOpacity(8), 255);
    gui::MinimizeWindow(8);
    headless::RestoreWindow(8);
    headless::RequestClose(8);
    std::vector<gui::Event> events = Drain();
    // Exactly three: showing, activating and changing the opacity must not have queued anything.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].Kind, gui::EventMinimized);
    EXPECT_EQ(events[1].Kind, gui::EventRestored);
    EXPECT_EQ(events[2].Kind, gui::EventCloseRequest);
    EXPECT_TRUE(gui::WindowExists(8)); // a request only asks
    gui::StartWindowDrag(8);
    EXPECT_EQ(headless::WindowDragCount(8), 1);
    gui::CloseWindow(8);
    EXPECT_FALSE(gui::WindowExists(8));
    // An opacity of -1 means there is no such window, which keeps it apart from 0, fully
    // transparent.
    EXPECT_EQ(gui::WindowOpacity(8), -1);
}

struct IdleScript {
    int Calls = 0;
};

// The counter goes up before the test, so the click comes on the third call and just once, however
// often the hook runs afterwards.
void FeedClick(void* context) {
    auto* script = static_cast<IdleScript*>(context);
    if (++script->Calls == 3) headless::Click(150, 80);
}

TEST_F(Events, IdleHookFeedsAWaitingProgramAndDialogAnswersAreScripted) {
    IdleScript script;
    // The wait below has no limit and the queue is empty, so the hook must be called repeatedly
    // while the program waits. The backend keeps the pointer to the script, a local, and so the
    // hook is removed once the wait is over.
    headless::SetIdleHook(FeedClick, &script);
    gui::Event e = gui::WaitEvent(gui::Infinite);
    headless::SetIdleHook(nullptr, nullptr);
    // The scripted click arrives as two events: first the move to its position, then the press.
    EXPECT_EQ(e.Kind, gui::EventMouseMove);
    EXPECT_EQ(gui::PollEvent().Kind, gui::EventLeftButtonDown);
    EXPECT_GE(script.Calls, 3);

    headless::QueueFileDialogAnswer({"/music/a.flac", "/music/b.wav"});
    // An empty list is an answer too, the user's cancel. To the caller it looks the same as having
    // no answer left.
    headless::QueueFileDialogAnswer({});
    const std::string filters = "All (*.WAV)|*.WAV; *.FLAC|Cue (*.CUE)|*.CUE";
    EXPECT_EQ(gui::OpenFileDialog("Open Audio files", filters, true),
              (std::vector<std::string>{"/music/a.flac", "/music/b.wav"}));
    EXPECT_TRUE(gui::OpenFileDialog("Open Audio files", filters, true).empty()); // cancelled
    EXPECT_TRUE(gui::OpenFileDialog("Open Audio files", filters, true).empty()); // none left
    std::vector<headless::FileDialogRecord> dialogs = headless::FileDialogs();
    // The call that found no answer is recorded as well.
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[0].Title, "Open Audio files");
    // The record holds the filters as the backend cleaned them up: the space after the semicolon
    // is gone.
    EXPECT_EQ(dialogs[0].Filters, "All (*.WAV)|*.WAV;*.FLAC|Cue (*.CUE)|*.CUE");
    EXPECT_TRUE(dialogs[0].Multiple);
}

// CallerReturned is atomic because the loader thread sets it while the main thread reads it. The
// other fields are plain, which holds as long as the hook runs on the main thread; ShownOn records
// the thread so that the test can check this.
struct BoxWatch {
    std::atomic<bool> CallerReturned{false};
    bool MainThreadWaiting = false; // inside the sleep or the event wait
    bool CallerBlockedWhileShown = false;
    bool ShownInsideTheWait = false;
    std::thread::id ShownOn;
};

// Runs at the moment the box is shown and takes a snapshot of the other state then; read after the
// call, CallerReturned would be true in any case.
void WatchBox(const headless::MessageBoxRecord&, void* context) {
    auto* watch = static_cast<BoxWatch*>(context);
    watch->CallerBlockedWhileShown = !watch->CallerReturned.load();
    watch->ShownInsideTheWait = watch->MainThreadWaiting;
    watch->ShownOn = std::this_thread::get_id();
}

// The loader thread blocks in ShowMessageBox until the main thread shows its box. That has to
// happen both in the event wait and in os::Sleep, which knows nothing of events by its name, so
// each gets a round.
TEST_F(Events, MessageBoxFromAnotherThreadIsShownWhileTheMainThreadSleeps) {
    for (bool inEventWait : {false, true}) {
        SCOPED_TRACE(inEventWait ? "event wait" : "platform sleep");
        // Records pile up, so they are cleared for the count of one below to hold in the second
        // round as well.
        headless::ClearMessageBoxes();
        BoxWatch watch;
        headless::SetMessageBoxHook(WatchBox, &watch);
        std::thread loader([&] {
            gui::ShowMessageBox("Error", "Can't open the file", gui::MessageIconError);
            watch.CallerReturned = true;
        });
        auto start = Clock::now();
        // Five seconds bound the loop, so a box that is never served fails the test instead of
        // hanging it.
        while (!watch.CallerReturned && MsSince(start) < 5000) {
            watch.MainThreadWaiting = true;
            if (inEventWait)
                gui::WaitEvent(100);
            else
                os::Sleep(100);
            watch.MainThreadWaiting = false;
        }
        if (!watch.CallerReturned) gui::PollEvent(); // release a caller the waits never served
        loader.join();
        std::vector<headless::MessageBoxRecord> boxes = headless::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Title, "Error");
        EXPECT_EQ(boxes[0].Text, "Can't open the file");
        EXPECT_EQ(boxes[0].Style, gui::MessageIconError);
        EXPECT_TRUE(boxes[0].FromOtherThread);
        EXPECT_TRUE(watch.CallerBlockedWhileShown);
        EXPECT_TRUE(watch.ShownInsideTheWait);
        EXPECT_EQ(watch.ShownOn, std::this_thread::get_id());
        // The hook points at this round's watch, which goes out of scope here, so it is removed
        // first.
        headless::SetMessageBoxHook(nullptr, nullptr);
    }
}

#ifndef _WIN32
// A kill, once taken, is an event handed out once and a state kept; from then on no box is
// shown. In a child process: the request stays for the rest of its life.
void TakeAKill() {
    // Each exit code from 2 to 6 belongs to one step, so the status of a failed child tells how
    // far it came.
    if (!gui::InitGui() || !gui::TakeEndRequests()) _exit(2);
    headless::ClearMessageBoxes();
    kill(getpid(), SIGTERM);
    const gui::Event event = gui::WaitEvent(5000);
    // The event's id carries the signal number, and the window is -1 because the request belongs
    // to no window.
    if (event.Kind != gui::EventEndRequest || event.Id != SIGTERM || event.Window != -1) _exit(3);
    kill(getpid(), SIGHUP); // the first request stays the one
    os::Sleep(100);
    if (gui::WaitEvent(200).Kind != gui::EventNone) _exit(4);
    if (gui::EndRequested() != SIGTERM) _exit(5);
    std::atomic<bool> returned{false};
    std::thread asker([&returned] {
        gui::ShowMessageBox("Error", "Can't open the file", 0);
        returned = true;
    });
    for (int i = 0; i < 100 && !returned; ++i) // a box asked for would be shown here
        gui::WaitEvent(20);
    asker.join();
    // The same must hold for a box asked for on the main thread itself, which has to return with
    // nothing recorded.
    gui::ShowMessageBox("Error", "Memory error", 0);
    if (!headless::MessageBoxes().empty()) _exit(6);
    // _exit ends the child at once, without running exit handlers or static destructors.
    _exit(0);
}

TEST(EndRequests, AKillIsDeliveredOnceAndKeptAndStopsTheBoxes) {
    // This style runs the test binary afresh for the child instead of carrying on from a plain
    // fork, so threads and gui state of earlier tests do not reach it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TakeAKill(), ::testing::ExitedWithCode(0), "");
}
#endif

#ifdef _WIN32
// A string literal, so that the compiler joins it with the directory and the file name into one
// path below.
#define AttachBoxSuffix ".dll"
void SetRecordFile(const char* path) {
    _putenv_s("TINDOR_HEADLESS_RECORD", path);
}
#else
#define AttachBoxSuffix ".so"
void SetRecordFile(const char* path) {
    setenv("TINDOR_HEADLESS_RECORD", path, 1);
}
#endif

TEST(MessageBoxes, RecordFileAndTheExportForLaterLibraries) {
    // Clears the records left by earlier tests, as both boxes are counted from the start of the
    // list.
    headless::Reset();
    // The random part keeps test runs at the same time from writing to one file.
    const std::string name = (std::filesystem::temp_directory_path() /
                              ("gui-record-" + std::to_string(std::random_device{}()) + ".txt"))
                                 .string();
    SetRecordFile(name.c_str());
    // Before any window, and from inside the library's loading, as the plug-in's attach does.
    os::Library* library = os::OpenLibrary(TINDOR_LIB_DIR "gui_attach_box" AttachBoxSuffix);
    ASSERT_NE(library, nullptr);
    gui::ShowMessageBox("System", "two\tparts", gui::MessageIconError | gui::MessageSystemModal);
    SetRecordFile("");
    os::ReleaseLibrary(library);
    std::vector<headless::MessageBoxRecord> boxes = headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Title, "VexoALAC");
    EXPECT_EQ(boxes[0].Text, "Incorrect vexo.dll version (2.4 is required)");
    EXPECT_EQ(boxes[0].Style, 0x10u);
    EXPECT_FALSE(boxes[0].FromOtherThread);
    std::ifstream in(name);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A line holds title, text and style, separated by tabs, with the style in decimal: 16 is the
    // error icon, and 4112 is 16 + 4096 with the system-modal flag. A tab inside the text is
    // written as it is, so the second line has four fields; the title is the first and the style
    // the last.
    EXPECT_EQ(all, "VexoALAC\tIncorrect vexo.dll version (2.4 is required)\t16\n"
                   "System\ttwo\tparts\t4112\n");
    std::remove(name.c_str());
    headless::Reset();
}

} // namespace
