// Immediate drawing on canvases. Boxes, lines and circles are set pixel by pixel, so that
// their raster is exact and the same in both backends; text and pictures go through cairo.
#include "platform/gui/runtime.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdlib>

namespace gui {

namespace {

core::GadgetRecord* Target = nullptr;
cairo_t* TargetContext = nullptr;
DrawMode Mode = DrawOpaque;
Font* DrawFont = nullptr;

struct Pixels {
    unsigned char* Data = nullptr;
    int Width = 0, Height = 0, Stride = 0;
};

Pixels BeginPixels() {
    Pixels p;
    if (!Target) return p;
    cairo_surface_flush(Target->Surface);
    p.Data = cairo_image_surface_get_data(Target->Surface);
    p.Width = cairo_image_surface_get_width(Target->Surface);
    p.Height = cairo_image_surface_get_height(Target->Surface);
    p.Stride = cairo_image_surface_get_stride(Target->Surface);
    return p;
}

void EndPixels() {
    if (Target) cairo_surface_mark_dirty(Target->Surface);
}

uint32_t BlendChannel(uint32_t source, uint32_t destination, uint32_t alpha) {
    return (source * alpha + destination * (255 - alpha) + 127) / 255;
}

void Plot(const Pixels& p, int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= p.Width || y >= p.Height) return;
    auto* pixel = reinterpret_cast<uint32_t*>(p.Data + y * p.Stride) + x;
    uint32_t alpha = colour >> 24;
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

void Span(const Pixels& p, int x1, int x2, int y, uint32_t colour) {
    if (y < 0 || y >= p.Height) return;
    for (int x = std::max(x1, 0); x <= std::min(x2, p.Width - 1); ++x)
        Plot(p, x, y, colour);
}

cairo_t* MeasureContext() {
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    return cr;
}

PangoLayout* TextLayout(cairo_t* cr, const std::string& text) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    if (DrawFont) pango_layout_set_font_description(layout, DrawFont->Description);
    pango_layout_set_text(layout, text.c_str(), -1);
    return layout;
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
    StopDrawing();
    core::GadgetRecord* gadget = core::FindGadget(canvas);
    if (!gadget || gadget->Kind != core::GadgetKind::Canvas) return false;
    Target = gadget;
    TargetContext = cairo_create(gadget->Surface);
    Mode = DrawOpaque;
    return true;
}

void StopDrawing() {
    if (!Target) return;
    cairo_destroy(TargetContext);
    cairo_surface_flush(Target->Surface);
    Invalidate();
    TargetContext = nullptr;
    Target = nullptr;
}

void SetDrawMode(DrawMode mode) {
    Mode = mode;
}

void Box(int x, int y, int width, int height, uint32_t colour) {
    if (width < 0) x += width, width = -width;
    if (height < 0) y += height, height = -height;
    Pixels p = BeginPixels();
    if (!p.Data) return;
    for (int row = y; row < y + height; ++row)
        Span(p, x, x + width - 1, row, colour);
    EndPixels();
}

void LineXY(int x1, int y1, int x2, int y2, uint32_t colour) {
    Pixels p = BeginPixels();
    if (!p.Data) return;
    int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        Plot(p, x1, y1, colour);
        if (x1 == x2 && y1 == y2) break;
        int e2 = 2 * error;
        if (e2 >= dy) error += dy, x1 += sx;
        if (e2 <= dx) error += dx, y1 += sy;
    }
    EndPixels();
}

void Line(int x, int y, int width, int height, uint32_t colour) {
    auto end = [](int start, int extent) {
        return extent > 0 ? start + extent - 1 : extent < 0 ? start + extent + 1 : start;
    };
    LineXY(x, y, end(x, width), end(y, height), colour);
}

void Circle(int x, int y, int radius, uint32_t colour) {
    if (radius < 0) return;
    Pixels p = BeginPixels();
    if (!p.Data) return;
    const int limit = radius * radius + radius;
    for (int dy = -radius; dy <= radius; ++dy) {
        int dx = radius;
        while (dx * dx + dy * dy > limit)
            --dx;
        Span(p, x - dx, x + dx, y + dy, colour);
    }
    EndPixels();
}

void SetDrawFont(Font* font) {
    DrawFont = font;
}

void DrawString(int x, int y, const std::string& text, uint32_t colour) {
    if (!Target) return;
    PangoLayout* layout = TextLayout(TargetContext, text);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    // Ink stays inside the layout box (TextWidth x TextHeight at x, y), so that a caller who
    // repaints that box erases the text completely; a glyph's overhang is cut.
    cairo_save(TargetContext);
    cairo_rectangle(TargetContext, x, y, width, height);
    cairo_clip(TargetContext);
    cairo_set_source_rgb(TargetContext, (colour >> 16 & 255) / 255.0, (colour >> 8 & 255) / 255.0,
                         (colour & 255) / 255.0);
    cairo_move_to(TargetContext, x, y);
    pango_cairo_show_layout(TargetContext, layout);
    cairo_restore(TargetContext);
    g_object_unref(layout);
    cairo_surface_flush(Target->Surface);
}

int TextWidth(const std::string& text) {
    PangoLayout* layout = TextLayout(MeasureContext(), text);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return width;
}

int TextHeight(const std::string& text) {
    PangoLayout* layout = TextLayout(MeasureContext(), text);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return height;
}

void DrawImage(const Image* image, int x, int y) {
    DrawImageAlpha(image, x, y, 255);
}

void DrawImageAlpha(const Image* image, int x, int y, int alpha) {
    if (!Target || !image) return;
    cairo_set_source_surface(TargetContext, image->Surface, x, y);
    cairo_paint_with_alpha(TargetContext, std::clamp(alpha, 0, 255) / 255.0);
    cairo_surface_flush(Target->Surface);
}

} // namespace gui
