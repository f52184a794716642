// The options window (22): cover view, volume control and start-up volume.
#pragma once
#include <cstdint>

// Returns when "Start" is clicked; Escape ends the program.
void ShowOptions();
// The start-up volume position under CursorPoint: 4..190.
int64_t VolumeFromOptionsSlider();
