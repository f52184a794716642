// Signals that ask the program to end: the handler only writes the signal's number into a
// pipe; a thread of this layer reads it and calls the program's handler outside the signal.
#include "platform/os/end_requests.h"
#include "platform/os/threads.h"
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace os {
namespace {

int Pipe[2] = {-1, -1};
std::atomic<EndRequestHandler> Notify{nullptr};

void OnSignal(int signal) {
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    // The write end does not block: a full pipe holds requests enough already.
    if (write(Pipe[1], &number, 1) < 0) {
    }
    errno = saved;
}

void Watch(void*) {
    for (;;) {
        unsigned char number = 0;
        const ssize_t got = read(Pipe[0], &number, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) return;
        if (const EndRequestHandler notify = Notify.load()) notify(EndRequest(number));
    }
}

bool StartWatch() {
    if (pipe2(Pipe, O_CLOEXEC) != 0) return false;
    if (fcntl(Pipe[1], F_SETFL, O_NONBLOCK) != 0 ||
        StartThread(Watch, nullptr, PriorityNormal) == nullptr) {
        close(Pipe[0]);
        close(Pipe[1]);
        Pipe[0] = Pipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGHUP, &action, nullptr) == 0;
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
