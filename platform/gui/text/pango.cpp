// Text through Pango into the core's surfaces (wrapped as cairo image surfaces, no copy),
// with the player's face aliases loaded into fontconfig.
#include "platform/gui/text.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

struct gui::Font {
    PangoFontDescription* Description;
};

namespace gui::text {

namespace {

// The player asks for the faces of its original desktop; these stand in for them.
constexpr const char* FontAliases = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="pattern">
    <test name="family"><string>Tahoma</string></test>
    <edit name="family" mode="assign" binding="strong"><string>DejaVu Sans</string></edit>
  </match>
  <match target="pattern">
    <test name="family"><string>Segoe UI</string></test>
    <edit name="family" mode="assign" binding="strong"><string>Open Sans</string></edit>
  </match>
  <match target="pattern">
    <test name="family"><string>Segoe UI Light</string></test>
    <edit name="family" mode="assign" binding="strong"><string>Open Sans</string></edit>
    <edit name="weight" mode="assign" binding="strong"><const>light</const></edit>
  </match>
</fontconfig>
)";

cairo_t* MeasureContext() {
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    return cr;
}

PangoLayout* Layout(cairo_t* cr, const Font* font, const std::string& text) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    if (font) pango_layout_set_font_description(layout, font->Description);
    pango_layout_set_text(layout, text.c_str(), -1);
    return layout;
}

} // namespace

void LoadFaces() {
    FcInit();
    FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(),
                                   reinterpret_cast<const FcChar8*>(FontAliases), FcTrue);
}

Font* NewFont(const std::string& face, int pixels) {
    auto* font = new Font{pango_font_description_new()};
    pango_font_description_set_family(font->Description, face.c_str());
    // Pixels, so that no display's resolution changes them.
    pango_font_description_set_absolute_size(font->Description, pixels * PANGO_SCALE);
    return font;
}

void FreeFont(Font* font) {
    if (!font) return;
    pango_font_description_free(font->Description);
    delete font;
}

Extent Measure(const Font* font, const std::string& text) {
    PangoLayout* layout = Layout(MeasureContext(), font, text);
    Extent extent{0, 0};
    pango_layout_get_pixel_size(layout, &extent.Width, &extent.Height);
    g_object_unref(layout);
    return extent;
}

void Draw(core::Surface& target, const Font* font, int x, int y, const std::string& text,
          uint32_t colour, Rect clip) {
    clip = core::Intersection(clip, target.Bounds());
    if (clip.Width <= 0 || clip.Height <= 0) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(target.Pixels.get()), CAIRO_FORMAT_RGB24, target.Width,
        target.Height, target.Width * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, clip.X, clip.Y, clip.Width, clip.Height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, (colour >> 16 & 255) / 255.0, (colour >> 8 & 255) / 255.0,
                         (colour & 255) / 255.0);
    cairo_move_to(cr, x, y);
    PangoLayout* layout = Layout(cr, font, text);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    // cairo leaves the unused byte of its RGB24 pixels as it likes; ours stay opaque.
    for (int row = clip.Y; row < clip.Y + clip.Height; ++row) {
        uint32_t* pixel = target.Row(row) + clip.X;
        for (int i = 0; i < clip.Width; ++i)
            pixel[i] |= 0xFF000000u;
    }
}

} // namespace gui::text

// Fontconfig's own start (FcInit alone) leaves allocations that only FcFini releases, and
// FcFini cannot run while the text layout keeps its font maps. Leak checks of programs that
// link the runtime pass over that library's memory; ours is still checked.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
