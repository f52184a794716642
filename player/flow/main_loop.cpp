#include "player/flow/main_loop.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gui/gui.h"
#include "platform/gui/media_controls.h"
#include "platform/os/system.h"
#include "player/device/device_select.h"
#include "player/engine/entry_points.h"
#include "player/playback/play_marks.h"
#include "player/playback/playback_state.h"
#include "player/playback/progress.h"
#include "player/playback/transport.h"
#include "player/playback/transport_flags.h"
#include "player/playlist/cover.h"
#include "player/playlist/intake.h"
#include "player/playlist/panel.h"
#include "player/playlist/playlist_state.h"
#include "player/playlist/track_probe.h"
#include "player/shell/settings_file.h"
#include "player/shell/shutdown.h"
#include "player/shell/system_checks.h"
#include "player/ui/layout.h"
#include "player/ui/painters.h"

namespace {

bool Waiting = false;

// The files the player opens, as its desktop entry lists them.
const std::vector<std::string> OpenedTypes = {
    "audio/flac", "audio/x-flac", "audio/wav", "audio/x-wav", "audio/vnd.wave",
    "audio/aiff", "audio/x-aiff", "audio/mp4", "audio/x-m4a", "application/x-cue"};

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

// Files handed to the player (its arguments, the desktop's OpenUri) are taken as one drop;
// when nothing plays, playback starts from the first entry they added.
void OpenFiles(const std::string& items) {
    const bool playing = Playing();
    const int32_t before = Playlist.Count();
    TakeDroppedItems(items, playing);
    if (playing || Playlist.Count() == before) return;
    SelectedIndex = before;
    DrawPlaylist();
    Play();
}

// The desktop's media commands run the command of their key, with its guard; Pause and Raise
// have no key: Pause pauses only what plays, Raise brings the main window forward.
void RunMediaCommand(const gui::Event& event) {
    switch (event.Id) {
    case gui::MediaPlayPause:
        RunShortcut(PlayPauseCommand);
        break;
    case gui::MediaPlay:
        // P when stopped; a pause is resumed, as the desktop's Play asks.
        if (!Playing()) {
            Play();
        } else if (Paused == 1) {
            ResumePlayback();
        }
        break;
    case gui::MediaPause:
        if (Playing() && Paused == 0) PausePlayback();
        break;
    case gui::MediaStop:
        RunShortcut(StopCommand);
        break;
    case gui::MediaNext:
        RunShortcut(NextCommand);
        break;
    case gui::MediaRaise:
        gui::ActivateWindow(MainWindow);
        gui::EnableWindowInput(MainWindow, true); // as a restore does
        break;
    case gui::MediaQuit:
        Close();
    case gui::MediaOpen:
        OpenFiles(event.Files);
        break;
    default:
        break;
    }
}

// What was told to the desktop last, so that only changes are told.
struct Published {
    gui::MediaStatus Status = gui::MediaStatus::Stopped;
    int64_t TrackId = 0;
    bool CanPlay = false, CanPause = false, CanGoNext = false;
    int64_t Position = -1;
};
Published Told;

int64_t Microseconds(int64_t bytes) {
    return PlaylistRate > 0 ? bytes * 1000000 / (int64_t(8) * PlaylistRate) : 0;
}

// The track told is the one the progress display follows (ShownTrackId), so the desktop
// changes title when the player's own line does.
void PublishMedia() {
    if (!gui::MediaControlsRunning()) return;
    const bool playing = Playing();
    const gui::MediaStatus status = !playing      ? gui::MediaStatus::Stopped
                                    : Paused == 1 ? gui::MediaStatus::Paused
                                                  : gui::MediaStatus::Playing;
    if (status != Told.Status) {
        gui::SetMediaStatus(status);
        Told.Status = status;
    }
    const PlayMark mark = NowPlaying.Read();
    // Until the display follows a track, the one heard: a desktop asks for the title as soon
    // as it is told the player plays.
    const int64_t shown = !playing ? 0 : ShownTrackId != 0 ? ShownTrackId : mark.TrackId;
    if (shown != Told.TrackId && (shown == 0 || mark.TrackId == shown)) {
        gui::MediaTrack track;
        if (shown != 0) {
            track.Id = "/tindor/track/" + std::to_string(shown);
            track.Title = mark.Title;
            track.Album = mark.AlbumText;
            track.LengthMicroseconds = Microseconds(mark.Length);
            track.ArtPath = mark.CoverPath;
        }
        gui::SetMediaTrack(track);
        Told.TrackId = shown;
    }
    if (shown != 0 && mark.TrackId == shown) {
        const int64_t position =
            Microseconds(mark.PlayedBytes < mark.Length ? mark.PlayedBytes : mark.Length);
        if (position != Told.Position) {
            gui::SetMediaPosition(position);
            Told.Position = position;
        }
    } else if (shown == 0 && Told.Position != 0) {
        gui::SetMediaPosition(0);
        Told.Position = 0;
    }
    // As the desktop's clients read them: play while there is a list (PlayPause and Play act
    // on it, playing, paused or stopped), pause while a sequence runs, next likewise.
    const bool canPlay = !Playlist.Empty();
    const bool canPause = playing;
    if (canPlay != Told.CanPlay || canPause != Told.CanPause || playing != Told.CanGoNext) {
        gui::MediaAbilities abilities;
        abilities.CanPlay = canPlay;
        abilities.CanPause = canPause;
        abilities.CanGoNext = playing;
        gui::SetMediaAbilities(abilities);
        Told.CanPlay = canPlay;
        Told.CanPause = canPause;
        Told.CanGoNext = playing;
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
    // A kill or a log-out closes the player as its close button does: the sound fades out.
    gui::TakeEndRequests();
    // Without a session bus the player runs on without them.
    gui::StartMediaControls({MediaServiceName, "Tindor light", "tindor-light", OpenedTypes});
    Told = Published{};
    PublishMedia();
    // A box holds this loop: a stop said by one (a device gone) is published before it shows.
    gui::SetBeforeMessageBox(&PublishMedia);
    // The files the player was started with, once its main window shows.
    std::string given;
    for (const std::string& file : os::GivenFiles())
        given += (given.empty() ? "" : "\n") + file;
    if (!given.empty()) OpenFiles(given);
    PublishMedia();

    for (;;) {
        // Looked at before each wait: a command's own polls may have taken the event.
        if (gui::EndRequested() != 0) Close();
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
        case gui::EventMediaCommand:
            RunMediaCommand(event);
            break;
        case gui::EventCloseRequest:
            Close();
        default:
            break;
        }
        PublishMedia();
    }
}
