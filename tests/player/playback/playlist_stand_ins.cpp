// Weak stand-ins for the playlist's painters, for test programs that link playback before
// the playlist's own code is in the tree; the real definitions take their place once linked.
#include <string>

#include "player/playlist/cover.h"
#include "player/playlist/panel.h"

__attribute__((weak)) void PaintCover(const std::string&) {}
__attribute__((weak)) void BlankCover() {}
__attribute__((weak)) void DrawPlaylist() {}
