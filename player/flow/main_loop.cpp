#include "player/flow/main_loop.h"

#include "platform/gui/gui.h"
#include "player/device/device_select.h"
#include "player/engine/entry_points.h"
#include "player/playback/playback_state.h"
#include "player/playback/transport.h"
#include "player/playback/transport_flags.h"
#include "player/playlist/cover.h"
#include "player/playlist/intake.h"
#include "player/playlist/panel.h"
#include "player/playlist/playlist_state.h"
#include "player/playlist/track_probe.h"
#include "player/shell/settings_file.h"
#include "player/shell/shutdown.h"
#include "player/ui/layout.h"
#include "player/ui/painters.h"

namespace {

bool Waiting = false;

enum Command {
    VolumeUpCommand = 1,
    VolumeDownCommand,
    PlayPauseCommand,
    NextCommand,
    StopCommand,
    PlayCommand,
    EmptyCommand,
    RemoveCommand,
    MoveUpCommand,
    MoveDownCommand,
    PageUpCommand,
    PageDownCommand,
};

struct Shortcut {
    uint32_t Key;
    uint32_t Modifiers;
    Command Id;
};

constexpr uint32_t Letter(char c) {
    return gui::KeyA + uint32_t(c - 'A');
}

constexpr Shortcut VolumeShortcuts[] = {
    {gui::KeyAdd, 0, VolumeUpCommand},
    {Letter('U'), 0, VolumeUpCommand},
    {gui::KeySubtract, 0, VolumeDownCommand},
    {Letter('D'), 0, VolumeDownCommand},
};
constexpr Shortcut Shortcuts[] = {
    {gui::KeySpace, 0, PlayPauseCommand},
    {Letter('N'), 0, NextCommand},
    {Letter('S'), 0, StopCommand},
    {Letter('P'), 0, PlayCommand},
    {Letter('C'), 0, EmptyCommand},
    {gui::KeyDelete, 0, RemoveCommand},
    {gui::KeyUp, gui::ModShift, MoveUpCommand},
    {gui::KeyDown, gui::ModShift, MoveDownCommand},
    {gui::KeyUp, 0, PageUpCommand},
    {gui::KeyDown, 0, PageDownCommand},
};

void InstallShortcuts() {
    if (Settings.VolumeControl == 1) {
        for (const Shortcut& s : VolumeShortcuts)
            gui::AddShortcut(MainWindow, s.Key, s.Modifiers, s.Id);
    } else {
        gui::HideGadget(VolumeBar, true);
    }
    for (const Shortcut& s : Shortcuts)
        gui::AddShortcut(MainWindow, s.Key, s.Modifiers, s.Id);
}

// A play sequence runs (paused or not).
bool Playing() {
    return SequenceState.load() != SequenceIdle;
}

void EmptyList() {
    if (Settings.ShowCover > 0) BlankCover();
    EmptyPlaylist();
}

[[noreturn]] void Close() {
    gui::CloseWindow(MainWindow);
    Engine.Vexo_Free();
    Shutdown();
}

void RunShortcut(int id) {
    switch (id) {
    case EmptyCommand:
        if (!Playing()) EmptyList();
        break;
    case RemoveCommand:
        if (!Playing()) RemoveSelectedTrack();
        break;
    case MoveUpCommand:
        if (!Playing()) MoveTrack(1, SelectedIndex);
        break;
    case MoveDownCommand:
        if (!Playing()) MoveTrack(2, SelectedIndex);
        break;
    case PageUpCommand:
        PageUp();
        break;
    case PageDownCommand:
        PageDown();
        break;
    default:
        break;
    }
}

// What was clicked is decided on the cursor's position, in this order; the first match acts.
void Click() {
    ReadCursorPosition();
    if (!CursorInWindow(MainWindow)) return;
    if (CursorOverGadget(TitleBar)) {
        gui::StartWindowDrag(MainWindow);
    } else if (CursorOverGadget(StopButton) || CursorOverGadget(PlayButton) ||
               CursorOverGadget(PauseButton) || CursorOverGadget(NextButton)) {
        // transport: wired with its operations
    } else if (CursorOverGadget(OpenButton)) {
        if (Playing()) return;
        DrawOpenButton(1);
        EmptyList();
        AskForAudioFiles(false);
        DrawOpenButton(0);
    } else if (CursorOverGadget(JoinButton)) {
        DrawJoinButton(1);
        AskForAudioFiles(Playing());
        DrawJoinButton(0);
    } else if (CursorOverGadget(PlaylistPanel)) {
        SelectRowAt();
        DrawPlaylist();
    } else if (CursorOverGadget(PageUpButton)) {
        PageUp();
    } else if (CursorOverGadget(PageDownButton)) {
        PageDown();
    } else if (Settings.VolumeControl == 1 && CursorOverGadget(VolumeBar)) {
        // volume: wired with its operations
    } else if (CursorOverGadget(CloseButton)) {
        Close();
    } else if (CursorOverGadget(MinimizeButton)) {
        gui::MinimizeWindow(MainWindow);
    }
}

void Hover(const gui::Event& event) {
    const int hover = event.Kind == gui::EventMouseEnter ? 1 : 0;
    if (event.Gadget == CloseButton) DrawCloseButton(hover);
    if (event.Gadget == MinimizeButton) DrawMinimizeButton(hover);
}

void OnTimer(int id) {
    if (id == EndCheckTimer) gui::EnableWindowInput(MainWindow, true);
}

} // namespace

bool MainLoopWaiting() {
    return Waiting;
}

void RunMainLoop() {
    Engine.Vexo_Init(0, 44100, 4096, reinterpret_cast<void*>(gui::WindowHandle(MainWindow)),
                     nullptr);
    Engine.Vexo_SetDevice(0);
    Engine.Vexo_SetConfig(1, 0);
    InstallShortcuts();
    gui::EnableWindowDrop(MainWindow, true);
    gui::EnableWindowInput(MainWindow, true);

    for (;;) {
        Waiting = true;
        const gui::Event event = gui::WaitEvent();
        Waiting = false;
        switch (event.Kind) {
        case gui::EventTimer:
            OnTimer(event.Id);
            break;
        case gui::EventShortcut:
            RunShortcut(event.Id);
            break;
        case gui::EventLeftButtonDown:
            Click();
            break;
        case gui::EventMouseEnter:
        case gui::EventMouseLeave:
            Hover(event);
            break;
        case gui::EventFilesDropped:
            TakeDroppedItems(event.Files, Playing());
            break;
        case gui::EventMinimized:
            gui::EnableWindowInput(MainWindow, false);
            break;
        case gui::EventRestored:
            gui::EnableWindowInput(MainWindow, true);
            break;
        case gui::EventCloseRequest:
            Close();
        default:
            break;
        }
    }
}
