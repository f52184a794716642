// The playlist panel, its paging and row selection, and the total time. Main thread only.
#pragma once
#include <cstdint>
#include <string>

void DrawPlaylist();
void DrawNewRow(int32_t index, const std::string& title, const std::string& duration);
// The total-time field from PlaylistTotalBytes and PlaylistRate.
void DrawTotalTime();
void ResetPlaylistPanel();
// Selects the row under CursorPoint; the caller repaints.
void SelectRowAt();
void PageUp();
void PageDown();
