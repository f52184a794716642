// The core's own pixel surfaces and the compositing done over them: canvases, window faces
// and pictures are plain buffers, so that no drawing library is needed to compose a window.
#pragma once
#include "platform/gui/gui.h"

#include <cstdint>
#include <memory>

namespace gui::core {

// 0xAARRGGBB a pixel, rows packed (a row is Width * 4 bytes). Canvases and window faces are
// opaque (alpha 255 everywhere); pictures are premultiplied (no channel above the alpha).
struct Surface {
    int Width = 0, Height = 0;
    std::unique_ptr<uint32_t[]> Pixels;

    uint32_t* Row(int y) { return Pixels.get() + static_cast<size_t>(y) * Width; }
    const uint32_t* Row(int y) const { return Pixels.get() + static_cast<size_t>(y) * Width; }
    Rect Bounds() const { return {0, 0, Width, Height}; }
    explicit operator bool() const { return Pixels != nullptr; }
};

// A surface filled with colour; an empty one when the memory cannot be had or a side is
// below 1.
Surface NewSurface(int width, int height, uint32_t colour);
// The pixels of a rectangle (clipped to the source) as a surface of their own; empty when
// nothing of it lies inside.
Surface CopySurface(const Surface& source, Rect area);

Rect Intersection(Rect a, Rect b);
// Sets the pixels of area (clipped) to the colour, made opaque.
void FillRect(Surface& target, Rect area, uint32_t colour);
// Paints a premultiplied source with its top-left corner at (x, y) over the target, only
// within clip: OVER, with the source's alpha first scaled by alpha 0..255. Each channel is
// rounded as an 8-bit compositor rounds (x * y / 255 to nearest), so an opaque pixel is
// copied and a transparent one leaves the target as it was.
void PaintSurface(Surface& target, const Surface& source, int x, int y, Rect clip, int alpha = 255);

} // namespace gui::core
