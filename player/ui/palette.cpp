/*
 * Holds the player's colours as variables that are zero until SetPalette assigns them, so it has
 * to run before anything is drawn with them.
 */
#include "player/ui/palette.h"

#include "platform/gui/gui.h"

uint32_t WindowColour;
uint32_t TitleBarColour;
uint32_t TitleTextColour;
uint32_t CloseHoverColour;
uint32_t MinimizeHoverColour;
uint32_t ButtonColour;
uint32_t AccentColour;
uint32_t PlaylistTextColour;
uint32_t VolumeLightColour;
uint32_t VolumeDarkColour;
uint32_t DialogBackColour;
uint32_t DialogHighlightColour;
uint32_t DialogGreyColour;
uint32_t WhiteColour;

void SetPalette() {
    using gui::Rgb;
    WindowColour = Rgb(18, 162, 178);
    // Each channel is 16 below WindowColour, which makes the title bar a darker shade of the
    // window.
    TitleBarColour = Rgb(2, 146, 162);
    TitleTextColour = Rgb(207, 239, 255);
    CloseHoverColour = Rgb(18, 162, 194);
    MinimizeHoverColour = Rgb(18, 162, 192);
    ButtonColour = Rgb(81, 177, 197);
    AccentColour = Rgb(0, 128, 192);
    PlaylistTextColour = Rgb(0, 32, 64);
    VolumeLightColour = Rgb(169, 233, 233);
    VolumeDarkColour = Rgb(140, 217, 217);
    // Lies between the two: 12 below WindowColour in each channel.
    DialogBackColour = Rgb(6, 150, 166);
    DialogHighlightColour = Rgb(198, 212, 255);
    DialogGreyColour = Rgb(194, 194, 194);
    WhiteColour = Rgb(255, 255, 255);
}
