/*
 * Paints the playlist rows and turns the cursor position back into a row. The panel shows 16 rows
 * but PageIndex steps by 8, so neighbouring pages overlap by half. Drawing and selection use the
 * same row height and page offset and must change together.
 */
#include "player/playlist/panel.h"

#include "platform/gui/gui.h"
#include "player/device/device_state.h"
#include "player/playlist/playlist_state.h"
#include "player/ui/fields.h"
#include "player/ui/fonts.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "player/ui/painters.h"
#include "player/ui/palette.h"

namespace {

constexpr int32_t PageRows = 8;
constexpr int32_t VisibleRows = 16;
constexpr int RowHeight = 25;
constexpr int DurationRight = 40;
constexpr int TitleLeft = 52;

// With PageIndex 1, indices 8 to 23 are visible.
bool RowVisible(int32_t index) {
    return index >= PageIndex * PageRows && index < PageIndex * PageRows + VisibleRows;
}

// Inside StartDrawing on the panel.
void DrawRow(int32_t index, const std::string& title, const std::string& duration,
             uint32_t colour) {
    // Index 10 on page 1 is the third row: (10 - 8) * 25 + 2 = 52.
    const int y = (index - PageIndex * PageRows) * RowHeight + 2;
    gui::SetDrawFont(LabelFont);
    gui::DrawString(DurationRight - gui::TextWidth(duration), y, duration, colour);
    gui::DrawString(TitleLeft, y, title, colour);
}

// After true the caller must call StopDrawing; after false drawing was not started.
bool StartWithPiece(int canvas) {
    if (!gui::StartDrawing(canvas)) return false;
    if (const gui::Image* piece = BackgroundPiece(canvas)) gui::DrawImage(piece, 0, 0);
    return true;
}

} // namespace

void DrawPlaylist() {
    if (!StartWithPiece(PlaylistPanel)) return;
    const int count = Playlist.Count();
    for (int i = 0; i < count; ++i) {
        if (!RowVisible(i)) continue;
        const TrackEntry& entry = Playlist[i];
        DrawRow(i, entry.ListTitle, entry.DurationText,
                i == SelectedIndex ? AccentColour : PlaylistTextColour);
    }
    gui::StopDrawing();
}

void DrawNewRow(int32_t index, const std::string& title, const std::string& duration) {
    if (RowVisible(index)) {
        // The row colour also for the selected row, until the next DrawPlaylist.
        if (!gui::StartDrawing(PlaylistPanel)) return;
        DrawRow(index, title, duration, PlaylistTextColour);
        gui::StopDrawing();
    } else if (index == VisibleRows) {
        DrawPageArrows(1); // shown from the 17th entry until ResetPlaylistPanel
    }
}

void DrawTotalTime() {
    // Calls the overload with two arguments, not itself.
    DrawTotalTime(PlaylistTotalBytes, PlaylistRate);
}

void ResetPlaylistPanel() {
    PageIndex = 0;
    if (StartWithPiece(PlaylistPanel)) gui::StopDrawing();
    DrawPageArrows(0);
}

void SelectRowAt() {
    const int y = CursorPoint.Y - gui::GadgetRect(PlaylistPanel).Y;
    // Division truncates towards zero, so without this test a cursor just above the panel would
    // select the first row.
    if (y < 0) return;
    // A one-based row number: y = 60 on page 1 gives 2 + 8 + 1 = 11, so index 10. Below the last
    // entry the selection stays as it was.
    const int n = y / RowHeight + PageIndex * PageRows + 1;
    if (n <= Playlist.Count()) SelectedIndex = n - 1;
}

void PageUp() {
    if (PageIndex < 1) return;
    --PageIndex;
    DrawPlaylist();
}

void PageDown() {
    // Stops once the last entry is in view: 24 entries allow page 1, which ends at index 23, but
    // not page 2.
    if (PageIndex * PageRows + VisibleRows >= Playlist.Count()) return;
    ++PageIndex;
    DrawPlaylist();
}
