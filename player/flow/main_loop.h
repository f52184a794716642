// The main event loop: engine set-up, the shortcuts of the main window, and every window
// event turned into a command of the player. Main thread only.
#pragma once

[[noreturn]] void RunMainLoop();

// Timers of the main window: the progress display and the end-of-data check.
constexpr int ProgressTimer = 117;
constexpr int EndCheckTimer = 119;

// True while the loop waits for its next event. The test build's script acts only then (or
// before the main window exists), so that no step is taken by a poll inside a command.
bool MainLoopWaiting();
