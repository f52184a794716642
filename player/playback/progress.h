// The progress display's own state (main thread only).
#pragma once
#include <cstdint>

extern int64_t ShownSecond;  // the played second drawn last; -2 after StartPlayback
extern int64_t ShownTrackId; // the TrackId followed last; 0 after StopPlayback
