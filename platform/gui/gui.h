// The GUI runtime: windows and gadgets by number, canvases with immediate drawing, fonts,
// pictures, window timers, keyboard shortcuts, the event queue, drops, message boxes and
// the open-file dialog. One interface, three backends (gtk/, win32/, headless/); a program
// links one.
//
// Threads: everything belongs to the main thread (the one that called InitGui), except
// ShowMessageBox (any thread: shown by the main thread, the caller blocks until it is
// closed), AddWindowTimer / RemoveWindowTimer (any thread) and WindowExists (any thread).
// PollEvent and WaitEvent return no event at once off the main thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace gui {

constexpr uint32_t Infinite = 0xFFFFFFFFu;

struct Rect {
    int X, Y, Width, Height;
};
struct Point {
    int X, Y;
};

// Colours are 0xAARRGGBB. Rgb() is opaque; only the alpha-blending drawing mode and
// DrawImageAlpha look at the alpha byte.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (a & 255) << 24 | (r & 255) << 16 | (g & 255) << 8 | (b & 255);
}
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return Rgba(r, g, b, 255);
}

// Opens the display (the GTK backend on X11), loads the fonts' aliases, marks the calling
// thread as the main thread and installs the message-box service of the OS layer.
// False when no display can be opened. Calling it again does nothing and returns true.
bool InitGui();
// Closes every window and releases the runtime's fonts and pictures that remain.
void EndGui();

// ---- Windows -------------------------------------------------------------------------
enum WindowFlags : uint32_t {
    WindowBorderless = 1, // no frame or caption; focus when shown; a taskbar entry
    WindowCentred = 2,    // x and y are ignored
    WindowTopmost = 4,    // kept above all other windows
    WindowInvisible = 8,  // built hidden; ActivateWindow shows it
};

// Replaces a window of the same number. False when the window cannot be made.
bool OpenWindow(int window, int x, int y, int width, int height, const std::string& caption,
                uint32_t flags, uint32_t background);
void CloseWindow(int window);
bool WindowExists(int window); // any thread
// Shows the window if hidden, raises it and gives it the keyboard focus.
void ActivateWindow(int window);
void MinimizeWindow(int window);
void SetWindowTopmost(int window, bool topmost);
// A disabled window reports no mouse, key or drop events.
void EnableWindowInput(int window, bool enabled);
// Opacity 0..255, kept and readable even where no compositor shows it. -1: no window.
void SetWindowOpacity(int window, int alpha);
int WindowOpacity(int window);
// Screen rectangle; all zero for a window that does not exist.
Rect WindowRect(int window);
// The native window handle the audio engine is given; 0 for no window.
uintptr_t WindowHandle(int window);
// Moves the window with the mouse from the last left-button press, as a drag on a system
// caption would.
void StartWindowDrag(int window);
// Dropped file lists arrive as EventFilesDropped.
void EnableWindowDrop(int window, bool enabled);

// ---- Fonts ---------------------------------------------------------------------------
struct Font;
// A face by name ("Tahoma", "Segoe UI", "Segoe UI Light" resolve through the runtime's
// aliases) and size in points at 96 dpi. Null when no font of that face can be loaded.
Font* LoadFont(const std::string& face, int points);
void FreeFont(Font* font);
// The font of labels created without one (null: the runtime's own default).
void SetDefaultGadgetFont(Font* font);

// ---- Pictures ------------------------------------------------------------------------
struct Image;
// PNG or JPEG of up to 16384 pixels a side and 16 megapixels; null when the data cannot be
// decoded (a bigger picture counts as one that cannot).
Image* LoadImageFile(const std::string& path);
Image* LoadImageMemory(const void* data, size_t size);
// Smooth resampling to any size; the aspect ratio is not kept. Null for a size below 1 or
// beyond the picture limits (16384 a side, 16 megapixels).
Image* ResizeImage(const Image* image, int width, int height);
// A copy of the rectangle (clipped to the picture); null when nothing of it lies inside.
Image* CopyImageRect(const Image* image, int x, int y, int width, int height);
void FreeImage(Image* image);
int ImageWidth(const Image* image);
int ImageHeight(const Image* image);
// 0xAARRGGBB, not premultiplied; 0 outside the picture.
uint32_t ImagePixel(const Image* image, int x, int y);

// ---- Gadgets -------------------------------------------------------------------------
// Numbers are global across windows; a gadget of an existing number is replaced. Each
// gadget lies above those created before it. Positions are window-client pixels.
bool CreateCanvas(int gadget, int window, int x, int y, int width, int height);

enum LabelFlags : uint32_t { LabelLeft = 0, LabelCentred = 1 };
struct LabelStyle {
    Font* TextFont; // null: the default gadget font
    uint32_t TextColour;
    uint32_t BackColour;
    uint32_t Flags; // LabelFlags
};
bool CreateTextLabel(int gadget, int window, int x, int y, int width, int height,
                     const std::string& text, const LabelStyle& style);
// The picture is copied; the caller may free its own.
bool CreatePicture(int gadget, int window, int x, int y, const Image* image);

bool GadgetExists(int gadget);
void FreeGadget(int gadget);
void ResizeGadget(int gadget, int x, int y, int width, int height);
void HideGadget(int gadget, bool hidden);
// Screen rectangle; all zero for a gadget that does not exist.
Rect GadgetRect(int gadget);
void SetGadgetText(int gadget, const std::string& text);
std::string GadgetText(int gadget);
void SetGadgetTextColour(int gadget, uint32_t colour);
uint32_t GadgetTextColour(int gadget);
void SetGadgetBackColour(int gadget, uint32_t colour);
void SetGadgetFont(int gadget, Font* font);

// ---- Drawing on canvases -------------------------------------------------------------
// Drawing goes to the canvas at once and stays. StartDrawing fails, and the calls below
// draw nothing, for a gadget that is not a canvas. StopDrawing shows the result.
bool StartDrawing(int canvas);
void StopDrawing();

enum DrawMode : uint32_t {
    DrawOpaque = 0,     // colours replace pixels; the alpha byte is ignored
    DrawAlphaBlend = 1, // boxes and circles blend their RGBA colour over the canvas
};
void SetDrawMode(DrawMode mode);
void Box(int x, int y, int width, int height, uint32_t colour);
// One-pixel lines, not antialiased, both ends drawn. Line takes a start and an extent in
// pixels counted from the start: (x, y, 15, -15) ends at (x + 14, y - 14); an extent of 0
// counts as 1.
void LineXY(int x1, int y1, int x2, int y2, uint32_t colour);
void Line(int x, int y, int width, int height, uint32_t colour);
// Fills the pixels whose centres lie within radius + 1/2 of the centre pixel's centre
// (dx*dx + dy*dy <= r*r + r); see platform/gui/README.md.
void Circle(int x, int y, int radius, uint32_t colour);
// Text always has a transparent background; the font is the one set by SetDrawFont.
void SetDrawFont(Font* font);
void DrawString(int x, int y, const std::string& text, uint32_t colour);
int TextWidth(const std::string& text);
int TextHeight(const std::string& text);
void DrawImage(const Image* image, int x, int y);
// Blends the picture with its own alpha channel, scaled by alpha 0..255.
void DrawImageAlpha(const Image* image, int x, int y, int alpha);

// ---- Timers and shortcuts ------------------------------------------------------------
// At most one event per timer is pending; re-adding an id restarts it with the new period;
// none arrives after removal. Any thread.
void AddWindowTimer(int window, int id, uint32_t periodMs);
void RemoveWindowTimer(int window, int id);

// Virtual keys with the numbers of the Windows virtual-key codes.
enum Key : uint32_t {
    KeyReturn = 0x0D,
    KeyEscape = 0x1B,
    KeySpace = 0x20,
    KeyUp = 0x26,
    KeyDown = 0x28,
    KeyDelete = 0x2E,
    KeyA = 0x41, // KeyA + n for the letters A..Z
    KeyZ = 0x5A,
    KeyAdd = 0x6B,      // keypad plus
    KeySubtract = 0x6D, // keypad minus
};
enum Modifiers : uint32_t { ModShift = 1, ModControl = 2, ModAlt = 4 };
// Shift, Control and Alt must match exactly; Num Lock and Caps Lock are ignored.
void AddShortcut(int window, uint32_t key, uint32_t modifiers, int id);
void RemoveShortcuts(int window);

// ---- Events --------------------------------------------------------------------------
enum EventKind : uint32_t {
    EventNone = 0,
    EventLeftButtonDown, // Gadget: the topmost visible gadget under the cursor, or -1
    EventMouseEnter,     // the cursor entered canvas Gadget
    EventMouseLeave,     // the cursor left canvas Gadget
    EventMouseMove,      // Gadget as for a press
    EventShortcut,       // Id: the shortcut's id
    EventTimer,          // Id: the timer's id
    EventFilesDropped,   // Files: local paths joined by line feeds, in the order given
    EventMinimized,
    EventRestored,
    EventCloseRequest,
    EventMediaCommand, // Id: a gui::MediaCommand from the desktop (media_controls.h); Window -1
    EventEndRequest,   // Id: the request's signal number (see TakeEndRequests); Window -1
};
struct Event {
    EventKind Kind;
    int Window;
    int Gadget;
    int Id;
    std::string Files;
};
// Waits up to ms milliseconds (Infinite: without limit); Kind EventNone when none came.
Event WaitEvent(uint32_t ms = Infinite);
// Takes one pending event without waiting. Taking an event and ignoring it is how a long
// task keeps the windows painted.
Event PollEvent();
// The cursor's screen position, at any time.
Point CursorPosition();

// From now on requests from outside to end the program (a kill or a log-out: SIGTERM; a
// closed terminal or session: SIGHUP) no longer end it at once. The first one is delivered
// once as EventEndRequest, and EndRequested gives it from then on (also when a poll has taken
// the event): a loop looks at it before each wait. While one is pending, boxes and file
// dialogs on screen are closed and no new ones are shown (a box counts as closed, a dialog as
// cancelled), so that the program comes to its end. False when they cannot be taken.
bool TakeEndRequests();
// The signal number of the first end request, 0 for none. Any thread.
int EndRequested();

// ---- Message boxes and the open-file dialog ------------------------------------------
// Style bits as the Windows message box has them; the box has one OK button.
enum MessageStyle : uint32_t {
    MessageIconError = 0x10,
    MessageIconInformation = 0x40,
    MessageSystemModal = 0x1000,
};
// Blocks until the box is closed. Works before any window exists and on any thread; a
// request from another thread is shown by the main thread, in its event waits and inside
// the OS layer's sleeps and waits.
void ShowMessageBox(const std::string& title, const std::string& text, uint32_t style);
// Run on the main thread just before each box shows, so that what the program publishes to
// the desktop (its media status) is current while a modal box holds the event loop; nullptr
// for none.
void SetBeforeMessageBox(void (*hook)());

// filters: "display|pattern|display|pattern", patterns within a filter joined by ";" and
// matched without regard to letter case; the first filter is selected. The chosen paths in
// the order the user chose them; empty when cancelled.
std::vector<std::string> OpenFileDialog(const std::string& title, const std::string& filters,
                                        bool multiple);

} // namespace gui

// For shared libraries loaded later (the ALAC plug-in finds it with dlsym): a message box
// through the program's own runtime, style bits as above. Answers 1 (OK) when closed.
extern "C" int32_t PlatformMessageBox(const char* title, const char* text, uint32_t style);
