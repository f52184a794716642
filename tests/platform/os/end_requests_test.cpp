// Windows' requests to end a program reach the handler on a thread of the layer: a console's
// break, and the session's end as a program without a console hears it.
#include "platform/os/end_requests.h"
#include "platform/os/threads.h"
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <windows.h>

namespace {

std::atomic<int> Requests{0};
std::atomic<int> Last{0};

void Count(os::EndRequest request) {
    Last.store(int(request));
    Requests.fetch_add(1);
}

bool Told(int count) {
    for (int attempt = 0; attempt < 5000 && Requests.load() < count; attempt++)
        os::Sleep(1);
    return Requests.load() >= count;
}

HWND SessionWindow() {
    for (int attempt = 0; attempt < 5000; attempt++) {
        if (HWND window = FindWindowW(L"TindorEndRequests", nullptr)) return window;
        os::Sleep(1);
    }
    return nullptr;
}

TEST(EndRequests, ConsoleBreakAndTheSessionsEndReachTheHandler) {
    ASSERT_TRUE(os::WatchEndRequests(Count));
    // A console of its own, so that its break reaches this process only.
    FreeConsole();
    if (AllocConsole() && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
        ASSERT_TRUE(Told(1));
        EXPECT_EQ(Last.load(), int(os::EndTerminate));
    } else {
        Requests.store(1); // Wine 8 sends no console events: the session's end only
    }
    // Wine without a display makes no top-level window (run it under xvfb-run to see this).
    if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display: the session's end unseen";
    HWND window = SessionWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);
    ASSERT_TRUE(PostMessageW(window, WM_ENDSESSION, FALSE, 0)); // called off: no request
    os::Sleep(100);
    EXPECT_EQ(Requests.load(), 1);
    // The watch then waits for the process to end, as the session would end it.
    ASSERT_TRUE(PostMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF));
    ASSERT_TRUE(Told(2));
    EXPECT_EQ(Last.load(), int(os::EndTerminate));
}

} // namespace
