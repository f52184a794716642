// The player's four fonts, loaded once by LoadFonts and kept until shutdown.
#pragma once
#include "platform/gui/gui.h"

extern gui::Font* DialogFont;
extern gui::Font* DialogHeadingFont;
extern gui::Font* LabelFont;
extern gui::Font* ButtonFont;

struct FontSpec {
    gui::Font** Slot;
    const char* Face; // a face name the runtime maps through its aliases
    int Points;
};
extern const FontSpec PlayerFonts[4];

// A face that cannot be loaded leaves its font null; text drawn with it then uses the
// runtime's default.
void LoadFonts();
