// Requests from outside to end the program: on Linux the signals of a kill or a log-out
// (SIGTERM) and of a closed terminal or session (SIGHUP).
#pragma once

namespace os {

// The values are the signals' numbers, so that a tool can exit with 128 + the number.
enum EndRequest : int { EndHangUp = 1, EndTerminate = 15 };
using EndRequestHandler = void (*)(EndRequest request);

// From now on such requests no longer end the process at once: each one calls notify on a
// thread of this layer (never inside the signal itself), which may wake the main thread.
// Calling it again replaces notify. False when the watch cannot be set up; the requests then
// end the process as before.
bool WatchEndRequests(EndRequestHandler notify);

} // namespace os
