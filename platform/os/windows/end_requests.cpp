// Requests to end the program: the console's close, log-off and shut-down events and its
// break (how one console program asks another to stop), and, for a program without a
// console, the session's end told to a hidden top-level window.
#include <windows.h>

#include "platform/os/end_requests.h"
#include "platform/os/threads.h"
#include <atomic>
#include <mutex>

namespace os {
namespace {

std::atomic<EndRequestHandler> Notify{nullptr};

void Tell(EndRequest request) {
    if (const EndRequestHandler notify = Notify.load()) notify(request);
}

// Windows ends the process once the handler returns from these events: the handler waits
// there, giving the program the system's grace time to end itself.
[[noreturn]] void AwaitTheEnd() {
    for (;;)
        ::Sleep(INFINITE);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_BREAK_EVENT:
        Tell(EndTerminate);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        Tell(EndHangUp);
        AwaitTheEnd();
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        Tell(EndTerminate);
        AwaitTheEnd();
    default:
        return FALSE; // Ctrl+C ends the program as before
    }
}

LRESULT CALLBACK OnSessionMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_QUERYENDSESSION) return TRUE;
    if (message == WM_ENDSESSION) {
        if (w == FALSE) return 0; // the end was called off
        Tell(EndTerminate);
        AwaitTheEnd(); // the session ends this process as soon as this returns
    }
    return DefWindowProcW(window, message, w, l);
}

void WatchSession(void*) {
    WNDCLASSW type{};
    type.lpfnWndProc = OnSessionMessage;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"TindorEndRequests";
    RegisterClassW(&type);
    // A hidden top-level window: message-only windows do not hear the session's end.
    HWND window = CreateWindowExW(0, type.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, type.hInstance, nullptr);
    if (window == nullptr) return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
}

bool StartWatch() {
    if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) return false;
    return StartThread(WatchSession, nullptr, PriorityNormal) != nullptr;
}

} // namespace

bool WatchEndRequests(EndRequestHandler notify) {
    Notify.store(notify);
    static std::once_flag once;
    static bool watching = false;
    std::call_once(once, [] { watching = StartWatch(); });
    return watching;
}

} // namespace os
