// Inside the GUI runtime: the records both backends share, and what a backend provides.
// Windows and gadgets are kept here, so both backends hit-test, route input, queue events
// and compose a window's face the same way; a backend only shows it and feeds input in.
#pragma once
#include "platform/gui/gui.h"
#include "platform/gui/surface.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct gui::Image {
    core::Surface Pixels; // premultiplied
};

namespace gui::core {

enum class GadgetKind { Canvas, Label, Picture };

struct GadgetRecord {
    int Number = 0;
    int Window = 0;
    GadgetKind Kind = GadgetKind::Canvas;
    Rect Place{}; // window-client pixels
    bool Hidden = false;
    uint64_t Order = 0; // creation order: later lies above
    Surface Pixels;     // the canvas (opaque) or the picture (premultiplied)
    std::string Text;
    Font* TextFont = nullptr;
    uint32_t TextColour = 0;
    uint32_t BackColour = 0;
    uint32_t Flags = 0;
};

struct Shortcut {
    uint32_t Key;
    uint32_t Modifiers;
    int Id;
};

struct WindowRecord {
    int Number = 0;
    Rect Place{}; // screen pixels
    std::string Caption;
    uint32_t Flags = 0;
    uint32_t Background = 0;
    int Opacity = 255;
    bool Visible = false;
    bool Minimized = false;
    bool Topmost = false;
    bool InputEnabled = true;
    bool DropEnabled = false;
    int DragCount = 0;
    uint64_t Stack = 0; // raised order among windows: larger is above
    std::vector<Shortcut> Shortcuts;
    void* Native = nullptr;
};

struct FileFilter {
    std::string Display;
    std::vector<std::string> Patterns;
};

// Main thread only.
std::map<int, WindowRecord>& Windows();
WindowRecord* FindWindowRecord(int window);
GadgetRecord* FindGadget(int gadget);
// A window's gadgets in creation order.
std::vector<GadgetRecord*> GadgetsOf(int window);
// The topmost visible window, and its topmost visible gadget, under a screen point.
int WindowAt(Point screen);
int GadgetAt(int window, Point screen);
// Paints the window's face (background, then its visible gadgets) into face, made the
// window's size first; face is empty when the memory cannot be had.
void ComposeWindow(Surface& face, const WindowRecord& window);
void RaiseWindow(WindowRecord& window);
void CloseAllWindows();

// Input from a backend or a test script, on the main thread; screen coordinates.
void InputMotion(int window, Point screen);
void InputPointerLeft(int window);
void InputButtonDown(int window, Point screen);
// Lock-key states a backend passes along with the modifiers; shortcuts ignore them.
constexpr uint32_t ModNumLock = 0x100, ModCapsLock = 0x200;
void InputKey(int window, uint32_t key, uint32_t modifiers);
void InputDrop(int window, const std::string& uriList);
// Paths the system hands over as paths already (LF-joined), not as URIs.
void InputDroppedPaths(int window, const std::string& paths);
void InputMinimized(int window, bool minimized);
void InputCloseRequest(int window);
// Drops a closed window's timers and pending events.
void ForgetWindowEvents(int window);
bool QueueEmpty();
// Message boxes asked for by other threads, shown now (main thread).
void ServiceRequests();
void ResetEvents();

// The paths of a text/uri-list (local file URIs only, percent-decoded), joined by LF.
std::string PathsFromUriList(const std::string& uriList);
// "display|pattern;pattern|display|pattern" into filters; a pattern-less tail is dropped.
std::vector<FileFilter> ParseFilters(const std::string& filters);

// Makes the renderer's faces ready (once): before any text is laid out.
void LoadFaces();
void ResetDrawing();

// Read by any thread (event calls off the main thread return at once).
extern std::atomic<bool> Initialised;

} // namespace gui::core

// What a backend provides to the shared core.
namespace gui::backend {

bool Init();
void End();
Rect Screen();
bool OpenWindow(core::WindowRecord& window);
void CloseWindow(core::WindowRecord& window);
void ShowWindow(core::WindowRecord& window); // shows, raises, focuses
void MinimizeWindow(core::WindowRecord& window);
void UpdateWindow(core::WindowRecord& window); // topmost and opacity changed
void Invalidate(core::WindowRecord& window, Rect client);
void StartDrag(core::WindowRecord& window);
void UpdateDrop(core::WindowRecord& window);
uintptr_t Handle(const core::WindowRecord& window);
Point Cursor();
// Handles native events, waiting up to ms for one (or for Wake); feeds input to the core.
void Pump(uint32_t ms);
void Wake();        // any thread
void CloseModals(); // any thread: closes the boxes and file dialogs on screen
void ShowMessage(const std::string& title, const std::string& text, uint32_t style,
                 bool fromOtherThread);
std::vector<std::string> FileDialog(const std::string& title,
                                    const std::vector<core::FileFilter>& filters, bool multiple);

} // namespace gui::backend
