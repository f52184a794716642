/*
 * Describes the main window as a list of elements, each with its kind, its place and whether it
 * gets a background piece. The cover view is the one input: it adds CoverPanel and moves the rate
 * label.
 */
#include "player/ui/layout.h"

std::vector<MainElement> MainElements(int showCover) {
    std::vector<MainElement> list;
    list.push_back({MainPictureGadget, ElementPicture, MainPictureRect, false});
    // Values other than 1 count as off, the same test as in RateLabelRect, so panel and label
    // agree.
    if (showCover == 1) list.push_back({CoverPanel, ElementCanvas, CoverPanelRect, true});
    // The title row has no pieces: it fills y 0 to 24, and the picture begins only at 24.
    list.push_back({TitleBar, ElementTextLabel, TitleBarRect, false});
    list.push_back({CloseButton, ElementCanvas, CloseButtonRect, false});
    list.push_back({MinimizeButton, ElementCanvas, MinimizeButtonRect, false});
    list.push_back({RateLabel, ElementCanvas, RateLabelRect(showCover), true});
    list.push_back({PlaylistPanel, ElementCanvas, PlaylistPanelRect, true});
    list.push_back({TotalTimeLabel, ElementCanvas, TotalTimeLabelRect, true});
    list.push_back({PageUpButton, ElementCanvas, PageUpButtonRect, true});
    list.push_back({PageDownButton, ElementCanvas, PageDownButtonRect, true});
    list.push_back({NowPlayingLine, ElementCanvas, NowPlayingLineRect, true});
    list.push_back({VolumeBar, ElementCanvas, VolumeBarRect, true});
    // These lie over the picture, but their painter fills the whole canvas, so no piece is needed.
    list.push_back({StopButton, ElementCanvas, StopButtonRect, false});
    list.push_back({PlayButton, ElementCanvas, PlayButtonRect, false});
    list.push_back({PauseButton, ElementCanvas, PauseButtonRect, false});
    list.push_back({NextButton, ElementCanvas, NextButtonRect, false});
    list.push_back({OpenButton, ElementCanvas, OpenButtonRect, false});
    list.push_back({JoinButton, ElementCanvas, JoinButtonRect, false});
    return list;
}
