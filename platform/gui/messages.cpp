// Message boxes. A box asked for by another thread is handed to the main thread, which
// shows it in its event waits and in the OS layer's sleeps and waits; the asker blocks.
#include "platform/gui/runtime.h"
#include "platform/os/threads.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

namespace gui::core {

namespace {

struct Request {
    std::string Title;
    std::string Text;
    uint32_t Style;
    os::Semaphore* Closed;
    ~Request() { os::DestroySemaphore(Closed); }
};

// Shared, so that a caller ended inside its wait leaves the main thread a valid record.
std::mutex RequestLock;
std::deque<std::shared_ptr<Request>> Requests;
bool Servicing = false;
void (*BeforeBox)() = nullptr;

void Show(const std::string& title, const std::string& text, uint32_t style, bool fromOtherThread) {
    if (BeforeBox) BeforeBox();
    backend::ShowMessage(title, text, style, fromOtherThread);
}

} // namespace

void ServiceRequests() {
    if (Servicing) return;
    Servicing = true;
    for (;;) {
        std::shared_ptr<Request> request;
        {
            std::lock_guard<std::mutex> lock(RequestLock);
            if (Requests.empty()) break;
            request = Requests.front();
            Requests.pop_front();
        }
        Show(request->Title, request->Text, request->Style, true);
        os::SignalSemaphore(request->Closed);
    }
    Servicing = false;
}

} // namespace gui::core

namespace gui {

void ShowMessageBox(const std::string& title, const std::string& text, uint32_t style) {
    // Before the runtime has started, the asking thread is taken for the main thread.
    if (!InitGui()) {
        // No display: the message still reaches a user who started the program from a shell.
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        return;
    }
    if (EndRequested() != 0) return; // the program is on its way out
    if (os::OnMainThread()) {
        core::Show(title, text, style, false);
        return;
    }
    auto request = std::make_shared<core::Request>();
    request->Title = title;
    request->Text = text;
    request->Style = style;
    request->Closed = os::NewSemaphore();
    if (!request->Closed) return;
    {
        std::lock_guard<std::mutex> lock(core::RequestLock);
        core::Requests.push_back(request);
    }
    os::WakeMainThread();
    backend::Wake();
    os::WaitSemaphore(request->Closed, os::Infinite);
}

void SetBeforeMessageBox(void (*hook)()) {
    core::BeforeBox = hook;
}

} // namespace gui

#ifdef _WIN32
#define TINDOR_EXPORT __declspec(dllexport)
#else
#define TINDOR_EXPORT __attribute__((visibility("default")))
#endif

extern "C" TINDOR_EXPORT int32_t PlatformMessageBox(const char* title, const char* text,
                                                    uint32_t style) {
    gui::ShowMessageBox(title ? title : "", text ? text : "", style);
    return 1;
}
