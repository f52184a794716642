// The two transport flags the play and pause buttons are drawn with. Written and read on
// the main thread only; transport control owns them.
#pragma once
#include <cstdint>

// 1 once the driver has been opened for playing.
inline uint8_t PlayingFlag = 0;
// 1 while paused.
inline uint8_t Paused = 0;
