// Numbers, places and sizes of the player's windows and of the main window's elements.
// Places are client pixels of the window; MainPicture begins PictureTop pixels down, so a
// canvas at (x, y) lies over picture position (x, y - PictureTop).
#pragma once
#include "platform/gui/gui.h"

#include <vector>

// Windows (the device selection is 21, the options window 22).
constexpr int MainWindow = 1;
constexpr int StartupWindow = 2;

// Gadgets: numbers are global across windows and must stay clear of those of the device
// selection (120.., 200.., 500, 501) and of the options window (502..507, 550).
constexpr int TitleBar = 1;
constexpr int MinimizeButton = 2;
constexpr int CloseButton = 3;
constexpr int MainPictureGadget = 4;
constexpr int CoverPanel = 5;
constexpr int RateLabel = 6;
constexpr int PlaylistPanel = 7;
constexpr int TotalTimeLabel = 8;
constexpr int PageUpButton = 9;
constexpr int PageDownButton = 10;
constexpr int NowPlayingLine = 11;
constexpr int VolumeBar = 12;
constexpr int StopButton = 13;
constexpr int PlayButton = 14;
constexpr int PauseButton = 15;
constexpr int NextButton = 16;
constexpr int OpenButton = 17;
constexpr int JoinButton = 18;
constexpr int StartupCanvas = 30;

constexpr int StartupWidth = 530;
constexpr int StartupHeight = 320;
constexpr int MainWidth = 822;
constexpr int MainHeight = 520;
constexpr int PictureTop = 24;
constexpr int MainPictureWidth = 822;
constexpr int MainPictureHeight = 496;

constexpr gui::Rect TitleBarRect{0, 0, 726, 24};
constexpr gui::Rect MinimizeButtonRect{726, 0, 46, 24};
constexpr gui::Rect CloseButtonRect{772, 0, 50, 24};
constexpr gui::Rect MainPictureRect{0, PictureTop, MainPictureWidth, MainPictureHeight};
constexpr gui::Rect CoverPanelRect{0, 24, 220, 220};
// The rate label moves with the cover view but keeps its size.
constexpr int RateLabelWidth = 88, RateLabelHeight = 24;
constexpr gui::Rect RateLabelCoverRect{74, 260, RateLabelWidth, RateLabelHeight};  // cover view
constexpr gui::Rect RateLabelNoCoverRect{74, 36, RateLabelWidth, RateLabelHeight}; // without it
constexpr gui::Rect PlaylistPanelRect{262, 36, 408, 400};
constexpr gui::Rect TotalTimeLabelRect{234, 442, 68, 20};
constexpr gui::Rect PageUpButtonRect{224, 280, 36, 36};
constexpr gui::Rect PageDownButtonRect{224, 382, 36, 36};
constexpr gui::Rect NowPlayingLineRect{318, 442, 384, 26};
constexpr gui::Rect VolumeBarRect{42, 486, 140, 20};
// The six transport buttons share one size.
constexpr int TransportButtonWidth = 64, TransportButtonHeight = 26;
constexpr gui::Rect StopButtonRect{242, 482, TransportButtonWidth, TransportButtonHeight};
constexpr gui::Rect PlayButtonRect{318, 482, TransportButtonWidth, TransportButtonHeight};
constexpr gui::Rect PauseButtonRect{394, 482, TransportButtonWidth, TransportButtonHeight};
constexpr gui::Rect NextButtonRect{470, 482, TransportButtonWidth, TransportButtonHeight};
constexpr gui::Rect OpenButtonRect{562, 482, TransportButtonWidth, TransportButtonHeight};
constexpr gui::Rect JoinButtonRect{638, 482, TransportButtonWidth, TransportButtonHeight};

constexpr gui::Rect RateLabelRect(int showCover) {
    return showCover == 1 ? RateLabelCoverRect : RateLabelNoCoverRect;
}

enum ElementKind { ElementTextLabel, ElementCanvas, ElementPicture };

struct MainElement {
    int Gadget;
    ElementKind Kind;
    gui::Rect Place;
    bool HasPiece; // a background piece is cut for it from MainPicture
};

// Every element of the main window in the order it is built; CoverPanel only with the
// cover view on.
std::vector<MainElement> MainElements(int showCover);

// The picture rectangle under a canvas.
constexpr gui::Rect PieceRect(const gui::Rect& place) {
    return {place.X, place.Y - PictureTop, place.Width, place.Height};
}
