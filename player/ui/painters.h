// Painters of the main window's canvas buttons. Each repaints its whole canvas at once;
// the play and pause buttons read PlayingFlag and Paused. Main thread only.
#pragma once

void DrawStopButton();
void DrawPlayButton();
void DrawPauseButton();
void DrawNextButton();
void DrawOpenButton(int active); // active while its file dialog is on screen
void DrawJoinButton(int active);
void DrawCloseButton(int hover);
void DrawMinimizeButton(int hover);
// Both page buttons: their background pieces, with the chevrons when shown is 1.
void DrawPageArrows(int shown);
