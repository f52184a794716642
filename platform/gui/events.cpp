// The event queue, window timers, shortcuts, input routing and the start of the runtime.
#include "platform/gui/media_runtime.h"
#include "platform/gui/runtime.h"
#include "platform/os/end_requests.h"
#include "platform/os/threads.h"

#include <chrono>
#include <deque>
#include <mutex>

namespace gui::core {

namespace {

using Clock = std::chrono::steady_clock;

// Native input, timer ticks and end requests are gathered here and handed to the program one at a
// time by WaitEvent. The Input functions check the window, find the gadget where a position is
// given, and push to the queue; timers turn into events only while WaitEvent runs. An end request
// bypasses the queue through two atomics, so it overtakes waiting events and is delivered once.
// InitGui must have succeeded, and its thread is the one that may wait.
struct Timer {
    int Window;
    int Id;
    uint32_t Period;
    Clock::time_point Due;
    bool Pending; // its event waits in the queue
};

// Timers are added and removed from any thread: they and the queue share this lock.
std::mutex Lock;
std::deque<Event> Queue;
std::vector<Timer> Timers;

// Where the pointer was last seen. The window can be set while the canvas is -1, when the pointer
// is over something other than a canvas.
int HoverWindow = -1;
int HoverCanvas = -1;

// The first end request, and whether its event has been handed out.
std::atomic<int> EndRequest{0};
std::atomic<bool> EndDelivered{false};

// On the end-request thread of the OS layer.
void OnEndRequest(os::EndRequest request) {
    // Only the first request is kept. It is stored before the dialogs are closed and the loop is
    // woken, so that whoever wakes up finds it set.
    int none = 0;
    EndRequest.compare_exchange_strong(none, int(request));
    backend::CloseModals();
    backend::Wake();
}

void Push(Event event) {
    std::lock_guard<std::mutex> lock(Lock);
    // Moves are only a prompt to look at the cursor: one pending move is enough.
    if (event.Kind == EventMouseMove && !Queue.empty() && Queue.back().Kind == EventMouseMove &&
        Queue.back().Window == event.Window) {
        // Only a move at the very end of the queue is replaced, so move, press, move keeps its
        // order.
        Queue.back() = event;
        return;
    }
    Queue.push_back(std::move(event));
}

// The caller must hold Lock; the mutex is not recursive, so it cannot be taken again here.
void RemoveQueuedTimer(int window, int id) {
    for (auto it = Queue.begin(); it != Queue.end();) {
        if (it->Kind == EventTimer && it->Window == window && it->Id == id)
            it = Queue.erase(it);
        else
            ++it;
    }
}

// Main thread.
void FireDueTimers(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(Lock);
    // A timer added by another thread just as its window closed outlives the window: drop it.
    for (auto it = Timers.begin(); it != Timers.end();)
        it = FindWindowRecord(it->Window) ? it + 1 : Timers.erase(it);
    for (Timer& timer : Timers) {
        // At most one tick per timer is queued, so a slow program does not build up a backlog.
        if (timer.Pending || now < timer.Due) continue;
        Queue.push_back(Event{EventTimer, timer.Window, -1, timer.Id, {}});
        timer.Pending = true;
        // Counting from the due time keeps the rhythm: period 100, due at 1000 and fired at 1030
        // gives 1100. Fired at 1250, that would already be past, so the missed ticks are dropped
        // and the next is due at 1350.
        timer.Due += std::chrono::milliseconds(timer.Period);
        if (timer.Due <= now) timer.Due = now + std::chrono::milliseconds(timer.Period);
    }
}

bool Pop(Event& event) {
    std::lock_guard<std::mutex> lock(Lock);
    if (Queue.empty()) return false;
    event = std::move(Queue.front());
    Queue.pop_front();
    // From here on the timer may queue its next tick.
    if (event.Kind == EventTimer)
        for (Timer& timer : Timers)
            if (timer.Window == event.Window && timer.Id == event.Id) timer.Pending = false;
    return true;
}

// Pending timers are left out, as they cannot fire until their event is popped.
Clock::time_point NextTimerDue(Clock::time_point limit) {
    std::lock_guard<std::mutex> lock(Lock);
    for (const Timer& timer : Timers)
        if (!timer.Pending && timer.Due < limit) limit = timer.Due;
    return limit;
}

// Null for a disabled window as well as an unknown one. Minimising and close requests look the
// window up directly, so they get through even while input is disabled.
WindowRecord* InputWindow(int window) {
    WindowRecord* record = FindWindowRecord(window);
    return record && record->InputEnabled ? record : nullptr;
}

} // namespace

bool QueueEmpty() {
    std::lock_guard<std::mutex> lock(Lock);
    return Queue.empty();
}

void ForgetWindowEvents(int window) {
    std::lock_guard<std::mutex> lock(Lock);
    for (auto it = Queue.begin(); it != Queue.end();)
        it = it->Window == window ? Queue.erase(it) : it + 1;
    for (auto it = Timers.begin(); it != Timers.end();)
        it = it->Window == window ? Timers.erase(it) : it + 1;
    if (HoverWindow == window) HoverWindow = HoverCanvas = -1;
}

// The end request is left as it is, so it outlasts EndGui.
void ResetEvents() {
    std::lock_guard<std::mutex> lock(Lock);
    Queue.clear();
    Timers.clear();
    HoverWindow = HoverCanvas = -1;
}

void InputMotion(int window, Point screen) {
    if (!InputWindow(window)) return;
    int gadget = GadgetAt(window, screen);
    GadgetRecord* record = FindGadget(gadget);
    int canvas = record && record->Kind == GadgetKind::Canvas ? gadget : -1;
    // Leave goes out before enter, and both before the hover state is overwritten, since the leave
    // needs the old values. Going from canvas 3 to canvas 5 queues leave 3, enter 5, move 5.
    if (canvas != HoverCanvas || (canvas >= 0 && window != HoverWindow)) {
        if (HoverCanvas >= 0) Push(Event{EventMouseLeave, HoverWindow, HoverCanvas, 0, {}});
        if (canvas >= 0) Push(Event{EventMouseEnter, window, canvas, 0, {}});
    }
    HoverWindow = window;
    HoverCanvas = canvas;
    Push(Event{EventMouseMove, window, gadget, 0, {}});
}

void InputPointerLeft(int window) {
    // A late leave from a window the pointer has already exchanged for another is ignored. Input
    // being disabled is not checked, so an earlier enter still gets its leave.
    if (HoverWindow != window) return;
    if (HoverCanvas >= 0) Push(Event{EventMouseLeave, HoverWindow, HoverCanvas, 0, {}});
    HoverWindow = HoverCanvas = -1;
}

void InputButtonDown(int window, Point screen) {
    if (!InputWindow(window)) return;
    Push(Event{EventLeftButtonDown, window, GadgetAt(window, screen), 0, {}});
}

void InputKey(int window, uint32_t key, uint32_t modifiers) {
    WindowRecord* record = InputWindow(window);
    if (!record) return;
    modifiers &= ModShift | ModControl | ModAlt; // Num Lock and Caps Lock do not count
    for (const Shortcut& shortcut : record->Shortcuts)
        if (shortcut.Key == key && shortcut.Modifiers == modifiers) {
            Push(Event{EventShortcut, window, -1, shortcut.Id, {}});
            return;
        }
}

void InputMediaCommand(int command) {
    Push(Event{EventMediaCommand, -1, -1, command, {}});
}

bool InputMediaOpen(const std::string& uri) {
    // One URI, one path: a line break, raw or encoded, would make it a list of several.
    std::string path = PathsFromUriList(uri);
    if (path.empty() || path.find('\n') != std::string::npos) return false;
    Push(Event{EventMediaCommand, -1, -1, MediaOpen, path});
    return true;
}

void InputDrop(int window, const std::string& uriList) {
    InputDroppedPaths(window, PathsFromUriList(uriList));
}

void InputDroppedPaths(int window, const std::string& paths) {
    WindowRecord* record = InputWindow(window);
    if (!record || !record->DropEnabled) return;
    if (!paths.empty()) Push(Event{EventFilesDropped, window, -1, 0, paths});
}

void InputMinimized(int window, bool minimized) {
    WindowRecord* record = FindWindowRecord(window);
    // A repeated report of the same state makes no event.
    if (!record || record->Minimized == minimized) return;
    record->Minimized = minimized;
    Push(Event{minimized ? EventMinimized : EventRestored, window, -1, 0, {}});
}

void InputCloseRequest(int window) {
    if (FindWindowRecord(window)) Push(Event{EventCloseRequest, window, -1, 0, {}});
}

} // namespace gui::core

namespace gui {

using namespace core;

bool InitGui() {
    if (Initialised) return true;
    // The aliases must be in place before any text is laid out.
    LoadFaces();
    if (!backend::Init()) return false;
    // The calling thread becomes the main thread; WaitEvent returns nothing on others.
    os::MarkMainThread();
    os::SetMainThreadService(&ServiceRequests);
    Initialised = true;
    return true;
}

void EndGui() {
    if (!Initialised) return;
    // The order matters: ResetDrawing still looks up the target's window, so it precedes the
    // closing of windows, and the queue is emptied after that to drop events which closing them
    // brought in.
    ServiceRequests();
    StopMediaControls();
    ResetDrawing();
    CloseAllWindows();
    ResetEvents();
    backend::End();
    os::SetMainThreadService(nullptr);
    Initialised = false;
}

void AddWindowTimer(int window, int id, uint32_t periodMs) {
    if (!WindowExists(window)) return;
    {
        std::lock_guard<std::mutex> lock(Lock);
        // A restarted timer must not deliver a tick left from its earlier run.
        RemoveQueuedTimer(window, id);
        auto due = Clock::now() + std::chrono::milliseconds(periodMs);
        bool found = false;
        for (Timer& timer : Timers)
            if (timer.Window == window && timer.Id == id) {
                timer = Timer{window, id, periodMs, due, false};
                found = true;
            }
        if (!found) Timers.push_back(Timer{window, id, periodMs, due, false});
    }
    // A wait in progress was sized without this timer; waking it makes WaitEvent work out the time
    // again. The lock is already released here.
    backend::Wake();
}

void RemoveWindowTimer(int window, int id) {
    std::lock_guard<std::mutex> lock(Lock);
    RemoveQueuedTimer(window, id);
    for (auto it = Timers.begin(); it != Timers.end();)
        it = it->Window == window && it->Id == id ? Timers.erase(it) : it + 1;
}

void AddShortcut(int window, uint32_t key, uint32_t modifiers, int id) {
    WindowRecord* record = FindWindowRecord(window);
    if (!record) return;
    // The same mask as in InputKey, or a shortcut added with a lock state could never match.
    modifiers &= ModShift | ModControl | ModAlt;
    for (Shortcut& shortcut : record->Shortcuts)
        if (shortcut.Key == key && shortcut.Modifiers == modifiers) {
            // A second entry for the same keys would never be reached, as InputKey stops at the
            // first match.
            shortcut.Id = id;
            return;
        }
    record->Shortcuts.push_back(Shortcut{key, modifiers, id});
}

void RemoveShortcuts(int window) {
    if (WindowRecord* record = FindWindowRecord(window)) record->Shortcuts.clear();
}

Event WaitEvent(uint32_t ms) {
    Event event{EventNone, -1, -1, 0, {}};
    if (!Initialised || !os::OnMainThread()) return event;
    auto start = Clock::now();
    auto deadline =
        ms == Infinite ? Clock::time_point::max() : start + std::chrono::milliseconds(ms);
    // Native input is pumped at least once before giving up, so PollEvent with its zero wait still
    // sees new input.
    bool pumped = false;
    for (;;) {
        // Repeated on each pass, so that requests are also served during a long wait.
        ServiceRequests();
        if (EndRequest.load() != 0 && !EndDelivered.exchange(true))
            return Event{EventEndRequest, -1, -1, EndRequest.load(), {}};
        auto now = Clock::now();
        FireDueTimers(now);
        if (Pop(event)) return event;
        if (pumped && now >= deadline) return event;
        uint32_t wait = 0;
        if (now < deadline) {
            auto until = NextTimerDue(deadline);
            if (until == Clock::time_point::max()) {
                wait = Infinite;
            } else if (until > now) {
                // Rounded up, because 0.4 ms cut to 0 would spin until the timer is due. The cap
                // only splits a very long wait, as the loop goes round again.
                auto span = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
                wait = static_cast<uint32_t>(std::min<long long>(span, 0x7FFFFFFF));
            }
        }
        backend::Pump(wait);
        pumped = true;
    }
}

Event PollEvent() {
    return WaitEvent(0);
}

Point CursorPosition() {
    if (!InitGui()) return Point{0, 0};
    return backend::Cursor();
}

bool TakeEndRequests() {
    return os::WatchEndRequests(&OnEndRequest);
}

// Stays nonzero after WaitEvent has delivered the event.
int EndRequested() {
    return EndRequest.load();
}

std::vector<std::string> OpenFileDialog(const std::string& title, const std::string& filters,
                                        bool multiple) {
    // InitGui comes first because it may be what marks this thread as the main one. A refusal
    // returns an empty list.
    if (!InitGui() || !os::OnMainThread() || EndRequested() != 0) return {};
    return backend::FileDialog(title, ParseFilters(filters), multiple);
}

} // namespace gui
