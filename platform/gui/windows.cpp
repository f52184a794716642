// Windows and gadgets: the shared records, hit tests and the composed window face.
#include "platform/gui/runtime.h"
#include "platform/gui/text.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

namespace gui::core {

namespace {

// Map nodes stay put when other gadgets come or go, so a GadgetRecord pointer holds until its own
// number is freed.
std::map<int, GadgetRecord>& AllGadgets() {
    static std::map<int, GadgetRecord> gadgets;
    return gadgets;
}

// Both counters only grow here: Order fixes a gadget's painting place at creation, Stack a
// window's at each raise.
uint64_t NextOrder = 1;
uint64_t NextStack = 1;
Font* DefaultGadgetFont = nullptr;

// WindowExists may be asked from any thread: the numbers are kept apart under a lock.
std::mutex ExistingLock;
std::set<int> Existing;

// Right and bottom edges lie outside: X 10 with Width 5 takes 10 to 14, so touching rectangles
// never both match, and an empty one matches nothing.
bool Contains(Rect r, Point p) {
    return p.X >= r.X && p.X < r.X + r.Width && p.Y >= r.Y && p.Y < r.Y + r.Height;
}

// Only the surface is released; TextFont is a borrowed pointer and is left alone.
void FreeGadgetRecord(GadgetRecord& gadget) {
    gadget.Pixels = Surface{};
}

// A new canvas is white, as a fresh drawing surface is on the desktop.
Surface NewCanvas(int width, int height) {
    // The surface keeps at least one pixel each way even where Place is 0 wide; ComposeWindow
    // skips such a gadget, so that pixel never shows.
    return NewSurface(std::max(width, 1), std::max(height, 1), 0xFFFFFFFFu);
}

void InvalidateGadget(const GadgetRecord& gadget) {
    if (WindowRecord* window = FindWindowRecord(gadget.Window))
        backend::Invalidate(*window, gadget.Place);
}

// Gadget numbers are shared by all windows: reusing one frees its old gadget wherever that was.
// The window is checked first, so a failed call leaves the old gadget alone. The result points
// into the map, for the caller to fill in.
GadgetRecord* NewGadget(int number, int window, Rect place, GadgetKind kind) {
    if (!FindWindowRecord(window)) return nullptr;
    FreeGadget(number);
    GadgetRecord& gadget = AllGadgets()[number];
    gadget = GadgetRecord{};
    gadget.Number = number;
    gadget.Window = window;
    gadget.Kind = kind;
    gadget.Place = {place.X, place.Y, std::max(place.Width, 0), std::max(place.Height, 0)};
    gadget.Order = NextOrder++;
    return &gadget;
}

} // namespace

std::atomic<bool> Initialised{false};

// The backend is handed references to these records, which stay valid until the window's own entry
// is erased.
std::map<int, WindowRecord>& Windows() {
    static std::map<int, WindowRecord> windows;
    return windows;
}

WindowRecord* FindWindowRecord(int window) {
    auto it = Windows().find(window);
    return it == Windows().end() ? nullptr : &it->second;
}

GadgetRecord* FindGadget(int gadget) {
    auto it = AllGadgets().find(gadget);
    return it == AllGadgets().end() ? nullptr : &it->second;
}

// The map runs by number, so the list is sorted to creation order, oldest first: gadget 7 made
// before gadget 3 comes before it. Painting goes forwards through this list and hit testing
// backwards.
std::vector<GadgetRecord*> GadgetsOf(int window) {
    std::vector<GadgetRecord*> list;
    for (auto& [number, gadget] : AllGadgets())
        if (gadget.Window == window) list.push_back(&gadget);
    std::sort(list.begin(), list.end(),
              [](const GadgetRecord* a, const GadgetRecord* b) { return a->Order < b->Order; });
    return list;
}

int WindowAt(Point screen) {
    const WindowRecord* best = nullptr;
    for (auto& [number, window] : Windows()) {
        if (!window.Visible || window.Minimized || !Contains(window.Place, screen)) continue;
        // Pairs compare Topmost first and Stack second, so a topmost window with Stack 2 beats an
        // ordinary one with Stack 9.
        auto rank = [](const WindowRecord* w) { return std::make_pair(w->Topmost, w->Stack); };
        if (!best || rank(&window) > rank(best)) best = &window;
    }
    return best ? best->Number : -1;
}

int GadgetAt(int window, Point screen) {
    const WindowRecord* w = FindWindowRecord(window);
    if (!w) return -1;
    // Gadget places are relative to the client area: with the window at 100,50, the screen point
    // 130,70 becomes 30,20.
    Point client{screen.X - w->Place.X, screen.Y - w->Place.Y};
    auto list = GadgetsOf(window);
    // Newest first, since the newest is painted last and lies on top. A hidden gadget is passed
    // over and the one beneath it answers.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (!(*it)->Hidden && Contains((*it)->Place, client)) return (*it)->Number;
    return -1;
}

// This changes only the order WindowAt goes by; the native window is raised separately by the
// backend.
void RaiseWindow(WindowRecord& window) {
    window.Stack = NextStack++;
}

void ComposeWindow(Surface& face, const WindowRecord& window) {
    // The caller keeps the face between paints, so it is made anew only when the window's size
    // differs.
    if (face.Width != window.Place.Width || face.Height != window.Place.Height)
        face = NewSurface(window.Place.Width, window.Place.Height, 0);
    if (!face) return;
    // Everything is repainted from the background up, so freed, moved or hidden gadgets leave no
    // trace and need no erasing.
    FillRect(face, face.Bounds(), window.Background);
    for (const GadgetRecord* gadget : GadgetsOf(window.Number)) {
        const Rect& r = gadget->Place;
        if (gadget->Hidden || r.Width <= 0 || r.Height <= 0) continue;
        if (gadget->Kind == GadgetKind::Label) {
            FillRect(face, r, gadget->BackColour);
            // A label without a font follows whatever default is set at the time of painting.
            Font* font = gadget->TextFont ? gadget->TextFont : DefaultGadgetFont;
            int x = r.X;
            // A text 40 wide in a label 100 wide starts 30 in; one 140 wide starts 20 left of the
            // label, so it overhangs both sides equally.
            if (gadget->Flags & LabelCentred)
                x += (r.Width - text::Measure(font, gadget->Text).Width) / 2;
            text::Draw(face, font, x, r.Y, gadget->Text, gadget->TextColour, r);
        } else {
            PaintSurface(face, gadget->Pixels, r.X, r.Y, r);
        }
    }
}

void CloseAllWindows() {
    // Closing erases the entry, so the first one is looked up again each turn instead of keeping
    // an iterator.
    while (!Windows().empty())
        gui::CloseWindow(Windows().begin()->first);
}

} // namespace gui::core

namespace gui {

using namespace core;

bool OpenWindow(int window, int x, int y, int width, int height, const std::string& caption,
                uint32_t flags, uint32_t background) {
    // These checks come before the close below, so a refused call leaves an open window of the
    // same number as it was.
    if (!InitGui() || width <= 0 || height <= 0) return false;
    CloseWindow(window);
    WindowRecord record;
    record.Number = window;
    record.Caption = caption;
    record.Flags = flags;
    record.Background = background;
    record.Topmost = flags & WindowTopmost;
    if (flags & WindowCentred) {
        Rect screen = backend::Screen();
        // Centring replaces the x and y passed in: a width of 400 on a 1920 screen gives x 760.
        x = screen.X + (screen.Width - width) / 2;
        y = screen.Y + (screen.Height - height) / 2;
    }
    record.Place = {x, y, width, height};
    // The reference is to the record in the map, not the local one: the backend stores its native
    // pointer there, and messages find the window by number.
    WindowRecord& stored = Windows()[window] = record;
    if (!backend::OpenWindow(stored)) {
        Windows().erase(window);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(ExistingLock);
        Existing.insert(window);
    }
    if (!(flags & WindowInvisible)) ActivateWindow(window);
    return true;
}

// The order matters: the number is withdrawn first, so other threads stop seeing the window, then
// gadgets and events go, then the native window. The record is erased last because the backend
// still works on it.
void CloseWindow(int window) {
    WindowRecord* record = FindWindowRecord(window);
    if (!record) return;
    StopDrawing(); // the canvas drawn on may be one of this window's
    {
        std::lock_guard<std::mutex> lock(ExistingLock);
        Existing.erase(window);
    }
    for (auto it = AllGadgets().begin(); it != AllGadgets().end();) {
        if (it->second.Window == window) {
            FreeGadgetRecord(it->second);
            it = AllGadgets().erase(it);
        } else {
            ++it;
        }
    }
    ForgetWindowEvents(window);
    backend::CloseWindow(*record);
    Windows().erase(window);
}

bool WindowExists(int window) {
    std::lock_guard<std::mutex> lock(ExistingLock);
    return Existing.count(window) != 0;
}

// Visible and the stack number change along with the native window, so WindowAt agrees with what
// is on screen.
void ActivateWindow(int window) {
    if (WindowRecord* record = FindWindowRecord(window)) {
        record->Visible = true;
        record->Minimized = false;
        RaiseWindow(*record);
        backend::ShowWindow(*record);
    }
}

void MinimizeWindow(int window) {
    // Minimized is not set here; the Windows backend reports the change through InputMinimized
    // once the system has made it.
    if (WindowRecord* record = FindWindowRecord(window)) backend::MinimizeWindow(*record);
}

void SetWindowTopmost(int window, bool topmost) {
    if (WindowRecord* record = FindWindowRecord(window)) {
        record->Topmost = topmost;
        backend::UpdateWindow(*record);
    }
}

void EnableWindowInput(int window, bool enabled) {
    if (WindowRecord* record = FindWindowRecord(window)) record->InputEnabled = enabled;
}

void SetWindowOpacity(int window, int alpha) {
    if (WindowRecord* record = FindWindowRecord(window)) {
        // The Windows backend narrows this to a byte, where 256 would wrap round to 0; clamping
        // makes 300 fully opaque instead.
        record->Opacity = std::clamp(alpha, 0, 255);
        backend::UpdateWindow(*record);
    }
}

// The answer -1 means no such window, as 0 is a valid opacity.
int WindowOpacity(int window) {
    WindowRecord* record = FindWindowRecord(window);
    return record ? record->Opacity : -1;
}

Rect WindowRect(int window) {
    WindowRecord* record = FindWindowRecord(window);
    return record ? record->Place : Rect{};
}

uintptr_t WindowHandle(int window) {
    WindowRecord* record = FindWindowRecord(window);
    return record ? backend::Handle(*record) : 0;
}

void StartWindowDrag(int window) {
    if (WindowRecord* record = FindWindowRecord(window)) {
        // Counted before the call, because the Windows backend returns from a drag only when the
        // button is released.
        record->DragCount++;
        backend::StartDrag(*record);
    }
}

void EnableWindowDrop(int window, bool enabled) {
    if (WindowRecord* record = FindWindowRecord(window)) {
        record->DropEnabled = enabled;
        backend::UpdateDrop(*record);
    }
}

void SetDefaultGadgetFont(Font* font) {
    DefaultGadgetFont = font;
}

bool CreateCanvas(int gadget, int window, int x, int y, int width, int height) {
    GadgetRecord* record = NewGadget(gadget, window, {x, y, width, height}, GadgetKind::Canvas);
    if (!record) return false;
    record->Pixels = NewCanvas(width, height);
    InvalidateGadget(*record);
    return true;
}

bool CreateTextLabel(int gadget, int window, int x, int y, int width, int height,
                     const std::string& text, const LabelStyle& style) {
    GadgetRecord* record = NewGadget(gadget, window, {x, y, width, height}, GadgetKind::Label);
    if (!record) return false;
    record->Text = text;
    // The default is taken now, so a later SetDefaultGadgetFont does not change a label that
    // already got a font here.
    record->TextFont = style.TextFont ? style.TextFont : DefaultGadgetFont;
    record->TextColour = style.TextColour;
    record->BackColour = style.BackColour;
    record->Flags = style.Flags;
    InvalidateGadget(*record);
    return true;
}

bool CreatePicture(int gadget, int window, int x, int y, const Image* image) {
    // Checked before NewGadget, which would already have freed the old gadget of this number.
    if (!image) return false;
    int width = ImageWidth(image), height = ImageHeight(image);
    GadgetRecord* record = NewGadget(gadget, window, {x, y, width, height}, GadgetKind::Picture);
    if (!record) return false;
    record->Pixels = CopySurface(image->Pixels, image->Pixels.Bounds());
    InvalidateGadget(*record);
    return true;
}

bool GadgetExists(int gadget) {
    return FindGadget(gadget) != nullptr;
}

void FreeGadget(int gadget) {
    GadgetRecord* record = FindGadget(gadget);
    if (!record) return;
    StopDrawing();
    // This needs the record's window and place, so it comes before the erase.
    InvalidateGadget(*record);
    FreeGadgetRecord(*record);
    AllGadgets().erase(gadget);
}

void ResizeGadget(int gadget, int x, int y, int width, int height) {
    GadgetRecord* record = FindGadget(gadget);
    if (!record) return;
    // The old place is invalidated here and the new one at the end, so both the uncovered and the
    // newly covered area repaint.
    InvalidateGadget(*record);
    record->Place = {x, y, std::max(width, 0), std::max(height, 0)};
    // A picture keeps its surface at the original size; only its place changes.
    if (record->Kind == GadgetKind::Canvas) {
        StopDrawing();
        // The drawing is kept where it fits; new area starts white.
        Surface canvas = NewCanvas(width, height);
        if (canvas) PaintSurface(canvas, record->Pixels, 0, 0, canvas.Bounds());
        record->Pixels = std::move(canvas);
    }
    InvalidateGadget(*record);
}

void HideGadget(int gadget, bool hidden) {
    if (GadgetRecord* record = FindGadget(gadget)) {
        record->Hidden = hidden;
        InvalidateGadget(*record);
    }
}

// The result is in screen coordinates: a gadget at 20,10 in a window at 100,50 gives 120,60.
// Hidden gadgets answer too.
Rect GadgetRect(int gadget) {
    GadgetRecord* record = FindGadget(gadget);
    WindowRecord* window = record ? FindWindowRecord(record->Window) : nullptr;
    if (!window) return Rect{};
    return {window->Place.X + record->Place.X, window->Place.Y + record->Place.Y,
            record->Place.Width, record->Place.Height};
}

// Any kind of gadget stores the text, but only labels paint it.
void SetGadgetText(int gadget, const std::string& text) {
    if (GadgetRecord* record = FindGadget(gadget)) {
        record->Text = text;
        InvalidateGadget(*record);
    }
}

std::string GadgetText(int gadget) {
    GadgetRecord* record = FindGadget(gadget);
    return record ? record->Text : std::string();
}

void SetGadgetTextColour(int gadget, uint32_t colour) {
    if (GadgetRecord* record = FindGadget(gadget)) {
        record->TextColour = colour;
        InvalidateGadget(*record);
    }
}

// An unknown gadget also gives 0; GadgetExists tells the two apart.
uint32_t GadgetTextColour(int gadget) {
    GadgetRecord* record = FindGadget(gadget);
    return record ? record->TextColour : 0;
}

void SetGadgetBackColour(int gadget, uint32_t colour) {
    if (GadgetRecord* record = FindGadget(gadget)) {
        record->BackColour = colour;
        InvalidateGadget(*record);
    }
}

void SetGadgetFont(int gadget, Font* font) {
    if (GadgetRecord* record = FindGadget(gadget)) {
        // Null puts the label back on the default font when it is next painted.
        record->TextFont = font;
        InvalidateGadget(*record);
    }
}

} // namespace gui
