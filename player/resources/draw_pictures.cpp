// Draws the two carried pictures, StartupPicture.png (530 x 320) and MainPicture.png
// (822 x 496), as opaque 8-bit RGBA PNGs, and the desktop icons (the start-up picture's wave
// on a rounded tile, square, 16 to 256 pixels). Run it by hand after changing the artwork:
//   build/dev/bin/draw_pictures player/resources/
//   build/dev/bin/draw_pictures --icons packaging/icons/
// The build embeds the committed pictures and installs the committed icons; it never runs
// this program.
#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Tone {
    double R, G, B;
};

constexpr Tone Rgb8(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

// The darkest ink: the rate text (0, 128, 192) only reaches a readable contrast on it.
constexpr Tone Ink = Rgb8(4, 10, 12);
constexpr Tone InkLift = Rgb8(9, 27, 32);
constexpr Tone Teal = Rgb8(18, 162, 178);
constexpr Tone TitleTeal = Rgb8(2, 146, 162);
constexpr Tone DeepTeal = Rgb8(6, 60, 68);
constexpr Tone Mist = Rgb8(169, 233, 233);
constexpr Tone Paper = Rgb8(238, 246, 247);
constexpr Tone PaperBand = Rgb8(229, 240, 242);
constexpr Tone Groove = Rgb8(74, 98, 106);

void SetTone(cairo_t* cr, Tone t, double alpha = 1.0) {
    cairo_set_source_rgba(cr, t.R, t.G, t.B, alpha);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// A soft round light: tone at the centre fading to nothing at radius.
void Glow(cairo_t* cr, double cx, double cy, double radius, Tone t, double alpha) {
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
    cairo_pattern_add_color_stop_rgba(p, 0, t.R, t.G, t.B, alpha);
    cairo_pattern_add_color_stop_rgba(p, 0.45, t.R, t.G, t.B, alpha * 0.45);
    cairo_pattern_add_color_stop_rgba(p, 1, t.R, t.G, t.B, 0);
    cairo_set_source(cr, p);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// One unbroken wave across the width: the music runs on without a gap.
void Wave(cairo_t* cr, double x0, double x1, double midY, double amplitude, double period,
          double phase) {
    cairo_new_path(cr);
    for (double x = x0; x <= x1; x += 1) {
        double u = (x - x0) / (x1 - x0);
        double envelope = std::sin(M_PI * u);
        envelope *= envelope;
        double y = midY + amplitude * envelope * std::sin(2 * M_PI * x / period + phase) *
                              (0.75 + 0.25 * std::sin(2 * M_PI * u * 3 + phase));
        if (x == x0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
}

void StrokeGlowing(cairo_t* cr, Tone t, double width, double alpha) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double halo[][2] = {{8, 0.04}, {5, 0.07}, {3, 0.12}, {1, 1}};
    for (const auto& h : halo) {
        SetTone(cr, t, alpha * h[1]);
        cairo_set_line_width(cr, width * h[0]);
        cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
}

void DrawStartupPicture(cairo_t* cr) {
    const double w = 530, h = 320;
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(sky, 0, InkLift.R, InkLift.G, InkLift.B);
    cairo_pattern_add_color_stop_rgb(sky, 1, Ink.R, Ink.G, Ink.B);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);

    Glow(cr, w / 2, h * 0.47, 250, Teal, 0.22);
    Glow(cr, w / 2, h * 0.47, 90, Mist, 0.10);

    // A thin horizon on which the waves rest.
    cairo_set_line_width(cr, 1);
    cairo_pattern_t* rule = cairo_pattern_create_linear(40, 0, w - 40, 0);
    cairo_pattern_add_color_stop_rgba(rule, 0, Teal.R, Teal.G, Teal.B, 0);
    cairo_pattern_add_color_stop_rgba(rule, 0.5, Teal.R, Teal.G, Teal.B, 0.55);
    cairo_pattern_add_color_stop_rgba(rule, 1, Teal.R, Teal.G, Teal.B, 0);
    cairo_set_source(cr, rule);
    cairo_move_to(cr, 40, h * 0.47 + 0.5);
    cairo_line_to(cr, w - 40, h * 0.47 + 0.5);
    cairo_stroke(cr);
    cairo_pattern_destroy(rule);

    Wave(cr, 60, w - 60, h * 0.47, 44, 74, 0.6);
    StrokeGlowing(cr, Teal, 1.2, 0.55);
    Wave(cr, 60, w - 60, h * 0.47, 30, 52, 2.1);
    StrokeGlowing(cr, Mist, 1.4, 0.95);

    // A band of the window colour along the foot ties the picture to the title bars.
    cairo_pattern_t* foot = cairo_pattern_create_linear(0, h - 6, 0, h);
    cairo_pattern_add_color_stop_rgba(foot, 0, Teal.R, Teal.G, Teal.B, 0);
    cairo_pattern_add_color_stop_rgba(foot, 1, Teal.R, Teal.G, Teal.B, 0.9);
    cairo_set_source(cr, foot);
    cairo_rectangle(cr, 0, h - 6, w, 6);
    cairo_fill(cr);
    cairo_pattern_destroy(foot);
}

// Picture coordinates: window y minus 24.
void DrawMainPicture(cairo_t* cr) {
    const double w = 822, h = 496;
    SetTone(cr, Ink);
    cairo_paint(cr);

    // A faint light from the lower right, far from the rate field and the page arrows.
    Glow(cr, 760, 470, 330, DeepTeal, 0.35);

    // The cover area, bare: a dim disc of grooves under a soft light. It stays clear of the
    // rate field's upper place (74, 12, 88 x 24) used when the cover view is off.
    const double cx = 110, cy = 126;
    Glow(cr, cx, cy, 108, DeepTeal, 0.55);
    cairo_set_line_width(cr, 1);
    for (double r = 34; r <= 80; r += 3.5) {
        SetTone(cr, Teal, 0.05 + 0.04 * std::sin(r * 0.7));
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        cairo_stroke(cr);
    }
    SetTone(cr, Teal, 0.22);
    cairo_arc(cr, cx, cy, 82, 0, 2 * M_PI);
    cairo_stroke(cr);
    SetTone(cr, DeepTeal, 0.8);
    cairo_arc(cr, cx, cy, 22, 0, 2 * M_PI);
    cairo_fill(cr);
    SetTone(cr, Ink);
    cairo_arc(cr, cx, cy, 3, 0, 2 * M_PI);
    cairo_fill(cr);

    // The playlist sheet: 16 rows of 25 px, every other one a shade deeper.
    const double px = 262, py = 12, pw = 408, ph = 400;
    SetTone(cr, Paper);
    RoundedRect(cr, px, py, pw, ph, 3);
    cairo_fill(cr);
    cairo_save(cr);
    RoundedRect(cr, px, py, pw, ph, 3);
    cairo_clip(cr);
    SetTone(cr, PaperBand);
    for (int row = 1; row < 16; row += 2) {
        cairo_rectangle(cr, px, py + row * 25, pw, 25);
    }
    cairo_fill(cr);
    // A rule of the title bar's teal along the top edge, above the first row's text.
    SetTone(cr, TitleTeal);
    cairo_rectangle(cr, px, py, pw, 2);
    cairo_fill(cr);
    cairo_restore(cr);

    // The progress groove under the now-playing line (318, 418, 384 x 26; bar at y + 2).
    SetTone(cr, Groove);
    RoundedRect(cr, 318, 420, 384, 22, 3);
    cairo_fill(cr);
    // Recessed: a shade along its top edge, a glint of teal along its foot.
    SetTone(cr, Ink, 0.35);
    cairo_rectangle(cr, 321, 420, 378, 1);
    cairo_fill(cr);
    SetTone(cr, Teal, 0.35);
    cairo_rectangle(cr, 321, 441, 378, 1);
    cairo_fill(cr);
    (void)w;
    (void)h;
}

// The desktop icon at size x size pixels: the start-up picture's wave over its horizon, on a
// rounded tile of its night sky. Line widths grow slower than the tile, so that the wave still
// reads at 16 pixels; the second wave and the horizon appear only where there is room.
void DrawIcon(cairo_t* cr, int size) {
    const double s = size;
    const double margin = std::round(s / 16), side = s - 2 * margin, radius = side * 0.2;
    const double midY = margin + side * 0.5;
    RoundedRect(cr, margin, margin, side, side, radius);
    cairo_save(cr);
    cairo_clip(cr);
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, margin, 0, margin + side);
    cairo_pattern_add_color_stop_rgb(sky, 0, InkLift.R, InkLift.G, InkLift.B);
    cairo_pattern_add_color_stop_rgb(sky, 1, Ink.R, Ink.G, Ink.B);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    Glow(cr, s / 2, midY, side * 0.62, Teal, 0.30);

    const double stroke = std::max(1.6, s / 56);
    const double x0 = margin + side * 0.08, x1 = margin + side * 0.92;
    if (size >= 32) {
        cairo_set_line_width(cr, std::max(1.0, s / 128));
        SetTone(cr, Teal, 0.5);
        cairo_move_to(cr, x0, midY);
        cairo_line_to(cr, x1, midY);
        cairo_stroke(cr);
    }
    // The wave's period fits about two and a half crests across the tile, as it shows between
    // the start-up picture's fading ends.
    if (size >= 48) {
        Wave(cr, x0, x1, midY, side * 0.22, side * 0.36, 0.6);
        StrokeGlowing(cr, Teal, stroke * 0.9, 0.6);
    }
    // Small tiles show fewer, broader crests: a line of a few pixels cannot turn sooner.
    Wave(cr, x0, x1, midY, side * 0.30, side * (size >= 48 ? 0.30 : 0.44), 2.1);
    if (size >= 48) {
        StrokeGlowing(cr, Mist, stroke, 0.95);
    } else {
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_width(cr, std::max(1.4, s / 14));
        SetTone(cr, Mist);
        cairo_stroke(cr);
    }

    // The window colour along the foot, as on the start-up picture.
    const double foot = std::max(1.0, std::round(side / 20));
    cairo_pattern_t* band = cairo_pattern_create_linear(0, margin + side - foot, 0, margin + side);
    cairo_pattern_add_color_stop_rgba(band, 0, Teal.R, Teal.G, Teal.B, 0.3);
    cairo_pattern_add_color_stop_rgba(band, 1, Teal.R, Teal.G, Teal.B, 0.9);
    cairo_set_source(cr, band);
    cairo_rectangle(cr, margin, margin + side - foot, side, foot);
    cairo_fill(cr);
    cairo_pattern_destroy(band);
    cairo_restore(cr);
}

// Writes the surface as 8-bit RGBA: every pixel opaque, or (icons) with the surface's own
// alpha, unpremultiplied.
bool WritePng(cairo_surface_t* surface, const std::string& path, bool alpha = false) {
    cairo_surface_flush(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            uint32_t p = row[x];
            unsigned char* out = &rgba[(size_t(y) * width + x) * 4];
            const unsigned a = alpha ? p >> 24 : 255;
            const auto channel = [&](int shift) {
                const unsigned c = (p >> shift) & 255;
                return static_cast<unsigned char>(a == 255 ? c
                                                  : a == 0 ? 0
                                                           : (c * 255 + a / 2) / a);
            };
            out[0] = channel(16);
            out[1] = channel(8);
            out[2] = channel(0);
            out[3] = static_cast<unsigned char>(a);
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), width * 4, nullptr)) {
        std::fprintf(stderr, "draw_pictures: cannot write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

bool Render(void (*draw)(cairo_t*), int width, int height, const std::string& path) {
    // RGB24 keeps every pixel opaque whatever the drawing does.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    bool ok = WritePng(surface, path);
    cairo_surface_destroy(surface);
    return ok;
}

bool RenderIcons(const std::string& folder) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
        cairo_t* cr = cairo_create(surface);
        DrawIcon(cr, size);
        cairo_destroy(cr);
        const bool ok =
            WritePng(surface, folder + "tindor-light-" + std::to_string(size) + ".png", true);
        cairo_surface_destroy(surface);
        if (!ok) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const bool icons = argc == 3 && std::string(argv[1]) == "--icons";
    if (argc != 2 && !icons) {
        std::fprintf(stderr, "usage: draw_pictures [--icons] <output folder>\n");
        return 2;
    }
    std::string folder = argv[argc - 1];
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (icons) return RenderIcons(folder) ? 0 : 1;
    bool ok = Render(DrawStartupPicture, 530, 320, folder + "StartupPicture.png") &&
              Render(DrawMainPicture, 822, 496, folder + "MainPicture.png");
    return ok ? 0 : 1;
}
