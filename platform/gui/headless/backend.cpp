// The headless backend: a virtual 1920 x 1080 screen, scripted input, recorded message
// boxes and dialogs. Waits are real: a test sees the same timing a desktop would give.
#include "platform/gui/headless/media_script.h"
#include "platform/gui/headless/script.h"
#include "platform/gui/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace {

using namespace gui::core;

// Guards Woken, which Wake may set from a thread other than the one inside Pump.
std::mutex WakeLock;
std::condition_variable WakeSignal;
// Stays true until a Pump wait takes it, so a Wake that comes before the wait ends that wait at
// once. Several Wakes before one wait count as one.
bool Woken = false;

gui::Point Cursor{0, 0};
// Number of the window that PressKey types into, or -1 for none.
int Focused = -1;

constexpr uint32_t IdleSliceMs = 5;
headless::IdleHook Idle = nullptr;
void* IdleContext = nullptr;
headless::MessageBoxHook BoxHook = nullptr;
void* BoxContext = nullptr;

// Guards Boxes alone. Dialogs and DialogAnswers are used without it, so they belong to the main
// thread.
std::mutex RecordLock;
std::vector<headless::MessageBoxRecord> Boxes;
std::vector<headless::FileDialogRecord> Dialogs;
std::deque<std::vector<std::string>> DialogAnswers;

// Opens and closes the file for each box, so a line is written out even if the program ends right
// after. Without the variable, or when the file can't be opened, the box is kept in Boxes only.
void AppendRecordFile(const headless::MessageBoxRecord& box) {
    const char* path = std::getenv("TINDOR_HEADLESS_RECORD");
    if (!path || !*path) return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\t%s\t%u\n", box.Title.c_str(), box.Text.c_str(), box.Style);
        std::fclose(file);
    }
}

} // namespace

namespace gui::backend {

bool Init() {
    return true;
}
void End() {}

Rect Screen() {
    return Rect{0, 0, headless::ScreenWidth, headless::ScreenHeight};
}

bool OpenWindow(core::WindowRecord&) {
    return true;
}

void CloseWindow(core::WindowRecord& window) {
    // Only the focused window gives up the focus, and it passes to no other window: keys are
    // dropped until one is shown, clicked or restored.
    if (Focused == window.Number) Focused = -1;
}

void ShowWindow(core::WindowRecord& window) {
    Focused = window.Number;
}

void MinimizeWindow(core::WindowRecord& window) {
    core::InputMinimized(window.Number, true);
    if (Focused == window.Number) Focused = -1;
}

void UpdateWindow(core::WindowRecord&) {}
void Invalidate(core::WindowRecord&, Rect) {}
void StartDrag(core::WindowRecord&) {}
void UpdateDrop(core::WindowRecord&) {}

uintptr_t Handle(const core::WindowRecord& window) {
    // A made-up value that differs for each window and isn't zero: window 3 gives 0x10003.
    return 0x10000u + static_cast<uintptr_t>(window.Number);
}

Point Cursor() {
    // The :: is needed: inside gui::backend the plain name finds this function, not the variable.
    return ::Cursor;
}

void Pump(uint32_t ms) {
    // Comes before the test for ms == 0, so a poll that doesn't wait also moves the script on.
    // Events the hook queues end the call below without a wait.
    if (Idle && core::QueueEmpty()) Idle(IdleContext);
    if (ms == 0 || !core::QueueEmpty()) return;
    // With a script attached, the wait comes back often to ask it for its next step.
    if (Idle) ms = std::min<uint32_t>(ms, IdleSliceMs);
    std::unique_lock<std::mutex> lock(WakeLock);
    if (ms == Infinite)
        WakeSignal.wait(lock, [] { return Woken; });
    else
        WakeSignal.wait_for(lock, std::chrono::milliseconds(ms), [] { return Woken; });
    // Cleared with the lock still held, after a timeout too. A Wake from here on is kept for the
    // next Pump.
    Woken = false;
}

void Wake() {
    {
        // Without the lock, Woken could change between Pump's test and its sleep, and the
        // notification would be lost.
        std::lock_guard<std::mutex> lock(WakeLock);
        Woken = true;
    }
    WakeSignal.notify_all();
}

void CloseModals() {} // boxes and dialogs are answered at once here

void ShowMessage(const std::string& title, const std::string& text, uint32_t style,
                 bool fromOtherThread) {
    headless::MessageBoxRecord box{title, text, style, fromOtherThread};
    {
        // Held only for the append. The hook below may call MessageBoxes or ClearMessageBoxes,
        // which take the same lock and would deadlock. As the box is stored first, the hook finds
        // it in the list.
        std::lock_guard<std::mutex> lock(RecordLock);
        Boxes.push_back(box);
    }
    AppendRecordFile(box);
    if (BoxHook) BoxHook(box, BoxContext);
}

std::vector<std::string> FileDialog(const std::string& title,
                                    const std::vector<core::FileFilter>& filters, bool multiple) {
    // Names and patterns alternate between bars: "Music" with *.mp3 and *.ogg, then "All" with *,
    // gives "Music|*.mp3;*.ogg|All|*".
    std::string joined;
    for (const core::FileFilter& filter : filters) {
        if (!joined.empty()) joined += '|';
        joined += filter.Display + '|';
        for (size_t i = 0; i < filter.Patterns.size(); ++i)
            joined += (i ? ";" : "") + filter.Patterns[i];
    }
    // Recorded before an answer is looked for, so cancelled dialogs are listed too.
    Dialogs.push_back(headless::FileDialogRecord{title, joined, multiple});
    if (DialogAnswers.empty()) return {};
    std::vector<std::string> answer = DialogAnswers.front();
    DialogAnswers.pop_front();
    // A dialog for one file returns just the first path of a longer scripted answer.
    if (!multiple && answer.size() > 1) answer.resize(1);
    return answer;
}

} // namespace gui::backend

namespace headless {

using namespace gui::core;

void MoveCursor(int x, int y) {
    // Looked up before Cursor changes, as the window being left can be found only from the old
    // point. A move within one window sends motion without a leave.
    int before = WindowAt(Cursor);
    Cursor = gui::Point{x, y};
    int window = WindowAt(Cursor);
    if (before >= 0 && before != window) InputPointerLeft(before);
    if (window >= 0) InputMotion(window, Cursor);
}

void Click(int x, int y) {
    MoveCursor(x, y);
    int window = WindowAt(Cursor);
    if (window < 0) return;
    // A disabled window is neither raised nor focused, though the press is still passed to
    // InputButtonDown.
    if (WindowRecord* record = FindWindowRecord(window); record && record->InputEnabled) {
        RaiseWindow(*record);
        Focused = window;
    }
    InputButtonDown(window, Cursor);
}

void PressKey(uint32_t key, uint32_t modifiers, bool numLock, bool capsLock) {
    if (Focused >= 0)
        InputKey(Focused, key,
                 modifiers | (numLock ? ModNumLock : 0) | (capsLock ? ModCapsLock : 0));
}

void DropUris(int window, const std::string& uriList) {
    InputDrop(window, uriList);
}
void RequestClose(int window) {
    InputCloseRequest(window);
}

void RestoreWindow(int window) {
    InputMinimized(window, false);
    // A number without a window must not take the focus, or PressKey would send keys to it.
    if (FindWindowRecord(window)) Focused = window;
}

int FocusedWindow() {
    return Focused;
}

bool WindowVisible(int window) {
    WindowRecord* record = FindWindowRecord(window);
    return record && record->Visible && !record->Minimized;
}

bool WindowMinimized(int window) {
    WindowRecord* record = FindWindowRecord(window);
    return record && record->Minimized;
}

bool WindowTopmost(int window) {
    WindowRecord* record = FindWindowRecord(window);
    return record && record->Topmost;
}

bool WindowInputEnabled(int window) {
    WindowRecord* record = FindWindowRecord(window);
    return record && record->InputEnabled;
}

int WindowDragCount(int window) {
    WindowRecord* record = FindWindowRecord(window);
    return record ? record->DragCount : 0;
}

std::string WindowCaption(int window) {
    WindowRecord* record = FindWindowRecord(window);
    return record ? record->Caption : std::string();
}

std::vector<int> OpenWindows() {
    std::vector<int> numbers;
    for (const auto& entry : Windows())
        numbers.push_back(entry.first);
    return numbers;
}

void SetIdleHook(IdleHook hook, void* context) {
    // With a hook set, Pump cuts a 100 ms wait to 5 ms; with null it waits the full time again.
    Idle = hook;
    IdleContext = context;
}

std::vector<MessageBoxRecord> MessageBoxes() {
    std::lock_guard<std::mutex> lock(RecordLock);
    return Boxes;
}

void ClearMessageBoxes() {
    std::lock_guard<std::mutex> lock(RecordLock);
    Boxes.clear();
}

void SetMessageBoxHook(MessageBoxHook hook, void* context) {
    BoxHook = hook;
    BoxContext = context;
}

void QueueFileDialogAnswer(const std::vector<std::string>& paths) {
    DialogAnswers.push_back(paths);
}

std::vector<FileDialogRecord> FileDialogs() {
    return Dialogs;
}

uint32_t CanvasPixel(int canvas, int x, int y) {
    GadgetRecord* gadget = FindGadget(canvas);
    if (!gadget || gadget->Kind != GadgetKind::Canvas || x < 0 || y < 0 ||
        x >= gadget->Place.Width || y >= gadget->Place.Height)
        return 0;
    // The pixel surface can be smaller than the gadget's place. A point between the two reads 0
    // instead of running past the surface.
    if (x >= gadget->Pixels.Width || y >= gadget->Pixels.Height) return 0;
    // The stored top byte is replaced by full alpha: 0x00123456 reads as 0xFF123456, and black as
    // 0xFF000000, distinct from the 0 for outside.
    return 0xFF000000u | (gadget->Pixels.Row(y)[x] & 0xFFFFFF);
}

gui::Image* WindowImage(int window) {
    WindowRecord* record = FindWindowRecord(window);
    if (!record) return nullptr;
    auto* image = new gui::Image{};
    ComposeWindow(image->Pixels, *record);
    return image;
}

uint32_t WindowPixel(int window, int x, int y) {
    // Composes the whole window for one pixel; to read many, take one WindowImage. For an unknown
    // window the image is null, which ImagePixel reads as 0 and FreeImage accepts.
    gui::Image* image = WindowImage(window);
    uint32_t pixel = gui::ImagePixel(image, x, y);
    gui::FreeImage(image);
    return pixel;
}

void Reset() {
    // Runs before the clearing below, so whatever it still changes in the focus or the records is
    // wiped as well.
    gui::EndGui();
    SetMediaControlsOffered(true);
    Cursor = gui::Point{0, 0};
    Focused = -1;
    Idle = nullptr;
    BoxHook = nullptr;
    {
        std::lock_guard<std::mutex> lock(RecordLock);
        Boxes.clear();
    }
    Dialogs.clear();
    DialogAnswers.clear();
}

} // namespace headless
