// Text, the one part of drawing the core leaves to a renderer of the platform: it measures
// and draws a string of a font into a surface. gui::Font is the renderer's own record.
#pragma once
#include "platform/gui/surface.h"

#include <string>

namespace gui::text {

// Makes the faces the player asks for by name available; called once, before any text is
// laid out.
void LoadFaces();
// A face by name at a size in pixels; null when none can be had.
Font* NewFont(const std::string& face, int pixels);
void FreeFont(Font* font);

struct Extent {
    int Width, Height;
};
// The logical layout box of the text. A null font is the renderer's default face.
Extent Measure(const Font* font, const std::string& text);
// Draws the text antialiased over an opaque target, its layout box's top-left corner at
// (x, y), and sets no pixel outside clip.
void Draw(core::Surface& target, const Font* font, int x, int y, const std::string& text,
          uint32_t colour, Rect clip);

} // namespace gui::text
