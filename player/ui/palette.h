// The fixed palette of the player, 0xAARRGGBB, filled once by SetPalette.
#pragma once
#include <cstdint>

extern uint32_t WindowColour;
extern uint32_t TitleBarColour;
extern uint32_t TitleTextColour;
extern uint32_t CloseHoverColour;
extern uint32_t MinimizeHoverColour;
extern uint32_t ButtonColour;
extern uint32_t AccentColour;
extern uint32_t PlaylistTextColour;
extern uint32_t VolumeLightColour;
extern uint32_t VolumeDarkColour;
extern uint32_t DialogBackColour;
extern uint32_t DialogHighlightColour;
extern uint32_t DialogGreyColour;
extern uint32_t WhiteColour;

void SetPalette();
