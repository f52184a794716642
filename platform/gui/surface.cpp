// Compositing over the core's surfaces.
#include "platform/gui/surface.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace gui::core {

namespace {

// x * y / 255 rounded to nearest, exact for 8-bit x and y.
uint32_t Multiply(uint32_t x, uint32_t y) {
    // Divides by 255 without a division: 128 makes it round to nearest, and adding t >> 8 corrects
    // for shifting by 8. For 255 * 200, t is 51128, t >> 8 is 199, and 51327 >> 8 gives 200.
    uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

// One factor for all four channels keeps a premultiplied pixel premultiplied, since the rounding
// never lifts a smaller channel above the alpha.
uint32_t Scaled(uint32_t pixel, uint32_t alpha) {
    return Multiply(pixel >> 24, alpha) << 24 | Multiply(pixel >> 16 & 255, alpha) << 16 |
           Multiply(pixel >> 8 & 255, alpha) << 8 | Multiply(pixel & 255, alpha);
}

// The source is premultiplied, so only the destination is weighted. 0x80800000 over 0xFF0000FF
// keeps 127 and gives 0xFF80007F; an opaque destination stays opaque.
uint32_t Over(uint32_t source, uint32_t destination) {
    const uint32_t keep = 255 - (source >> 24);
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t c = (source >> shift & 255) + Multiply(destination >> shift & 255, keep);
        // The clamp matters for a source channel above its alpha, whose sum could otherwise carry
        // into the next channel.
        result |= std::min<uint32_t>(c, 255) << shift;
    }
    return result;
}

Surface Allocate(int width, int height) {
    Surface surface;
    if (width < 1 || height < 1) return surface;
    surface.Pixels.reset(new (std::nothrow) uint32_t[static_cast<size_t>(width) * height]);
    // The size is set only once the memory is there, so a failed surface has empty bounds and
    // clipping to them leaves nothing to draw.
    if (surface.Pixels) surface.Width = width, surface.Height = height;
    return surface;
}

} // namespace

Surface NewSurface(int width, int height, uint32_t colour) {
    Surface surface = Allocate(width, height);
    if (surface) std::fill_n(surface.Pixels.get(), static_cast<size_t>(width) * height, colour);
    return surface;
}

Surface CopySurface(const Surface& source, Rect area) {
    const Rect r = Intersection(area, source.Bounds());
    Surface copy = Allocate(r.Width, r.Height);
    for (int y = 0; copy && y < r.Height; ++y)
        std::memcpy(copy.Row(y), source.Row(r.Y + y) + r.X, static_cast<size_t>(r.Width) * 4);
    return copy;
}

Rect Intersection(Rect a, Rect b) {
    const int x1 = std::max(a.X, b.X), y1 = std::max(a.Y, b.Y);
    const int x2 = std::min(a.X + a.Width, b.X + b.Width);
    const int y2 = std::min(a.Y + a.Height, b.Y + b.Height);
    // Rectangles that merely touch count as disjoint, and sizes never come out negative, which
    // callers rely on in their loops.
    if (x2 <= x1 || y2 <= y1) return {x1, y1, 0, 0};
    return {x1, y1, x2 - x1, y2 - y1};
}

void FillRect(Surface& target, Rect area, uint32_t colour) {
    const Rect r = Intersection(area, target.Bounds());
    for (int y = r.Y; y < r.Y + r.Height; ++y)
        std::fill_n(target.Row(y) + r.X, r.Width, 0xFF000000u | colour);
}

void PaintSurface(Surface& target, const Surface& source, int x, int y, Rect clip, int alpha) {
    alpha = std::clamp(alpha, 0, 255);
    // Clipping to the placed source as well keeps the reads below inside it: with x = -3 the row
    // starts at source column 3.
    const Rect r =
        Intersection(Intersection(clip, target.Bounds()), {x, y, source.Width, source.Height});
    if (alpha == 0) return;
    for (int row = r.Y; row < r.Y + r.Height; ++row) {
        const uint32_t* in = source.Row(row - y) + (r.X - x);
        uint32_t* out = target.Row(row) + r.X;
        for (int i = 0; i < r.Width; ++i) {
            const uint32_t s = alpha == 255 ? in[i] : Scaled(in[i], alpha);
            if (s >> 24 == 255) {
                out[i] = s;
            } else if (s >> 24 != 0 || (s & 0xFFFFFF) != 0) {
                out[i] = Over(s, out[i]);
            }
        }
    }
}

} // namespace gui::core
