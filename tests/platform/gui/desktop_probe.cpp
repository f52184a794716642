// Runs on the GTK backend under the desktop test: a borderless 822 x 520 window with known
// drawings; it prints what it receives, one line per event, and acts on a few shortcuts.
#include "platform/gui/gui.h"
#include "platform/os/threads.h"
#include "tests/platform/gui/drag_source.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr int Main = 1;
// The player's own list: all accepted types, then CUE sheets alone.
constexpr const char* AudioFilters =
    "*.WAV,*.FLAC,*.AIFF,*.AIF,*.M4A,*.CUE|*.WAV;*.FLAC;*.AIFF;*.AIF;*.M4A;*.CUE|Cue (*.CUE)|*.CUE";
enum Shortcuts {
    Next = 1,
    MoveUp,
    VolumeUp,
    VolumeDown,
    OpenDialog,
    Box,
    ThreadBox,
    Quit,
    LibraryBox,
    Where,
    DropSource,
    ThreadTimer,
    Minimize,
    FadeIn
};

// Offers two files as a file manager offers them.
void OpenDropSource() {
    drag_source::Open("file:///music/a%20b.wav\r\nfile:///music/Caf%C3%A9.flac\r\n");
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void Build(gui::Font* font) {
    gui::OpenWindow(Main, 0, 0, 822, 520, "Tindor light",
                    gui::WindowBorderless | gui::WindowCentred, gui::Rgb(18, 162, 178));
    gui::CreateTextLabel(2, Main, 0, 0, 726, 24, "    Tindor light",
                         {font, gui::Rgb(207, 239, 255), gui::Rgb(2, 146, 162), gui::LabelLeft});
    gui::CreateCanvas(10, Main, 100, 100, 60, 40);
    gui::StartDrawing(10);
    gui::Box(0, 0, 60, 40, gui::Rgb(200, 0, 0));
    gui::LineXY(5, 5, 50, 5, gui::Rgb(255, 255, 255));
    gui::StopDrawing();
    gui::CreateCanvas(11, Main, 300, 100, 40, 40);
    gui::StartDrawing(11);
    gui::Box(0, 0, 40, 40, gui::Rgb(255, 255, 255));
    gui::Circle(20, 20, 4, gui::Rgb(0, 0, 255));
    gui::SetDrawMode(gui::DrawAlphaBlend);
    gui::Box(0, 30, 40, 10, gui::Rgba(6, 60, 68, 32));
    gui::StopDrawing();
    gui::AddShortcut(Main, gui::KeyA + ('N' - 'A'), 0, Next);
    gui::AddShortcut(Main, gui::KeyUp, gui::ModShift, MoveUp);
    gui::AddShortcut(Main, gui::KeyAdd, 0, VolumeUp);
    gui::AddShortcut(Main, gui::KeySubtract, 0, VolumeDown);
    gui::AddShortcut(Main, gui::KeyA + ('O' - 'A'), 0, OpenDialog);
    gui::AddShortcut(Main, gui::KeyA + ('M' - 'A'), 0, Box);
    gui::AddShortcut(Main, gui::KeyA + ('T' - 'A'), 0, ThreadBox);
    // Not Escape: a test that closes a dialog with Escape may press it once too often.
    gui::AddShortcut(Main, gui::KeyA + ('Q' - 'A'), 0, Quit);
    gui::AddShortcut(Main, gui::KeyA + ('L' - 'A'), 0, LibraryBox);
    gui::AddShortcut(Main, gui::KeyA + ('W' - 'A'), 0, Where);
    gui::AddShortcut(Main, gui::KeyA + ('D' - 'A'), 0, DropSource);
    gui::AddShortcut(Main, gui::KeyA + ('R' - 'A'), 0, ThreadTimer);
    gui::AddShortcut(Main, gui::KeyA + ('Z' - 'A'), 0, Minimize);
    gui::AddShortcut(Main, gui::KeyA + ('F' - 'A'), 0, FadeIn);
    gui::EnableWindowDrop(Main, true);
}

// A message box asked for by a second thread while the main thread sleeps in the platform.
void ThreadedBox() {
    std::atomic<bool> done{false};
    std::thread loader([&] {
        gui::ShowMessageBox("Loader", "Can't open the file", gui::MessageIconError);
        done = true;
    });
    while (!done)
        os::Sleep(20);
    loader.join();
    Say("thread box closed");
}

// A window built invisible and transparent, shown and faded in between the platform's
// sleeps, with no event wait: its face must be painted by the end of the fade. The probe then
// keeps away from event waits until the test has looked (it creates the file "looked").
void FadeInWindow() {
    constexpr int Faded = 3;
    gui::OpenWindow(Faded, 40, 700, 200, 100, "faded", gui::WindowBorderless | gui::WindowInvisible,
                    gui::Rgb(0, 0, 255));
    gui::CreateCanvas(30, Faded, 50, 25, 100, 50);
    gui::StartDrawing(30);
    gui::Box(0, 0, 100, 50, gui::Rgb(200, 0, 0));
    gui::StopDrawing();
    gui::SetWindowOpacity(Faded, 0);
    gui::ActivateWindow(Faded);
    os::Sleep(20);
    for (int alpha = 5; alpha <= 255; alpha += 5) {
        gui::SetWindowOpacity(Faded, alpha);
        os::Sleep(1);
    }
    Say("faded " + std::to_string(gui::WindowOpacity(Faded)));
    for (int i = 0; i < 500 && access("looked", F_OK) != 0; ++i)
        os::Sleep(20);
    gui::CloseWindow(Faded);
    gui::ActivateWindow(Main); // without a window manager the focus would stay nowhere
}

} // namespace

int main() {
    if (!gui::InitGui()) {
        Say("no display");
        return 1;
    }
    gui::Font* font = gui::LoadFont("Segoe UI Light", 12);
    Build(font);
    if (!gui::TakeEndRequests()) Say("end requests not taken");
    // Let the window map and paint before the test looks at it.
    while (gui::WaitEvent(300).Kind != gui::EventNone) {
    }
    gui::Rect r = gui::WindowRect(Main);
    gui::Rect c = gui::GadgetRect(10);
    Say("ready " + std::to_string(r.X) + " " + std::to_string(r.Y) + " " + std::to_string(c.X) +
        " " + std::to_string(c.Y));
    for (;;) {
        gui::Event e = gui::WaitEvent();
        switch (e.Kind) {
        case gui::EventShortcut:
            Say("shortcut " + std::to_string(e.Id));
            if (e.Id == OpenDialog) {
                std::string line = "dialog";
                for (const std::string& path :
                     gui::OpenFileDialog("Open Audio files", AudioFilters, true))
                    line += " " + path;
                Say(line);
            } else if (e.Id == Box) {
                gui::ShowMessageBox("ASIO", "Selected device doesn't support Quorvane engine.",
                                    gui::MessageIconInformation | gui::MessageSystemModal);
                Say("box closed");
            } else if (e.Id == ThreadBox) {
                ThreadedBox();
            } else if (e.Id == LibraryBox) {
                // The box comes from inside dlopen, through the exported entry point.
                void* library = dlopen(TINDOR_LIB_DIR "gui_attach_box.so", RTLD_NOW);
                if (library) dlclose(library);
                Say(library ? "library box closed" : "library not loaded");
            } else if (e.Id == ThreadTimer) {
                // Added by another thread, as the loader adds its end-check timer.
                std::thread([] { gui::AddWindowTimer(Main, 119, 100); }).join();
            } else if (e.Id == FadeIn) {
                FadeInWindow();
            } else if (e.Id == Minimize) {
                gui::MinimizeWindow(Main);
            } else if (e.Id == DropSource) {
                OpenDropSource();
                Say("source open");
            } else if (e.Id == Where) {
                gui::Rect r = gui::WindowRect(Main);
                gui::Rect c = gui::GadgetRect(10);
                Say("where " + std::to_string(r.X) + " " + std::to_string(r.Y) + " " +
                    std::to_string(c.X) + " " + std::to_string(c.Y));
            } else if (e.Id == Quit) {
                gui::EndGui();
                gui::FreeFont(font);
                Say("bye");
                return 0;
            }
            break;
        case gui::EventLeftButtonDown: {
            gui::Point p = gui::CursorPosition();
            Say("press " + std::to_string(e.Gadget) + " " + std::to_string(p.X) + " " +
                std::to_string(p.Y));
            if (e.Gadget == 2) gui::StartWindowDrag(Main); // the title bar moves the window
            break;
        }
        case gui::EventFilesDropped: {
            std::string files = e.Files;
            for (char& c : files)
                if (c == '\n') c = '|';
            Say("drop " + files);
            break;
        }
        case gui::EventTimer:
            gui::RemoveWindowTimer(Main, e.Id);
            Say("timer " + std::to_string(e.Id) + (os::OnMainThread() ? " on main" : " elsewhere"));
            break;
        case gui::EventMinimized:
            Say("minimized");
            break;
        case gui::EventRestored:
            Say("restored");
            break;
        case gui::EventMouseEnter:
            Say("enter " + std::to_string(e.Gadget));
            break;
        case gui::EventMouseLeave:
            Say("leave " + std::to_string(e.Gadget));
            break;
        case gui::EventEndRequest:
            Say("end request " + std::to_string(e.Id) + " " + std::to_string(gui::EndRequested()));
            gui::EndGui();
            gui::FreeFont(font);
            return 0;
        default:
            break;
        }
    }
}
