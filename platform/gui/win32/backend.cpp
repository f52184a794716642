// The Windows backend: one top-level Win32 window per runtime window, layered for its
// opacity, showing the face the core composes; native input is handed to the core in screen
// coordinates. UTF-8 inside, the wide calls outside.
#include "platform/gui/media_runtime.h"
#include "platform/gui/runtime.h"

#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>

namespace {

using namespace gui;
using namespace gui::core;

const wchar_t ClassName[] = L"TindorWindow";

struct Native {
    HWND Handle = nullptr;
    int Number = 0;
    bool TrackingLeave = false; // WM_MOUSELEAVE asked for
    Surface Face;               // the face last composed, kept for the next paint
};

Native* NativeOf(const WindowRecord& window) {
    return static_cast<Native*>(window.Native);
}

HANDLE WakeEvent = nullptr;
DWORD MainThreadId = 0;
// Boxes and file dialogs on screen (main thread's), counted so that CloseModals closes
// only our own dialogs.
std::atomic<int> ModalsShown{0};

std::wstring Wide(const std::string& text) {
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(units, 0)), L'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    return wide;
}

std::string Utf8(const wchar_t* wide, size_t length) {
    const int size = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(std::max(bytes, 0)), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, size, text.data(), bytes, nullptr, nullptr);
    return text;
}

// Paths go out as the OS layer hands its own out: with "/", which every call takes.
std::string PathOf(const std::wstring& wide) {
    std::string path = Utf8(wide.data(), wide.size());
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

Point ScreenPoint(HWND window, LPARAM lParam) {
    POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ClientToScreen(window, &p);
    return Point{p.x, p.y};
}

// Shift, Control and Alt as the key state has them with this key, the lock states beside.
uint32_t KeyModifiers() {
    uint32_t modifiers = 0;
    if (GetKeyState(VK_SHIFT) < 0) modifiers |= ModShift;
    if (GetKeyState(VK_CONTROL) < 0) modifiers |= ModControl;
    if (GetKeyState(VK_MENU) < 0) modifiers |= ModAlt;
    if (GetKeyState(VK_NUMLOCK) & 1) modifiers |= ModNumLock;
    if (GetKeyState(VK_CAPITAL) & 1) modifiers |= ModCapsLock;
    return modifiers;
}

void Paint(HWND handle, WindowRecord* window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(handle, &paint);
    if (window && window->Native) {
        Surface& face = NativeOf(*window)->Face;
        ComposeWindow(face, *window);
        if (face) {
            // The face's 0xAARRGGBB words are a top-down 32-bit DIB's BGRX bytes.
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(info.bmiHeader);
            info.bmiHeader.biWidth = face.Width;
            info.bmiHeader.biHeight = -face.Height;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            SetDIBitsToDevice(dc, 0, 0, DWORD(face.Width), DWORD(face.Height), 0, 0, 0,
                              UINT(face.Height), face.Pixels.get(), &info, DIB_RGB_COLORS);
        }
    }
    EndPaint(handle, &paint);
}

bool MediaRunning = false;

// The media keys the player answers, from WM_APPCOMMAND.
int MediaCommandOf(int command) {
    switch (command) {
    case APPCOMMAND_MEDIA_PLAY_PAUSE:
        return MediaPlayPause;
    case APPCOMMAND_MEDIA_PLAY:
        return MediaPlay;
    case APPCOMMAND_MEDIA_PAUSE:
        return MediaPause;
    case APPCOMMAND_MEDIA_STOP:
        return MediaStop;
    case APPCOMMAND_MEDIA_NEXTTRACK:
        return MediaNext;
    default:
        return -1;
    }
}

void Dropped(int number, HDROP drop) {
    std::string paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring name(DragQueryFileW(drop, i, nullptr, 0), L'\0');
        if (name.empty()) continue;
        DragQueryFileW(drop, i, name.data(), UINT(name.size() + 1));
        if (!paths.empty()) paths += '\n';
        paths += PathOf(name);
    }
    DragFinish(drop);
    InputDroppedPaths(number, paths);
}

LRESULT CALLBACK WindowProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(handle, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    const int number = static_cast<int>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    WindowRecord* window = FindWindowRecord(number);
    // Messages of a window being made or closed, before or after its record holds it.
    if (!window || !window->Native || NativeOf(*window)->Handle != handle)
        return message == WM_PAINT ? (Paint(handle, nullptr), 0)
                                   : DefWindowProcW(handle, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        Paint(handle, window);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the face covers all of it
    case WM_MOUSEMOVE: {
        Native* native = NativeOf(*window);
        if (!native->TrackingLeave) {
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, handle, 0};
            native->TrackingLeave = TrackMouseEvent(&track);
        }
        InputMotion(number, ScreenPoint(handle, lParam));
        return 0;
    }
    case WM_MOUSELEAVE:
        NativeOf(*window)->TrackingLeave = false;
        InputPointerLeft(number);
        return 0;
    case WM_LBUTTONDOWN: {
        const Point at = ScreenPoint(handle, lParam);
        InputMotion(number, at);
        InputButtonDown(number, at);
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Virtual-key numbers are the runtime's own key numbers.
        InputKey(number, static_cast<uint32_t>(wParam), KeyModifiers());
        // The system's own handling stays: media keys become WM_APPCOMMAND, Alt+F4 closes.
        if (message == WM_SYSKEYDOWN && wParam != VK_F4) return 0;
        break;
    case WM_SYSCHAR:
        if (wParam != VK_SPACE) return 0; // no beep for Alt shortcuts; Alt+Space: the menu
        break;
    case WM_SYSCOMMAND:
        // Alt pressed alone would open the window's menu, unseen, and take the next key.
        if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == 0) return 0;
        break;
    case WM_APPCOMMAND: {
        const int command = MediaCommandOf(GET_APPCOMMAND_LPARAM(lParam));
        if (command < 0 || !MediaRunning) break;
        InputMediaCommand(command);
        return TRUE;
    }
    case WM_DROPFILES:
        Dropped(number, reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_CLOSE:
        InputCloseRequest(number); // only a request: the program decides
        return 0;
    case WM_MOVE:
        if (!IsIconic(handle)) {
            window->Place.X = static_cast<short>(LOWORD(lParam));
            window->Place.Y = static_cast<short>(HIWORD(lParam));
        }
        return 0;
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED)
            InputMinimized(number, true);
        else if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED)
            InputMinimized(number, false);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(handle, message, wParam, lParam);
}

DWORD StyleOf(const WindowRecord& window) {
    // Undecorated windows still minimise and restore through the taskbar.
    return window.Flags & WindowBorderless
               ? WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU
               : WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
}

void ApplyOpacity(const WindowRecord& window) {
    SetLayeredWindowAttributes(NativeOf(window)->Handle, 0, BYTE(window.Opacity), LWA_ALPHA);
}

// Answers the boxes and dialogs of our own on the main thread with Cancel.
BOOL CALLBACK CancelDialog(HWND handle, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(handle, name, 16);
    if (wcscmp(name, L"#32770") == 0) PostMessageW(handle, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

struct ModalScope {
    ModalScope() { ++ModalsShown; }
    ~ModalScope() { --ModalsShown; }
};

// "display\0pattern;pattern\0...\0\0", as the dialog takes its filters.
std::wstring FilterList(const std::vector<FileFilter>& filters) {
    std::wstring list;
    for (const FileFilter& filter : filters) {
        std::string patterns;
        for (const std::string& pattern : filter.Patterns)
            patterns += (patterns.empty() ? "" : ";") + pattern;
        list += Wide(filter.Display) + L'\0' + Wide(patterns) + L'\0';
    }
    return list + L'\0';
}

} // namespace

namespace gui::backend {

bool Init() {
    // The faces are composed pixel for pixel: no scaling by the system.
    SetProcessDPIAware();
    MainThreadId = GetCurrentThreadId();
    if (!WakeEvent) WakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof(type);
    type.lpfnWndProc = WindowProcedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // the arrow
    type.hIcon = LoadIconW(type.hInstance, MAKEINTRESOURCEW(1));
    type.lpszClassName = ClassName;
    if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    return WakeEvent != nullptr;
}

void End() {
    Pump(0);
}

Rect Screen() {
    return Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

bool OpenWindow(WindowRecord& window) {
    const DWORD style = StyleOf(window);
    DWORD extended = WS_EX_LAYERED | WS_EX_APPWINDOW;
    if (window.Topmost) extended |= WS_EX_TOPMOST;
    // Place is the client area's; the frame of a decorated window lies around it.
    RECT frame{window.Place.X, window.Place.Y, window.Place.X + window.Place.Width,
               window.Place.Y + window.Place.Height};
    AdjustWindowRectEx(&frame, style, FALSE, extended);
    auto* native = new Native{};
    native->Number = window.Number;
    window.Native = native;
    native->Handle = CreateWindowExW(
        extended, ClassName, Wide(window.Caption).c_str(), style, frame.left, frame.top,
        frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
        GetModuleHandleW(nullptr), reinterpret_cast<void*>(intptr_t(window.Number)));
    if (!native->Handle) {
        delete native;
        window.Native = nullptr;
        return false;
    }
    ApplyOpacity(window);
    return true;
}

void CloseWindow(WindowRecord& window) {
    Native* native = NativeOf(window);
    if (!native) return;
    window.Native = nullptr; // its last messages find no record
    DestroyWindow(native->Handle);
    delete native;
}

void ShowWindow(WindowRecord& window) {
    HWND handle = NativeOf(window)->Handle;
    ::ShowWindow(handle, IsIconic(handle) ? SW_RESTORE : SW_SHOW);
    RECT frame{window.Place.X, window.Place.Y, window.Place.X + window.Place.Width,
               window.Place.Y + window.Place.Height};
    AdjustWindowRectEx(&frame, StyleOf(window), FALSE,
                       DWORD(GetWindowLongPtrW(handle, GWL_EXSTYLE)));
    SetWindowPos(handle, window.Topmost ? HWND_TOPMOST : HWND_TOP, frame.left, frame.top, 0, 0,
                 SWP_NOSIZE);
    SetForegroundWindow(handle);
    SetFocus(handle);
}

void MinimizeWindow(WindowRecord& window) {
    ::ShowWindow(NativeOf(window)->Handle, SW_MINIMIZE);
}

void UpdateWindow(WindowRecord& window) {
    HWND handle = NativeOf(window)->Handle;
    SetWindowPos(handle, window.Topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ApplyOpacity(window);
    // A fade steps the opacity between sleeps, without an event wait: a window just shown
    // paints its face now, or it would fade in empty.
    if (window.Visible) ::UpdateWindow(handle);
}

void Invalidate(WindowRecord& window, Rect client) {
    if (Native* native = NativeOf(window)) {
        RECT r{client.X, client.Y, client.X + client.Width, client.Y + client.Height};
        InvalidateRect(native->Handle, &r, FALSE);
    }
}

void StartDrag(WindowRecord& window) {
    // Only while the button is still held, as a caption drag ends with its release.
    if (GetKeyState(VK_LBUTTON) >= 0) return;
    HWND handle = NativeOf(window)->Handle;
    POINT at;
    GetCursorPos(&at);
    // The system's own move, as from a caption: it returns with the button's release.
    ReleaseCapture();
    SendMessageW(handle, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
}

void UpdateDrop(WindowRecord& window) {
    DragAcceptFiles(NativeOf(window)->Handle, window.DropEnabled);
}

uintptr_t Handle(const WindowRecord& window) {
    const Native* native = NativeOf(window);
    return native ? reinterpret_cast<uintptr_t>(native->Handle) : 0;
}

Point Cursor() {
    POINT at{0, 0};
    GetCursorPos(&at);
    return Point{at.x, at.y};
}

void Pump(uint32_t ms) {
    // Also wakes for input already seen but not taken, and runs queued calls (alertable).
    if (ms != 0)
        MsgWaitForMultipleObjectsEx(1, &WakeEvent, ms == Infinite ? INFINITE : DWORD(ms),
                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE | MWMO_ALERTABLE);
    MSG message;
    for (int i = 0; i < 10000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (message.message == WM_QUIT) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Wake() {
    if (WakeEvent) SetEvent(WakeEvent);
}

void CloseModals() {
    if (ModalsShown.load() > 0 && MainThreadId != 0)
        EnumThreadWindows(MainThreadId, CancelDialog, 0);
}

void ShowMessage(const std::string& title, const std::string& text, uint32_t style, bool) {
    const UINT icon = style & (MessageIconError | MessageIconInformation);
    const UINT modal = style & MessageSystemModal ? MB_SYSTEMMODAL : MB_TASKMODAL;
    ModalScope scope;
    if (gui::EndRequested() != 0) return;
    MessageBoxW(nullptr, Wide(text).c_str(), Wide(title).c_str(),
                MB_OK | icon | modal | MB_SETFOREGROUND);
}

std::vector<std::string> FileDialog(const std::string& title,
                                    const std::vector<FileFilter>& filters, bool multiple) {
    const std::wstring filterList = FilterList(filters);
    const std::wstring caption = Wide(title);
    std::wstring names(32768, L'\0');
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    OPENFILENAMEW open{};
    open.lStructSize = sizeof(open);
    open.lpstrFilter = filters.empty() ? nullptr : filterList.c_str();
    open.nFilterIndex = 1;
    open.lpstrFile = names.data();
    open.nMaxFile = DWORD(names.size());
    open.lpstrInitialDir = folder;
    open.lpstrTitle = caption.c_str();
    open.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
                 OFN_HIDEREADONLY | (multiple ? OFN_ALLOWMULTISELECT : 0);
    ModalScope scope;
    if (gui::EndRequested() != 0 || !GetOpenFileNameW(&open)) return {};
    // One file: its path. Several: the folder, then each name, in the order of the name box.
    std::vector<std::wstring> parts;
    for (const wchar_t* part = names.c_str(); *part; part += wcslen(part) + 1)
        parts.emplace_back(part);
    std::vector<std::string> paths;
    if (parts.size() == 1) {
        paths.push_back(PathOf(parts[0]));
    } else {
        std::wstring base = parts[0];
        if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
        for (size_t i = 1; i < parts.size(); ++i)
            paths.push_back(PathOf(base + parts[i]));
    }
    return paths;
}

} // namespace gui::backend

// Media keys reach every window as WM_APPCOMMAND; there is no panel of the desktop to tell
// what plays, so the published state stays the core's.
namespace gui::backend {

bool StartMedia() {
    MediaRunning = true;
    return true;
}

void MediaChanged(uint32_t) {}

void StopMedia() {
    MediaRunning = false;
}

} // namespace gui::backend

namespace gui {

// No second copy is reached yet: each start is its own.
bool HandToRunningCopy(const std::string&, int64_t, const std::vector<std::string>&, uint32_t) {
    return false;
}

} // namespace gui
