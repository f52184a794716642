#include "player/flow/main_loop.h"

#include <algorithm>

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

// P, and the play button while stopped.
void Play() {
    if (Playing()) return;
    Paused = 0;
    EraseProgressPanel();
    StartPlayback();
}

void PauseOrResume() {
    if (Paused == 1) {
        ResumePlayback();
    } else {
        PausePlayback();
    }
}

void EmptyList() {
    if (Settings.ShowCover > 0) BlankCover();
    EmptyPlaylist();
}

// The key steps store the new position first, so SetVolumePosition does not ramp.
void StepVolume(int64_t step) {
    if (step > 0 && VolumePosition >= 190) return;
    if (step < 0 && VolumePosition <= 4) return;
    VolumePosition = std::clamp<int64_t>(VolumePosition + step, 4, 190);
    SetVolumePosition(VolumePosition);
}

[[noreturn]] void Close() {
    if (Playing()) FadeOut();
    StopPlayback();
    gui::CloseWindow(MainWindow);
    Engine.Vexo_Free();
    Shutdown();
}

void RunShortcut(int id) {
    switch (id) {
    case VolumeUpCommand:
        StepVolume(4);
        break;
    case VolumeDownCommand:
        StepVolume(-4);
        break;
    case PlayPauseCommand:
        if (!Playing()) {
            StartPlayback();
        } else {
            PauseOrResume();
        }
        break;
    case NextCommand:
        if (Playing()) NextTrack();
        break;
    case StopCommand:
        StopSequence();
        break;
    case PlayCommand:
        Play();
        break;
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
    } else if (CursorOverGadget(StopButton)) {
        StopSequence();
        DrawStopButton();
    } else if (CursorOverGadget(PlayButton)) {
        if (!Playing()) {
            Play();
        } else if (Paused == 1) {
            ResumePlayback();
        }
    } else if (CursorOverGadget(PauseButton)) {
        if (Playing()) PauseOrResume();
    } else if (CursorOverGadget(NextButton)) {
        if (!Playing()) return;
        NextTrack();
        DrawNextButton();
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
        SetVolumePosition(VolumeFromMainSlider());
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
    if (id == ProgressTimer) {
        if (Playing()) UpdateProgress();
    } else if (id == EndCheckTimer) {
        CheckPlaybackEnd();
        gui::EnableWindowInput(MainWindow, true);
    }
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
        // An event a stop took while it kept the windows painted is handled first.
        gui::Event event = TakeDeferredEvent();
        if (event.Kind == gui::EventNone) {
            Waiting = true;
            event = gui::WaitEvent();
            Waiting = false;
        }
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
