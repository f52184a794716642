// Painters of the main window's canvas buttons. Each repaints its whole canvas at once;
// the play and pause buttons are given the transport's flags. Main thread only.
#pragma once

void DrawStopButton();
void DrawPlayButton(int playing); // the text is green while playing is 1
void DrawPauseButton(int paused); // the text is yellow-green while paused is 1
void DrawNextButton();
void DrawOpenButton(int active); // active while its file dialog is on screen
void DrawJoinButton(int active);
void DrawCloseButton(int hover);
void DrawMinimizeButton(int hover);
// Both page buttons: their background pieces, with the chevrons when shown is 1.
void DrawPageArrows(int shown);
