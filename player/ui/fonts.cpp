/*
 * Holds the player's fonts and loads them from one table of slot, face and size.
 */
#include "player/ui/fonts.h"

gui::Font* DialogFont;
gui::Font* DialogHeadingFont;
gui::Font* LabelFont;
gui::Font* ButtonFont;

const FontSpec PlayerFonts[4] = {
    {&DialogFont, "Tahoma", 10},
    {&DialogHeadingFont, "Segoe UI", 12},
    {&LabelFont, "Segoe UI Light", 11},
    {&ButtonFont, "Segoe UI Light", 12},
};

void LoadFonts() {
    for (const FontSpec& spec : PlayerFonts) {
        // A filled slot is skipped, so another call tries only the fonts still null.
        if (*spec.Slot == nullptr) *spec.Slot = gui::LoadFont(spec.Face, spec.Points);
    }
}
