// The start-up window and the opacity of windows.
#pragma once

// Opacity 0..255 of a window that exists; nothing otherwise.
void SetWindowAlpha(int window, int alpha);

// Opens StartupWindow (530 x 320, "Tindor", borderless, centred, topmost) with one canvas
// showing StartupPicture; the decoded picture is released once drawn. False when the
// window cannot be opened.
bool OpenStartupWindow();
