// The start-up sequence: fonts and palette, settings, the start-up window, the device
// selection and options when needed, the main window's fade-in, the playback blocks, the
// start-up volume; it ends in the main loop. Main thread only.
#pragma once

[[noreturn]] void RunStartupSequence();

// Timer and shortcut ids of the start-up window.
constexpr int StartupTimer = 1;
constexpr int StartupEnterShortcut = 1;
constexpr int StartupSpaceShortcut = 2;
