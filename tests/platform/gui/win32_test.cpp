// The Windows backend on a real window system (Wine on Xvfb in the Windows stage): windows,
// their placement, opacity and face, input the system delivers, timers, shortcuts, media
// keys, drops, message boxes and the open-file dialog.
#include "platform/gui/gui.h"
#include "platform/gui/media_controls.h"
#include "platform/gui/runtime.h"

#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// These numbers are chosen here and come back in events as Window and Gadget, which is how the
// tests tell where an event belongs.
constexpr int Window = 3, Canvas = 30;
// In screen pixels. The window has no border, so a client pixel is a screen position less this
// corner; the mouse tests add the two up on that basis.
const gui::Rect Place{140, 120, 320, 200};
const gui::Rect CanvasPlace{20, 30, 100, 60}; // client pixels

HWND HandleOf(int window) {
    return reinterpret_cast<HWND>(gui::WindowHandle(window));
}

// Waits for the first event of the kind, dropping others; EventNone after ms.
gui::Event WaitFor(gui::EventKind kind, int ms = 3000) {
    // The end is fixed once, so a stream of other events cannot stretch the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The cast cuts off fractions, so with less than a millisecond left the count is 0; the
        // wait is then given 1 ms instead.
        gui::Event e = gui::WaitEvent(uint32_t(std::max<long long>(left.count(), 1)));
        if (e.Kind == kind) return e;
    }
    return gui::Event{gui::EventNone, -1, -1, 0, {}};
}

// Runs the loop for ms and gives every event that came.
std::vector<gui::Event> Collect(int ms) {
    std::vector<gui::Event> events;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        // Short waits keep the overrun small. Several tests drop the result and call this just to
        // let the system's messages be handled, such as painting after a change.
        gui::Event e = gui::WaitEvent(20);
        if (e.Kind != gui::EventNone) events.push_back(e);
    }
    return events;
}

void MouseTo(int x, int y) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Absolute mouse positions run from 0 to 65535 across the screen. The 32768 aims at the middle
    // of the pixel, so rounding cannot fall into the one before: on a screen 1000 wide, 150
    // becomes 9863, which maps back to 150.5.
    input.mi.dx = LONG((x * 65536 + 32768) / GetSystemMetrics(SM_CXSCREEN));
    input.mi.dy = LONG((y * 65536 + 32768) / GetSystemMetrics(SM_CYSCREEN));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof(input));
}

// Carries no position, so the button acts wherever the last MouseTo left the cursor.
void MouseButton(bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof(input));
}

// Presses the held keys, taps the key, then lets the held ones go, so no modifier stays down to
// disturb the next combination.
void Keys(std::initializer_list<WORD> held, WORD key) {
    std::vector<INPUT> inputs;
    auto add = [&inputs](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    for (WORD vk : held)
        add(vk, false);
    add(key, false);
    add(key, true);
    for (WORD vk : held)
        add(vk, true);
    // One call for the whole list keeps other input from slipping in between the modifier and its
    // key.
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The client pixel as the window system holds it.
COLORREF ShownPixel(int x, int y) {
    HWND handle = HandleOf(Window);
    // The colour read this way has the system's byte order, with red lowest, so the tests compare
    // it with RGB() and not with gui::Rgb().
    HDC dc = GetDC(handle);
    COLORREF pixel = GetPixel(dc, x, y);
    ReleaseDC(handle, dc);
    return pixel;
}

// A top-level dialog of this process with the title, waited for up to 5 s.
HWND FindDialog(const wchar_t* title) {
    for (int i = 0; i < 500; ++i) {
        // "#32770" is the system's own class for dialogs, which covers both message boxes and the
        // open-file dialog. The title must match exactly.
        if (HWND found = FindWindowW(L"#32770", title)) return found;
        Sleep(10);
    }
    return nullptr;
}

class Win32 : public ::testing::Test {
  protected:
    // Each test gets a fresh backend, window and canvas, and TearDown ends the backend again, so
    // timers, shortcuts and window state do not carry over.
    void SetUp() override {
        ASSERT_TRUE(gui::InitGui());
        ASSERT_TRUE(gui::OpenWindow(Window, Place.X, Place.Y, Place.Width, Place.Height,
                                    "Probe \xE2\x9C\x93", gui::WindowBorderless,
                                    gui::Rgb(10, 200, 30)));
        ASSERT_TRUE(gui::CreateCanvas(Canvas, Window, CanvasPlace.X, CanvasPlace.Y,
                                      CanvasPlace.Width, CanvasPlace.Height));
        Collect(300); // shown and painted
    }
    void TearDown() override { gui::EndGui(); }
};

TEST_F(Win32, WindowIsPlacedLayeredAndShowsTheComposedFace) {
    HWND handle = HandleOf(Window);
    ASSERT_NE(handle, nullptr);
    RECT frame;
    GetWindowRect(handle, &frame);
    EXPECT_EQ(frame.left, Place.X);
    EXPECT_EQ(frame.top, Place.Y);
    EXPECT_EQ(frame.right - frame.left, Place.Width);
    EXPECT_EQ(frame.bottom - frame.top, Place.Height);
    const LONG_PTR style = GetWindowLongPtrW(handle, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_CAPTION);
    wchar_t caption[32] = {};
    GetWindowTextW(handle, caption, 32);
    // The title went in as UTF-8, where E2 9C 93 is the check mark U+2713; the window must hold it
    // as one wide character.
    EXPECT_STREQ(caption, L"Probe \u2713");

    ASSERT_TRUE(gui::StartDrawing(Canvas));
    gui::Box(0, 0, 100, 60, gui::Rgb(200, 20, 40));
    gui::StopDrawing();
    // Drawing changes the canvas, but the window shows it after its next paint, which needs the
    // loop to run.
    Collect(200);
    EXPECT_EQ(ShownPixel(5, 5), RGB(10, 200, 30));                                   // background
    EXPECT_EQ(ShownPixel(CanvasPlace.X + 50, CanvasPlace.Y + 30), RGB(200, 20, 40)); // canvas

    BYTE alpha = 0;
    DWORD flags = 0;
    // Checked before any opacity is set: the window has to be layered from the start.
    EXPECT_TRUE(GetWindowLongPtrW(handle, GWL_EXSTYLE) & WS_EX_LAYERED);
    gui::SetWindowOpacity(Window, 128);
    ASSERT_TRUE(GetLayeredWindowAttributes(handle, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 128);
    EXPECT_TRUE(flags & LWA_ALPHA);

    // The flag is read before, during and after, so a window that was on top all along would fail.
    EXPECT_FALSE(GetWindowLongPtrW(handle, GWL_EXSTYLE) & WS_EX_TOPMOST);
    gui::SetWindowTopmost(Window, true);
    EXPECT_TRUE(GetWindowLongPtrW(handle, GWL_EXSTYLE) & WS_EX_TOPMOST);
    gui::SetWindowTopmost(Window, false);
    EXPECT_FALSE(GetWindowLongPtrW(handle, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(Win32, MouseEntersMovesPressesAndLeaves) {
    const int cx = Place.X + CanvasPlace.X + 10, cy = Place.Y + CanvasPlace.Y + 10;
    // Starts on a bare part of the window, at client (200, 150), outside the canvas. The next move
    // then crosses into the canvas, which is what produces the enter event.
    MouseTo(Place.X + 200, Place.Y + 150);
    EXPECT_EQ(WaitFor(gui::EventMouseMove).Gadget, -1);
    MouseTo(cx, cy);
    gui::Event enter = WaitFor(gui::EventMouseEnter);
    EXPECT_EQ(enter.Gadget, Canvas);
    EXPECT_EQ(enter.Window, Window);
    gui::Point at = gui::CursorPosition();
    EXPECT_EQ(at.X, cx);
    EXPECT_EQ(at.Y, cy);
    // The release is sent at once too, so no button is held when the cursor leaves the window
    // below.
    MouseButton(true);
    MouseButton(false);
    gui::Event press = WaitFor(gui::EventLeftButtonDown);
    EXPECT_EQ(press.Gadget, Canvas);
    MouseTo(Place.X + Place.Width + 100, Place.Y + 10); // off the window
    gui::Event leave = WaitFor(gui::EventMouseLeave);
    EXPECT_EQ(leave.Gadget, Canvas);
}

TEST_F(Win32, ShortcutsMatchTheirModifiersExactly) {
    gui::AddShortcut(Window, gui::KeyA + ('O' - 'A'), gui::ModControl, 1);
    gui::AddShortcut(Window, gui::KeyA + ('X' - 'A'), gui::ModAlt, 2);
    gui::AddShortcut(Window, gui::KeyAdd, 0, 3);
    gui::AddShortcut(Window, gui::KeyA + ('O' - 'A'), gui::ModControl | gui::ModShift, 4);
    // Synthetic keys go to the foreground window, so this one has to be in front before they are
    // sent.
    SetForegroundWindow(HandleOf(Window));
    Collect(100);
    Keys({VK_CONTROL}, 'O');
    Keys({VK_CONTROL, VK_SHIFT}, 'O');
    Keys({VK_SHIFT}, 'O'); // no shortcut of its own
    Keys({VK_MENU}, 'X');
    Keys({}, VK_ADD);
    Keys({}, 'O');
    std::vector<int> ids;
    for (const gui::Event& e : Collect(800))
        if (e.Kind == gui::EventShortcut) ids.push_back(e.Id);
    // The two combinations that match nothing, Shift+O and plain O, must add no id. Ctrl+Shift+O
    // gives 4 alone, so the looser Ctrl+O must not fire along with it.
    EXPECT_EQ(ids, (std::vector<int>{1, 4, 2, 3}));
}

TEST_F(Win32, TimersComeThroughTheQueueAndOtherThreadsWakeTheWait) {
    const auto start = Clock::now();
    gui::AddWindowTimer(Window, 9, 80);
    gui::Event e = WaitFor(gui::EventTimer);
    EXPECT_EQ(e.Id, 9);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(79));
    // Removed here, or its later ticks would be taken for the other thread's timer in the wait
    // below.
    gui::RemoveWindowTimer(Window, 9);

    // A timer added by another thread ends an endless wait.
    std::thread adder([] {
        // The pause lets the main thread enter its wait first, so the new timer has to interrupt a
        // wait already under way.
        Sleep(100);
        gui::AddWindowTimer(Window, 10, 1);
    });
    const auto waited = Clock::now();
    e = WaitFor(gui::EventTimer, 5000); // without the wake: its first wait runs out first
    adder.join();
    EXPECT_EQ(e.Id, 10);
    // Half of the 5 s allowed, which tells a real wake from a wait that simply ran out.
    EXPECT_LT(Clock::now() - waited, std::chrono::milliseconds(2500));
    gui::RemoveWindowTimer(Window, 10);
}

TEST_F(Win32, MediaKeysBecomeMediaCommandsWhileTheControlsRun) {
    HWND handle = HandleOf(Window);
    // Mimics the system's message, which carries the command in the high word of lParam; the low
    // word, for held keys, stays 0.
    const auto command = [handle](int appCommand) {
        PostMessageW(handle, WM_APPCOMMAND, WPARAM(handle), MAKELPARAM(0, appCommand));
    };
    command(APPCOMMAND_MEDIA_NEXTTRACK);
    EXPECT_EQ(WaitFor(gui::EventMediaCommand, 300).Kind, gui::EventNone); // not offered
    ASSERT_TRUE(gui::StartMediaControls({"probe", "Probe", "probe", {}}));
    command(APPCOMMAND_MEDIA_PLAY_PAUSE);
    command(APPCOMMAND_MEDIA_STOP);
    command(APPCOMMAND_VOLUME_UP); // not the player's
    command(APPCOMMAND_MEDIA_NEXTTRACK);
    SetForegroundWindow(handle);
    Keys({}, VK_MEDIA_NEXT_TRACK); // the key itself, turned into the command by the system
    std::vector<int> ids;
    for (const gui::Event& e : Collect(500))
        if (e.Kind == gui::EventMediaCommand) ids.push_back(e.Id);
    // The last two are the posted command and the real key. The volume command leaves no entry,
    // and the order is that of sending.
    EXPECT_EQ(ids, (std::vector<int>{gui::MediaPlayPause, gui::MediaStop, gui::MediaNext,
                                     gui::MediaNext}));
}

// A drop as the shell hands it: a DROPFILES block of wide paths.
void PostDrop(HWND handle, const std::wstring& names) {
    const size_t bytes = sizeof(DROPFILES) + (names.size() + 1) * sizeof(wchar_t);
    // GHND gives movable memory filled with zeros, so the header fields not set below are 0.
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // The list's distance from the start of the block; the names are copied right behind the
    // header, at drop + 1.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(drop + 1, names.c_str(), (names.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    PostMessageW(handle, WM_DROPFILES, WPARAM(memory), 0);
}

TEST_F(Win32, DroppedFilesArriveAsPathsInOrderOnlyWhereAccepted) {
    HWND handle = HandleOf(Window);
    // The length is given because the string holds a zero between the two paths; without it the
    // text would end after the first.
    const std::wstring names(L"C:\\Music\\\u00e9t\u00e9 two.flac\0C:\\a.wav\0", 30);
    // The same drop is posted before and after acceptance, so the flag alone decides whether an
    // event comes.
    PostDrop(handle, names);
    EXPECT_EQ(WaitFor(gui::EventFilesDropped, 300).Kind, gui::EventNone);
    gui::EnableWindowDrop(Window, true);
    EXPECT_TRUE(GetWindowLongPtrW(handle, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    PostDrop(handle, names);
    gui::Event e = WaitFor(gui::EventFilesDropped);
    EXPECT_EQ(e.Window, Window);
    // The paths arrive as UTF-8 with forward slashes, joined by a line feed.
    EXPECT_EQ(e.Files, "C:/Music/\xC3\xA9t\xC3\xA9 two.flac\nC:/a.wav");
}

TEST_F(Win32, MinimiseRestoreAndCloseRequests) {
    HWND handle = HandleOf(Window);
    gui::MinimizeWindow(Window);
    EXPECT_EQ(WaitFor(gui::EventMinimized).Window, Window);
    EXPECT_TRUE(IsIconic(handle));
    gui::ActivateWindow(Window);
    Collect(200);
    EXPECT_FALSE(IsIconic(handle));
    RECT frame;
    GetWindowRect(handle, &frame);
    // Windows moves a minimised window far off the screen, so both the system's and the backend's
    // position must be back at the old place.
    EXPECT_EQ(frame.left, Place.X);
    EXPECT_EQ(gui::WindowRect(Window).X, Place.X);
    PostMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitFor(gui::EventCloseRequest).Window, Window);
    EXPECT_TRUE(IsWindow(handle)); // the program decides
}

TEST_F(Win32, TheDragMovesTheWindowWithTheHeldButton) {
    const int x = Place.X + 200, y = Place.Y + 150;
    MouseTo(x, y);
    MouseButton(true);
    // The press must have reached the program first, since the drag follows a button that is
    // already held.
    ASSERT_EQ(WaitFor(gui::EventLeftButtonDown).Window, Window);
    // StartWindowDrag keeps the main thread until the button is released, so another thread has to
    // move the mouse and let go. Ten steps of (6, 4) make the (60, 40) expected below.
    std::thread mover([x, y] {
        for (int step = 1; step <= 10; ++step) {
            Sleep(30);
            MouseTo(x + step * 6, y + step * 4);
        }
        Sleep(50);
        MouseButton(false);
    });
    gui::StartWindowDrag(Window); // returns with the release
    mover.join();
    Collect(200);
    EXPECT_EQ(gui::WindowRect(Window).X, Place.X + 60);
    EXPECT_EQ(gui::WindowRect(Window).Y, Place.Y + 40);
    RECT frame;
    GetWindowRect(HandleOf(Window), &frame);
    EXPECT_EQ(frame.left, Place.X + 60);

    // A click already released moves nothing.
    gui::StartWindowDrag(Window);
    EXPECT_EQ(gui::WindowRect(Window).X, Place.X + 60);
}

TEST_F(Win32, MessageBoxesFromOtherThreadsAreShownByTheMainThread) {
    // Shared by the helper threads and the main loop, hence atomic. shown ends up true only if the
    // box was topmost, held the right text and went away when asked.
    std::atomic<bool> shown{false}, done{false};
    // This thread stays inside ShowMessageBox until the box is closed, while the main thread's
    // WaitEvent shows it.
    std::thread asker([] {
        gui::ShowMessageBox("Probe box", "Something \xE2\x9C\x93",
                            gui::MessageIconError | gui::MessageSystemModal);
    });
    std::thread closer([&shown, &done] {
        HWND box = FindDialog(L"Probe box");
        if (!box) {
            done = true;
            return;
        }
        shown = (GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        wchar_t text[64] = {};
        GetDlgItemTextW(box, 0xFFFF, text, 64);
        if (wcscmp(text, L"Something \u2713") != 0) shown = false;
        // The end-request path: closed from another thread.
        gui::backend::CloseModals();
        // Allows up to 2 s for the box to go. With the 5 s of FindDialog that makes 7, inside the
        // 8 s the main loop runs.
        for (int i = 0; i < 200 && IsWindow(box); ++i)
            Sleep(10);
        if (IsWindow(box)) {
            shown = false;
            PostMessageW(box, WM_COMMAND, IDOK, 0); // fails the test rather than hang it
        }
        done = true;
    });
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(8) && !done)
        gui::WaitEvent(50); // the box is shown in here, and its own loop runs until closed
    closer.join();
    asker.join();
    EXPECT_TRUE(shown);
}

TEST_F(Win32, OpenDialogOffersTheFiltersAndGivesTheChosenPaths) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "tindor-win32-dialog";
    std::filesystem::create_directories(folder);
    for (const char* name : {"a.flac", "b.FLAC", "c.wav"})
        std::ofstream(folder / name) << "x";
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    std::atomic<int> filters{0};
    // OpenFileDialog holds the main thread until it is answered, so a second thread finds the
    // dialog and fills it in.
    std::thread answer([&filters] {
        HWND dialog = FindDialog(L"Open probe");
        if (!dialog) {
            gui::backend::CloseModals(); // fails the test rather than hang it
            return;
        }
        HWND types = GetDlgItem(dialog, cmb1);
        filters = int(SendMessageW(types, CB_GETCOUNT, 0, 0));
        // The name box: edt1 in the older dialog, the combo box cmb13 in the newer.
        for (int box : {edt1, cmb13})
            SetDlgItemTextW(dialog, box, L"\"c.wav\" \"a.flac\"");
        // Posted rather than sent, so this thread does not wait inside the dialog's own closing
        // and can watch for its end.
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        for (int i = 0; i < 300 && IsWindow(dialog); ++i)
            Sleep(10);
        if (IsWindow(dialog)) gui::backend::CloseModals();
    });
    std::vector<std::string> paths =
        gui::OpenFileDialog("Open probe", "Lossless|*.flac;*.wav|All files|*.*", true);
    answer.join();
    // Put back before the folder is removed, because Windows does not delete a folder that is a
    // process's current one.
    std::filesystem::current_path(before);
    // The filter text holds pairs of a label and its patterns, so its four parts make two entries
    // in the type box.
    EXPECT_EQ(filters.load(), 2);
    ASSERT_EQ(paths.size(), 2u);
    const std::string base = folder.generic_string();
    // The paths follow the order of the names as typed, c.wav first, not the order of the
    // alphabet.
    EXPECT_EQ(paths[0], base + "/c.wav");
    EXPECT_EQ(paths[1], base + "/a.flac");
    std::filesystem::remove_all(folder);
}

} // namespace
