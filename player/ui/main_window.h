// The main window: built once, invisible, with every element drawn at rest.
#pragma once
#include "platform/gui/gui.h"
#include "player/resources/pictures.h"

// Builds MainWindow in the layout of the cover view (showCover 1: with CoverPanel and the
// rate field below it; otherwise without the panel and the rate field at its place). The
// window is left at opacity 0 and hidden; ActivateWindow shows it. Needs LoadFonts and
// SetPalette first.
void BuildMainWindow(int showCover);
// The same from any PNG file in place of MainPicture; a file that does not decode gives
// the window without picture and pieces.
void BuildMainWindowFrom(CarriedPicture picture, int showCover);

// The piece of MainPicture under a canvas of the main window, cut when the window was
// built; drawing it at (0, 0) erases the canvas to the picture. Null for canvases without.
const gui::Image* BackgroundPiece(int canvas);

// Releases MainPicture and the pieces (at shutdown).
void FreeMainWindowPictures();
