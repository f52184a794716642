// The playlist state that the panels draw from. Main thread only. The playlist model keeps
// these up to date; the rest of its state joins them here.
#pragma once
#include <cstdint>

// Sum of the entries' lengths in bytes of the decoded stream (8 bytes a frame).
inline int64_t PlaylistTotalBytes = 0;
// Sample rate in Hz shared by all entries; 0 while the playlist has none.
inline int32_t PlaylistRate = 0;
