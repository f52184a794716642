#include "player/flow/startup_sequence.h"

#include "platform/gui/gui.h"
#include "platform/os/threads.h"
#include "player/device/device_select.h"
#include "player/device/device_state.h"
#include "player/engine/entry_points.h"
#include "player/flow/main_loop.h"
#include "player/flow/options.h"
#include "player/playback/transport.h"
#include "player/shell/settings_file.h"
#include "player/shell/shutdown.h"
#include "player/ui/fonts.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "player/ui/palette.h"
#include "player/ui/windows.h"

namespace {

void ReleaseMainWindowPictures(void*) {
    FreeMainWindowPictures();
}

// Waits at the start-up window for its timer, a key or a click; true when the device
// selection is to be shown.
bool AwaitStartupChoice(bool selectionNeeded) {
    for (;;) {
        const gui::Event event = gui::PollEvent();
        if (event.Window == StartupWindow) {
            if (event.Kind == gui::EventLeftButtonDown) return true;
            if (event.Kind == gui::EventShortcut && event.Id == StartupEnterShortcut) return true;
            if (event.Kind == gui::EventShortcut && event.Id == StartupSpaceShortcut) return false;
            if (event.Kind == gui::EventTimer && event.Id == StartupTimer) return selectionNeeded;
        }
        os::Sleep(20);
    }
}

// Takes events until two polls in a row find none, so that nothing queued while the main
// window was built reaches the main loop.
void DrainEvents() {
    int empty = 0;
    while (empty < 2) {
        if (gui::PollEvent().Kind == gui::EventNone) {
            ++empty;
        } else {
            empty = 0;
            os::Sleep(1);
        }
    }
}

} // namespace

void RunStartupSequence() {
    // File access is unbuffered already: the platform's file calls keep no buffer of their
    // own. The PNG and JPEG decoders are always on in the runtime.
    LoadFonts();
    Engine.Vexa_ASIO_SetUnicode(1);
    Engine.Vexo_SetConfig(42, 1);

    SetDefaultSettings();
    LoadSettings();
    if (SettingsValid) TakeStoredSettings();
    SetPalette();

    OpenStartupWindow();
    // The stored device is probed before the timer starts, so the window stays its full time.
    const bool confirmed = SettingsValid && ConfirmStoredDevice();
    bool selectionNeeded = !confirmed;
    gui::AddWindowTimer(StartupWindow, StartupTimer, 800);
    gui::AddShortcut(StartupWindow, gui::KeyReturn, 0, StartupEnterShortcut);
    gui::AddShortcut(StartupWindow, gui::KeySpace, 0, StartupSpaceShortcut);
    selectionNeeded = AwaitStartupChoice(selectionNeeded);
    gui::RemoveWindowTimer(StartupWindow, StartupTimer);
    gui::RemoveShortcuts(StartupWindow);
    gui::CloseWindow(StartupWindow);

    if (selectionNeeded) {
        ChooseOutputDevice();
        ShowOptions();
        SaveSettings(SelectedSettingsDevice());
    }

    BuildMainWindow(Settings.ShowCover);
    RegisterForShutdown(ReleaseMainWindowPictures, nullptr);
    gui::ActivateWindow(MainWindow);
    os::Sleep(20);
    for (int alpha = 5; alpha <= 255; alpha += 5) {
        SetWindowAlpha(MainWindow, alpha);
        os::Sleep(1);
    }

    // Without the blocks nothing could be played: end as every start that cannot go on does.
    if (!AllocatePlaybackBlocks()) Shutdown();
    DrainEvents();
    os::Sleep(200);
    VolumePosition = 2 * Settings.VolumeLevel;
    SetVolumePosition(VolumePosition);
    os::Sleep(200);
    RunMainLoop();
}
