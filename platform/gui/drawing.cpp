// Immediate drawing on canvases. Boxes, lines and circles are set pixel by pixel, so that
// their raster is exact and the same in both backends; text goes through the text renderer.
#include "platform/gui/runtime.h"
#include "platform/gui/text.h"

#include <algorithm>
#include <cstdlib>

namespace gui {

namespace {

// Shapes, text and images go straight into the pixels of one canvas, the target, and a repaint is
// requested when StopDrawing lets go of it. StartDrawing must succeed first, or the calls draw
// nothing. Shapes end in Plot, which clips each pixel. Target, mode and font are plain globals
// without a lock; each successful start returns the mode to opaque, while the font stays until it
// is replaced or reset.
core::GadgetRecord* Target = nullptr;
DrawMode Mode = DrawOpaque;
Font* DrawFont = nullptr;

// Adding 127 rounds to the nearest value: source 100 over destination 50 at alpha 100 is 17750 /
// 255 = 69.6, which gives 70.
uint32_t BlendChannel(uint32_t source, uint32_t destination, uint32_t alpha) {
    return (source * alpha + destination * (255 - alpha) + 127) / 255;
}

void Plot(core::Surface& p, int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= p.Width || y >= p.Height) return;
    uint32_t* pixel = p.Row(y) + x;
    uint32_t alpha = colour >> 24;
    // Opaque mode ignores the alpha byte, so 0x00102030 is stored as 0xFF102030.
    if (Mode == DrawOpaque || alpha == 255) {
        *pixel = 0xFF000000u | (colour & 0xFFFFFF);
        return;
    }
    uint32_t d = *pixel;
    uint32_t r = BlendChannel(colour >> 16 & 255, d >> 16 & 255, alpha);
    uint32_t g = BlendChannel(colour >> 8 & 255, d >> 8 & 255, alpha);
    uint32_t b = BlendChannel(colour & 255, d & 255, alpha);
    *pixel = 0xFF000000u | r << 16 | g << 8 | b;
}

void Span(core::Surface& p, int x1, int x2, int y, uint32_t colour) {
    if (y < 0 || y >= p.Height) return;
    for (int x = std::max(x1, 0); x <= std::min(x2, p.Width - 1); ++x)
        Plot(p, x, y, colour);
}

void Invalidate() {
    if (!Target) return;
    if (core::WindowRecord* window = core::FindWindowRecord(Target->Window))
        backend::Invalidate(*window, Target->Place);
}

} // namespace

void core::ResetDrawing() {
    StopDrawing();
    Mode = DrawOpaque;
    DrawFont = nullptr;
}

bool StartDrawing(int canvas) {
    // The earlier canvas gets its repaint even if this start fails, which leaves no target.
    StopDrawing();
    core::GadgetRecord* gadget = core::FindGadget(canvas);
    if (!gadget || gadget->Kind != core::GadgetKind::Canvas) return false;
    Target = gadget;
    Mode = DrawOpaque;
    return true;
}

void StopDrawing() {
    if (!Target) return;
    // Must come before Target is cleared, since Invalidate finds the canvas through it.
    Invalidate();
    Target = nullptr;
}

void SetDrawMode(DrawMode mode) {
    Mode = mode;
}

void Box(int x, int y, int width, int height, uint32_t colour) {
    // The start moves before the sign flips: x 10, width -4 becomes x 6, width 4, pixels 6 to 9.
    if (width < 0) x += width, width = -width;
    if (height < 0) y += height, height = -height;
    if (!Target) return;
    core::Surface& p = Target->Pixels;
    for (int row = y; row < y + height; ++row)
        Span(p, x, x + width - 1, row, colour);
}

void LineXY(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!Target) return;
    core::Surface& p = Target->Pixels;
    int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    // Bresenham's error term, with dy held negative. From (0,0) to (3,1) it starts at 2, and the
    // pixels set are (0,0), (1,0), (2,1) and (3,1).
    int error = dx + dy;
    for (;;) {
        Plot(p, x1, y1, colour);
        if (x1 == x2 && y1 == y2) break;
        int e2 = 2 * error;
        if (e2 >= dy) error += dy, x1 += sx;
        if (e2 <= dx) error += dx, y1 += sy;
    }
}

void Line(int x, int y, int width, int height, uint32_t colour) {
    // The extent counts the start pixel: from 5, extent 3 ends at 7 and -3 at 3; extent 0 still
    // gives one pixel.
    auto end = [](int start, int extent) {
        return extent > 0 ? start + extent - 1 : extent < 0 ? start + extent + 1 : start;
    };
    LineXY(x, y, end(x, width), end(y, height), colour);
}

void Circle(int x, int y, int radius, uint32_t colour) {
    if (radius < 0) return;
    if (!Target) return;
    core::Surface& p = Target->Pixels;
    // Close to (radius + 0.5) squared, which rounds the disc's edge. Radius 2 gives limit 6 and
    // rows 3, 5, 5, 5 and 3 pixels wide.
    const int limit = radius * radius + radius;
    for (int dy = -radius; dy <= radius; ++dy) {
        int dx = radius;
        while (dx * dx + dy * dy > limit)
            --dx;
        Span(p, x - dx, x + dx, y + dy, colour);
    }
}

void SetDrawFont(Font* font) {
    DrawFont = font;
}

void DrawString(int x, int y, const std::string& text, uint32_t colour) {
    if (!Target) return;
    // Ink stays inside the layout box (TextWidth x TextHeight at x, y), so that a caller who
    // repaints that box erases the text completely; a glyph's overhang is cut.
    const text::Extent box = text::Measure(DrawFont, text);
    text::Draw(Target->Pixels, DrawFont, x, y, text, colour, {x, y, box.Width, box.Height});
}

int TextWidth(const std::string& text) {
    return text::Measure(DrawFont, text).Width;
}

int TextHeight(const std::string& text) {
    return text::Measure(DrawFont, text).Height;
}

void DrawImage(const Image* image, int x, int y) {
    DrawImageAlpha(image, x, y, 255);
}

void DrawImageAlpha(const Image* image, int x, int y, int alpha) {
    if (!Target || !image) return;
    core::PaintSurface(Target->Pixels, image->Pixels, x, y, Target->Pixels.Bounds(), alpha);
}

} // namespace gui
