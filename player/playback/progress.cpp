// The now-playing line: the title and the bar of the track being heard, its cover and its row.
#include "player/playback/progress.h"

#include <string>

#include "platform/gui/gui.h"
#include "player/engine/entry_points.h"
#include "player/playback/play_marks.h"
#include "player/playback/playback_outcome.h"
#include "player/playback/playback_state.h"
#include "player/playback/transport.h"
#include "player/playback/transport_flags.h"
#include "player/playlist/cover.h"
#include "player/playlist/panel.h"
#include "player/playlist/playlist_state.h"
#include "player/shell/settings_file.h"
#include "player/ui/fonts.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "player/ui/palette.h"

int64_t ShownSecond = -2;
int64_t ShownTrackId = 0;

namespace {

constexpr int LineWidth = 384;

void FollowTrack(int64_t trackId, const std::string& coverPath) {
    ShownTrackId = trackId;
    if (Settings.ShowCover > 0) {
        if (coverPath.size() > 4)
            PaintCover(coverPath);
        else
            BlankCover();
    }
    if (Settings.ShowCover < 2) EraseProgressPanel();
    const int count = Playlist.Count();
    for (int i = 0; i < count; ++i) {
        if (Playlist[i].TrackId != trackId) continue;
        SelectedIndex = i;
        const int32_t q = SelectedIndex / 8;
        if (PageIndex < q - 1)
            PageIndex = q - 1;
        else if (PageIndex > q)
            PageIndex = q;
        DrawPlaylist();
        break;
    }
}

void DrawLine(int64_t played, int64_t length, const std::string& title) {
    if (!gui::StartDrawing(NowPlayingLine)) return;
    const gui::Image* piece = BackgroundPiece(NowPlayingLine);
    if (piece != nullptr) gui::DrawImage(piece, 0, 0);
    const int width = length > 0 ? int(double(played) / double(length) * LineWidth) : 0;
    gui::SetDrawMode(gui::DrawAlphaBlend);
    gui::Box(0, 2, LineWidth, 22, gui::Rgba(20, 20, 20, 24));
    gui::Box(0, 2, width, 22, gui::Rgba(6, 60, 68, 32));
    gui::SetDrawMode(gui::DrawOpaque);
    gui::SetDrawFont(LabelFont);
    gui::DrawString(4, 2, title, TitleTextColour);
    gui::StopDrawing();
}

// Ends playback after a fault of the output.
void StopAfterFault(PlaybackOutcome outcome) {
    // Named while the device is still open: a listing made after it is gone may lack it.
    const std::string device = OutputDeviceName();
    EraseProgressPanel();
    // An underrun may be the loader a moment late; a device that has gone will not come back.
    if (outcome == PlaybackOutcome::Underrun) os::Sleep(2000);
    StopPlayback();
    ResetTransportButtons();
    SequenceState.store(SequenceIdle);
    NextLoadIndex.store(0);
    LastOutcome = outcome;
    // Said after the stop, so that the window is idle behind the box; the next play command
    // opens the device afresh.
    if (outcome == PlaybackOutcome::DeviceStopped)
        gui::ShowMessageBox(
            "ASIO", "'" + device + "' stopped: the sound server or the sound card went away.",
            gui::MessageIconError);
}

} // namespace

void UpdateProgress() {
    const bool loaderRuns = LoaderThread != nullptr && os::ThreadRunning(LoaderThread);
    const bool started = Engine.Vexa_ASIO_IsStarted() != 0;
    // A device that stopped by itself (unplugged, or a fault) ends playback; paused output
    // counts as started.
    if (PlayingFlag == 1 && Paused == 0 && !started) {
        StopAfterFault(PlaybackOutcome::DeviceStopped);
        return;
    }
    const bool live = (loaderRuns && LoadState.load() != LoadIdle) || (!loaderRuns && started);
    if (Drained.load() == 0 && live) {
        const PlayMark mark = NowPlaying.Read();
        const int64_t length = mark.Length;
        const int64_t played = mark.PlayedBytes < length ? mark.PlayedBytes : length;
        const std::string title = mark.Title;
        const int64_t second = PlaylistRate > 0 ? played / 8 / PlaylistRate : 0;
        if (second == ShownSecond) return;
        ShownSecond = second;
        if (mark.TrackId != ShownTrackId) FollowTrack(mark.TrackId, mark.CoverPath);
        DrawLine(played, length, title);
    } else if (Drained.load() == 1 && LoadState.load() != LoadLastDecoded) {
        StopAfterFault(PlaybackOutcome::Underrun);
    } else {
        EraseProgressPanel();
    }
}
