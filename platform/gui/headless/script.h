// The headless backend's test interface: scripted input, recorded message boxes and
// dialogs, and the pixels of canvases and windows. Windows sit on a virtual 1920 x 1080
// screen. Call these on the main thread unless a line says otherwise.
#pragma once
#include "platform/gui/gui.h"

#include <cstdint>
#include <string>
#include <vector>

namespace headless {

constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;

// Input. Events are queued as the desktop would queue them; a window that is disabled
// or does not exist under the point gets none.
void MoveCursor(int x, int y); // screen point; enter, leave and move events
void Click(int x, int y);      // moves there, then a left-button press
void PressKey(uint32_t key, uint32_t modifiers, bool numLock = false, bool capsLock = false);
void DropUris(int window, const std::string& uriList); // "text/uri-list" as a drop gives it
void RequestClose(int window);
void RestoreWindow(int window);
// The window that has the keyboard focus (the one opened or activated last), or -1.
int FocusedWindow();
bool WindowVisible(int window);
bool WindowMinimized(int window);
bool WindowTopmost(int window);
bool WindowInputEnabled(int window);
int WindowDragCount(int window); // StartWindowDrag calls
std::string WindowCaption(int window);
// The numbers of the windows that exist, in ascending order.
std::vector<int> OpenWindows();

// Called on the main thread whenever an event wait or poll finds the queue empty: a test
// feeds the next step of its script from here. Null removes it.
using IdleHook = void (*)(void* context);
void SetIdleHook(IdleHook hook, void* context);

struct MessageBoxRecord {
    std::string Title;
    std::string Text;
    uint32_t Style;
    bool FromOtherThread; // asked for by a thread other than the main thread
};
// Every box shown so far, in order. With TINDOR_HEADLESS_RECORD naming a file, each box is
// also appended there as: title TAB text TAB style (decimal) LF.
std::vector<MessageBoxRecord> MessageBoxes();
void ClearMessageBoxes();
// Called on the main thread as each box is shown (before it is answered OK).
using MessageBoxHook = void (*)(const MessageBoxRecord& box, void* context);
void SetMessageBoxHook(MessageBoxHook hook, void* context);

// The answers of the next open-file dialogs, one list per dialog; an empty list, or no list
// left, is a cancel.
void QueueFileDialogAnswer(const std::vector<std::string>& paths);
struct FileDialogRecord {
    std::string Title;
    std::string Filters;
    bool Multiple;
};
std::vector<FileDialogRecord> FileDialogs();

// Pixels, 0xAARRGGBB: a canvas's own pixel, or the window as the screen would show it
// (background, then every visible gadget in creation order). 0 outside.
uint32_t CanvasPixel(int canvas, int x, int y);
uint32_t WindowPixel(int window, int x, int y);
// A copy of the window's face as a picture (free it with gui::FreeImage).
gui::Image* WindowImage(int window);

// Forgets windows, gadgets, events, timers, records, hooks and scripted answers.
void Reset();

} // namespace headless
