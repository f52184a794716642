#include "player/playback/transport.h"

#include <chrono>
#include <string>

#include "platform/gui/gui.h"
#include "player/device/device_rows.h"
#include "player/device/device_state.h"
#include "player/engine/entry_points.h"
#include "player/playback/loader.h"
#include "player/playback/play_marks.h"
#include "player/playback/playback_outcome.h"
#include "player/playback/playback_state.h"
#include "player/playback/progress.h"
#include "player/playback/render.h"
#include "player/playback/transport_flags.h"
#include "player/playlist/playlist_state.h"
#include "player/playlist/track_probe.h"
#include "player/shell/player_state.h"
#include "player/shell/procedure_registry.h"
#include "player/ui/fields.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "player/ui/painters.h"

PlaybackOutcome LastOutcome = PlaybackOutcome::None;

namespace {

constexpr int ProgressTimer = 117;
constexpr int EndCheckTimer = 119;
// Seconds of the first chunk decoded before the device starts; the loader goes on filling that
// bank while it plays.
constexpr int64_t StartLeadSeconds = 10;

gui::Event DeferredEvent{gui::EventNone, 0, 0, 0, {}};

void InitEngine() {
    Engine.Vexo_Init(0, uint32_t(PlaylistRate), 0x1000,
                     reinterpret_cast<void*>(gui::WindowHandle(MainWindow)), nullptr);
    Engine.Vexo_SetConfig(1, 0);
}

// Sleeps to the time in whole milliseconds, rounded up, with the platform's sleep (which
// serves queued message boxes).
void SleepUntil(std::chrono::steady_clock::time_point until) {
    const auto left = until - std::chrono::steady_clock::now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    if (ms > 0) os::Sleep(uint32_t(ms));
}

// Waits for the loading thread to end after StopRequest, in 1 ms sleeps, which serve the
// message boxes it may be showing; ends it as a last resort.
void EndLoader() {
    StopRequest.store(1);
    os::SignalSemaphore(BufferSemaphore); // a loader waiting for a unit sees the request
    WakeLoader();
    os::Sleep(20);
    if (LoaderThread == nullptr) return;
    for (int waited = 0; waited < 4000 && os::ThreadRunning(LoaderThread); ++waited)
        os::Sleep(1);
    for (int tries = 0; tries < 2 && os::ThreadRunning(LoaderThread); ++tries) {
        os::EndThread(LoaderThread);
        os::Sleep(100);
    }
    os::ReleaseThread(LoaderThread);
    LoaderThread = nullptr;
}

// StopPlayback steps 4 to 7: the stream, the blocks, the queue and the state.
void ResetPlaybackState() {
    const uint32_t stream = CurrentStream.load();
    if (stream != 0) {
        Engine.Vexo_StreamFree(stream);
        CurrentStream.store(0);
    }
    // The settle wait counts from the zeroing's start: clearing what a long list wrote (up to
    // three times 82 MB) is bound by memory speed, and nothing else runs meanwhile.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    ZeroPlaybackBlock(StagingBuffer);
    ZeroPlaybackBlock(BankTwo);
    ZeroPlaybackBlock(BankOne);
    PlayMarks.Clear();
    SleepUntil(settled);
    PlaybackRate.store(0);
    LoadState.store(LoadIdle);
    FirstLoadBytes.store(0);
    FirstLoadDone.store(0);
    Drained.store(0);
    ShownTrackId = 0;
    for (PlaybackBlock* bank : {&BankOne, &BankTwo}) {
        bank->Size.store(0);
        bank->Position.store(0);
    }
    RenderState.store(RenderIdle);
    CurrentStream.store(0);
    LoaderBank.store(1);
    LoaderThread = nullptr;
    NowPlaying.Reset();
    NextLoadIndex.store(0);
}

// A start that cannot go on: the loader ended, the stream freed, the state reset, and the
// player left idle.
void AbandonStart() {
    if (LoaderThread != nullptr) EndLoader();
    ResetPlaybackState();
    os::Sleep(600);
    PlaybackRate.store(0);
    LoadState.store(LoadIdle);
    FirstLoadBytes.store(0);
    SequenceState.store(SequenceIdle);
    NextLoadIndex.store(0);
    CurrentStream.store(0);
    ResetTransportButtons();
    LastOutcome = PlaybackOutcome::CouldNotStart;
}

// The device the start could not open, said in words, with the code the library gave: a play
// command must not fail without one. Read the code before anything else asks the library.
void ShowDeviceRefusal() {
    const int32_t code = Engine.Vexa_ASIO_ErrorGetCode();
    const char* why = code == 46 ? "' is in use by another program." : "' cannot be opened.";
    gui::ShowMessageBox("ASIO", "'" + OutputDeviceName() + why, gui::MessageIconError);
}

} // namespace

std::string OutputDeviceName() {
    // The chosen device's name; a start that skipped the choice plays to device 0 unnamed.
    std::string name = SelectedDevice.Name;
    if (name.empty() || SelectedDevice.DeviceIndex != OutputDevice)
        ReadDeviceName(OutputDevice, name);
    return name;
}

void RegisterPlaybackProcedures() {
    RegisterProcedure("AsioProc()", reinterpret_cast<RegisteredProcedure>(&AsioProc));
    RegisterProcedure("AudioThread()", reinterpret_cast<RegisteredProcedure>(&AudioThread));
}

bool PlaybackActive() {
    return SequenceState.load() != SequenceIdle;
}

gui::Event TakeDeferredEvent() {
    gui::Event event = DeferredEvent;
    DeferredEvent = gui::Event{gui::EventNone, 0, 0, 0, {}};
    return event;
}

void StartPlayback() {
    LastOutcome = PlaybackOutcome::None;
    StopRequest.store(0); // a box for the first track is not held back by the last stop
    PlaybackRate.store(0);
    ShownSecond = -2;
    LoaderThread = nullptr;
    LoadState.store(LoadGoingOn);
    LoaderBank.store(1);
    NextLoadIndex.store(0);
    SequenceEnd.store(SequenceGoesOn);
    FirstLoadBytes.store(0);
    FirstLoadDone.store(0);
    RenderedBytes.store(0);
    DamagedFrames.store(0);

    Engine.Vexo_Free();
    NowPlaying.Reset();
    PlayMarks.Clear();
    // The texts of the last sequence's marks, kept for the log until now.
    TakenMarks.Clear();
    MarkTexts.Clear();
    InitEngine();

    os::SignalSemaphore(BufferSemaphore);
    LoadNextTrack();
    if (CurrentStream.load() != 0) {
        EraseProgressPanel();
    } else {
        NextLoadIndex.store(0);
        NowPlaying.Reset();
    }
    Engine.Vexa_ASIO_Free();
    if (CurrentStream.load() == 0 || SequenceState.load() == SequenceIdle ||
        NextLoadIndex.load() <= 0) {
        AbandonStart();
        return;
    }

    PlaybackRate.store(PlaylistRate);
    DrawRateText(RateText(int32_t(PlaybackRate.load())));

    LoaderPriority = 4;
    const auto loader = reinterpret_cast<os::ThreadProcedure>(FindProcedure("AudioThread()"));
    LoaderThread = os::StartThread(loader, nullptr, LoaderPriority);
    if (LoaderThread == nullptr) {
        AbandonStart();
        return;
    }
    // The first seconds of the first chunk, or the whole chunk when it is shorter (an empty one,
    // a file without data, counts as loaded too). The loader takes a unit of the semaphore for
    // each track it opens, which the callback gives once it runs: until then a few each
    // millisecond, so that a list of short tracks is not held back.
    const int64_t lead = StartLeadSeconds * PlaybackRate.load() * 8;
    while (FirstLoadDone.load() == 0 && BankOne.Size.load() < lead &&
           os::ThreadRunning(LoaderThread)) {
        os::Sleep(1);
        for (int unit = 0; unit < 8; ++unit)
            os::SignalSemaphore(BufferSemaphore);
    }
    // The bank, not FirstLoadBytes: the loader may have gone on to the next chunks meanwhile.
    if (BankOne.Size.load() == 0) {
        AbandonStart();
        return;
    }

    if (Engine.Vexa_ASIO_Init(OutputDevice, 1) == 0) {
        ShowDeviceRefusal();
        Engine.Vexa_ASIO_Free();
        AbandonStart();
        return;
    }
    Engine.Vexa_ASIO_ChannelSetVolume(0, -1, OutputGain.load());
    // A rate the device refuses would play at the wrong speed; said, as a device that does
    // not open is.
    if (Engine.Vexa_ASIO_SetRate(double(PlaybackRate.load())) == 0) {
        gui::ShowMessageBox("ASIO",
                            "'" + OutputDeviceName() + "' cannot play " +
                                std::to_string(PlaybackRate.load()) + " Hz.",
                            gui::MessageIconError);
        Engine.Vexa_ASIO_Free();
        AbandonStart();
        return;
    }
    SetMasterVolume(OutputGain.load());

    PlayingFlag = 1;
    DrawPlayButton(PlayingFlag);
    RenderState.store(RenderBankOne, std::memory_order_release);

    const auto render = reinterpret_cast<VexaAsioProc>(FindProcedure("AsioProc()"));
    // A pair the device lacks (a stored pair of a device that has since changed) would leave
    // the start waiting for a callback that never comes.
    if (Engine.Vexa_ASIO_ChannelEnable(0, OutputPair, render, nullptr) == 0) {
        ShowDeviceRefusal();
        Engine.Vexa_ASIO_Free();
        AbandonStart();
        return;
    }
    Engine.Vexa_ASIO_ChannelJoin(0, OutputPair + 1, OutputPair);
    Engine.Vexa_ASIO_ChannelSetFormat(0, OutputPair, VEXA_FORMAT_FLOAT);
    Engine.Vexa_ASIO_Start(0, 0);
    WakeLoader(); // a loader already at the end of the data waits for the device to run

    gui::AddWindowTimer(MainWindow, ProgressTimer, 200);
    os::Sleep(20);
}

void StopPlayback() {
    StopRequest.store(1);
    os::SignalSemaphore(BufferSemaphore);
    WakeLoader();
    gui::Event event = gui::PollEvent();
    if (event.Kind != gui::EventNone) DeferredEvent = event;
    EndLoader();

    Engine.Vexa_ASIO_ChannelReset(0, -1, VEXA_RESET_STOP);
    while (Engine.Vexa_ASIO_IsStarted() != 0) {
        Engine.Vexa_ASIO_Stop();
        os::Sleep(20);
    }
    Engine.Vexa_ASIO_Free();

    ResetPlaybackState();
    EraseProgressPanel();
    Engine.Vexo_Free();
    if (gui::WindowExists(MainWindow)) {
        gui::RemoveWindowTimer(MainWindow, ProgressTimer);
        gui::RemoveWindowTimer(MainWindow, EndCheckTimer);
        InitEngine();
    }
}

namespace {

// The stop steps of a running sequence, shared by the stop command and the next track.
void EndSequence() {
    FadeOut();
    StopPlayback();
    ResetTransportButtons();
    SequenceState.store(SequenceIdle);
    NextLoadIndex.store(0);
    LastOutcome = PlaybackOutcome::Stopped;
}

} // namespace

void StopSequence() {
    if (SequenceState.load() != SequenceIdle) EndSequence();
    Paused = 0;
    EraseProgressPanel();
}

void NextTrack() {
    if (SequenceState.load() == SequenceIdle) return;
    Paused = 0;
    EndSequence();
    const int count = Playlist.Count();
    if (count > 1 && SelectedIndex + 1 < count) {
        ++SelectedIndex;
        EraseProgressPanel();
        StartPlayback();
    }
}

void PausePlayback() {
    Paused = 1;
    DrawPauseButton(Paused);
    if (Engine.Vexa_ASIO_IsStarted() != 0) {
        FadeDown();
        Engine.Vexa_ASIO_ChannelPause(0, OutputPair);
    }
}

void ResumePlayback() {
    if (Engine.Vexa_ASIO_IsStarted() != 0) {
        Engine.Vexa_ASIO_ChannelReset(0, -1, VEXA_RESET_RESUME);
        FadeUp();
    }
    Paused = 0;
    DrawPauseButton(Paused);
}

void CheckPlaybackEnd() {
    if (LoaderThread != nullptr && os::ThreadRunning(LoaderThread)) return;
    const bool consumed = BankOne.Size.load() <= BankOne.Position.load() &&
                          BankTwo.Size.load() <= BankTwo.Position.load();
    // Drained alone is no end: it may stem from an underrun before the last chunk played.
    if (!consumed || LoadState.load() != LoadLastDecoded || Engine.Vexa_ASIO_IsStarted() == 0)
        return;
    os::Sleep(100);
    while (Engine.Vexa_ASIO_IsStarted() != 0) {
        Engine.Vexa_ASIO_Stop();
        Engine.Vexa_ASIO_Free();
        os::Sleep(20);
    }
    const int32_t end = SequenceEnd.load();
    StopPlayback();
    ResetTransportButtons();
    SequenceState.store(SequenceIdle);
    NextLoadIndex.store(0);
    EraseProgressPanel();
    LastOutcome =
        end == SequenceCompleted ? PlaybackOutcome::Completed : PlaybackOutcome::EndedEarly;
}

void ResetTransportButtons() {
    PlayingFlag = 0;
    DrawPlayButton(PlayingFlag);
    Paused = 0;
    DrawPauseButton(Paused);
}

void EraseProgressPanel() {
    const gui::Image* piece = BackgroundPiece(NowPlayingLine);
    if (piece == nullptr || !gui::StartDrawing(NowPlayingLine)) return;
    gui::DrawImage(piece, 0, 0);
    gui::StopDrawing();
}
