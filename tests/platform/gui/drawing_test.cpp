// Canvas drawing on the headless backend: pixel-exact rasters of boxes, lines and circles,
// alpha blending, text bounds and the font aliases.
#include "platform/gui/gui.h"
#include "platform/gui/headless/script.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <pango/pangocairo.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

namespace {

// The tests pick these ids themselves, and later calls name a window or gadget by its id alone, so
// a gadget that a test adds to the window takes a new number, such as 11, 12 or 20.
constexpr int Window = 1;
constexpr int Canvas = 10;
constexpr uint32_t White = gui::Rgb(255, 255, 255);
// PixelsOf compares whole colours, so this one has to differ from White. Its three channels differ
// from one another too, so a raster with two channels swapped would not match.
constexpr uint32_t Ink = gui::Rgb(200, 30, 40);
constexpr int Size = 40;

using Pixel = std::pair<int, int>;

// Tests start with a white 100 x 100 window that holds a white 40 x 40 canvas, draw between
// StartDrawing and StopDrawing, then read the pixels back through the headless script. A failed
// assertion in SetUp keeps the test body from running, while TearDown still runs and resets the
// backend, so the next test can use the same ids.
class Drawing : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gui::InitGui());
        ASSERT_TRUE(gui::OpenWindow(Window, 0, 0, 100, 100, "t", gui::WindowBorderless, White));
        ASSERT_TRUE(gui::CreateCanvas(Canvas, Window, 5, 5, Size, Size));
    }
    void TearDown() override { headless::Reset(); }

    // The match is exact: a pixel blended even slightly towards another colour is left out. Since
    // the result is a set, tests can compare it whole, and neither the drawing order nor a pixel
    // painted twice matters.
    std::set<Pixel> PixelsOf(uint32_t colour) {
        std::set<Pixel> set;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                if (headless::CanvasPixel(Canvas, x, y) == colour) set.insert({x, y});
        return set;
    }
};

TEST_F(Drawing, FreshCanvasIsWhiteAndStartFailsForMissingGadget) {
    EXPECT_EQ(PixelsOf(White).size(), size_t(Size * Size));
    EXPECT_FALSE(gui::StartDrawing(999));
    gui::Box(0, 0, Size, Size, Ink); // nothing is drawing: no effect
    EXPECT_EQ(PixelsOf(White).size(), size_t(Size * Size));
    ASSERT_TRUE(gui::CreateTextLabel(11, Window, 0, 0, 10, 10, "x", {}));
    EXPECT_FALSE(gui::StartDrawing(11)); // labels are not canvases
}

// A case is checked from two sides: the ink must be exactly the expected set, and the rest must
// still be white. The second check catches pixels of a third colour, such as smoothed edges, which
// the first cannot see.
TEST_F(Drawing, LinesIncludeBothEndsAndNothingElse) {
    struct Case {
        const char* Name;
        // The two forms end differently. LineXY paints its end point, so 20,7 to 24,11 gives five
        // pixels. With an extent the length is a pixel count: 20,11 with 4,4 stops at 23,14, and a
        // height of -4 from y 25 runs up to y 22. A zero extent keeps that coordinate fixed.
        bool Extent; // Line(x, y, w, h) rather than LineXY
        int A, B, C, D;
        std::set<Pixel> Expected;
    };
    const Case cases[] = {
        {"horizontal", false, 20, 12, 30, 12, {}},
        {"single pixel", false, 7, 7, 7, 7, {{7, 7}}},
        {"diagonal down", false, 20, 7, 24, 11, {{20, 7}, {21, 8}, {22, 9}, {23, 10}, {24, 11}}},
        {"diagonal up",
         false,
         17,
         9,
         11,
         15,
         {{17, 9}, {16, 10}, {15, 11}, {14, 12}, {13, 13}, {12, 14}, {11, 15}}},
        {"shallow", false, 0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}},
        {"extent down", true, 20, 11, 4, 4, {{20, 11}, {21, 12}, {22, 13}, {23, 14}}},
        {"extent up", true, 20, 25, 4, -4, {{20, 25}, {21, 24}, {22, 23}, {23, 22}}},
        {"extent vertical", true, 3, 3, 0, 3, {{3, 3}, {3, 4}, {3, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(gui::StartDrawing(Canvas));
        // Wipes the ink of the previous case, which would otherwise be counted with this one.
        gui::Box(0, 0, Size, Size, White);
        if (c.Extent) {
            gui::Line(c.A, c.B, c.C, c.D, Ink);
        } else {
            gui::LineXY(c.A, c.B, c.C, c.D, Ink);
        }
        gui::StopDrawing();
        std::set<Pixel> expected = c.Expected;
        // An empty set stands for the horizontal case, and its 11 pixels, x 20 to 30 at y 12, are
        // filled in here. A new case that leaves its set empty would be given this row as well.
        if (expected.empty()) {
            for (int x = 20; x <= 30; ++x)
                expected.insert({x, 12});
        }
        EXPECT_EQ(PixelsOf(Ink), expected);
        EXPECT_EQ(PixelsOf(White).size(), size_t(Size * Size) - expected.size());
    }
}

// A box covers x up to but not including x + width, and rows likewise. The first box is x 3 to 7
// on rows 4 and 5, 10 pixels; of the second only the 2 x 2 corner at 38 and 39 lies on the canvas,
// so 14 pixels are expected in all.
TEST_F(Drawing, BoxCoversExactlyItsRectangleClippedToTheCanvas) {
    ASSERT_TRUE(gui::StartDrawing(Canvas));
    gui::Box(3, 4, 5, 2, Ink);
    gui::Box(38, 38, 10, 10, Ink); // runs off the canvas: clipped
    gui::StopDrawing();
    std::set<Pixel> expected;
    for (int y = 4; y < 6; ++y)
        for (int x = 3; x < 8; ++x)
            expected.insert({x, y});
    for (int y = 38; y < 40; ++y)
        for (int x = 38; x < 40; ++x)
            expected.insert({x, y});
    EXPECT_EQ(PixelsOf(Ink), expected);
}

// Rows of the documented rasters: the half-width of each row from the top.
std::set<Pixel> Disc(int cx, int cy, std::initializer_list<int> halfWidths) {
    std::set<Pixel> set;
    // The list needs an odd number of rows, so that the middle one falls on cy. Seven values give
    // r = 3, and dy runs from -3 to 3.
    int r = static_cast<int>(halfWidths.size()) / 2, dy = -r;
    for (int half : halfWidths) {
        // A half-width leaves out the centre pixel: 1 gives three pixels, 2 gives five. So {1, 1,
        // 1} is a full 3 x 3 block.
        for (int dx = -half; dx <= half; ++dx)
            set.insert({cx + dx, cy + dy});
        ++dy;
    }
    return set;
}

// Radius 0 is still one pixel, and a radius r spans 2r + 1 rows. The comparison is exact, so a
// smoothed rim would fail here.
TEST_F(Drawing, CirclesCoverTheDocumentedPixels) {
    struct Case {
        int Radius;
        std::set<Pixel> Expected;
    };
    const Case cases[] = {
        {0, {{20, 20}}},
        {1, Disc(20, 20, {1, 1, 1})},
        {3, Disc(20, 20, {1, 2, 3, 3, 3, 2, 1})},
        {4, Disc(20, 20, {2, 3, 4, 4, 4, 4, 4, 3, 2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Radius);
        ASSERT_TRUE(gui::StartDrawing(Canvas));
        gui::Box(0, 0, Size, Size, White);
        gui::Circle(20, 20, c.Radius, Ink);
        gui::StopDrawing();
        EXPECT_EQ(PixelsOf(Ink), c.Expected);
    }
}

TEST_F(Drawing, AlphaBlendingMixesBoxesAndCirclesOnly) {
    const uint32_t under = gui::Rgb(18, 162, 178);
    ASSERT_TRUE(gui::StartDrawing(Canvas));
    gui::Box(0, 0, Size, Size, under);
    // The mode stays on until it is set again, so the box and the circle below both blend over the
    // colour laid down before it.
    gui::SetDrawMode(gui::DrawAlphaBlend);
    gui::Box(0, 0, 10, 10, gui::Rgba(6, 60, 68, 32));
    gui::Circle(20, 20, 4, gui::Rgba(169, 233, 233, 164));
    gui::SetDrawMode(gui::DrawOpaque);
    gui::Box(30, 30, 2, 2, gui::Rgba(6, 60, 68, 32)); // alpha ignored
    gui::StopDrawing();
    // Unpacks red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, and lets each be
    // off by one, which leaves room for different rounding. The top byte is not compared.
    auto near = [](uint32_t pixel, int r, int g, int b) {
        return std::abs(int(pixel >> 16 & 255) - r) <= 1 &&
               std::abs(int(pixel >> 8 & 255) - g) <= 1 && std::abs(int(pixel & 255) - b) <= 1;
    };
    // 6*32/255 + 18*223/255 and so on.
    EXPECT_TRUE(near(headless::CanvasPixel(Canvas, 5, 5), 17, 149, 164))
        << std::hex << headless::CanvasPixel(Canvas, 5, 5);
    // The circle's alpha of 164 leaves 91 parts of the ground: red is (169*164 + 18*91)/255, about
    // 115.1, green about 207.7 and blue about 213.4.
    EXPECT_TRUE(near(headless::CanvasPixel(Canvas, 20, 20), 115, 208, 213))
        << std::hex << headless::CanvasPixel(Canvas, 20, 20);
    EXPECT_EQ(headless::CanvasPixel(Canvas, 30, 30), gui::Rgb(6, 60, 68));
    // The first pixel past the corner of the blended 10 x 10 box must keep the ground colour
    // exactly, with no tolerance.
    EXPECT_EQ(headless::CanvasPixel(Canvas, 10, 10), under);
}

TEST_F(Drawing, TextStaysInsideItsLayoutBox) {
    constexpr int Wide = 20, W = 220, H = 40;
    ASSERT_TRUE(gui::CreateCanvas(Wide, Window, 0, 50, W, H));
    gui::Font* font = gui::LoadFont("Segoe UI Light", 11);
    ASSERT_NE(font, nullptr);
    for (const std::string text : {"Tindor light", " 12:34", "Jiggly quay"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(gui::StartDrawing(Wide));
        gui::Box(0, 0, W, H, White);
        gui::SetDrawFont(font);
        // Both sizes are measured after SetDrawFont, since they depend on the current font. They
        // define the box that the ink is held to below.
        const int x = 7, y = 6, width = gui::TextWidth(text), height = gui::TextHeight(text);
        gui::DrawString(x, y, text, gui::Rgb(0, 32, 64));
        gui::StopDrawing();
        ASSERT_GT(width, 20);
        ASSERT_GT(height, 10);
        // The box must end before the canvas does; otherwise clipping at the right edge could hide
        // text that runs too wide.
        ASSERT_LT(x + width, W);
        int changedInside = 0;
        for (int py = 0; py < H; ++py)
            for (int px = 0; px < W; ++px) {
                bool inside = px >= x && px < x + width && py >= y && py < y + height;
                // Anything but pure white counts as ink, so the faint pixels of smoothed glyph
                // edges are held to the box too.
                bool changed = headless::CanvasPixel(Wide, px, py) != White;
                if (!inside) {
                    ASSERT_FALSE(changed) << px << "," << py;
                }
                changedInside += changed && inside;
            }
        // Without this a DrawString that paints nothing would pass, as no pixel outside the box
        // would have changed.
        EXPECT_GT(changedInside, 30);
    }
    gui::FreeFont(font);
}

// The canvas covers 5 to 44 both ways, and the label, created later, covers x 30 to 89 and y 30 to
// 49. Where they overlap, as at 31,31, the label wins; 44,29 is one row above it and shows the
// canvas. 89,49 is the label's last pixel and 90,49 is already window.
TEST_F(Drawing, WindowFaceStacksGadgetsInCreationOrder) {
    // The fixture's window: white background, canvas 10 at (5, 5) of 40 x 40, still white.
    ASSERT_TRUE(gui::StartDrawing(Canvas));
    gui::Box(0, 0, Size, Size, Ink);
    gui::StopDrawing();
    const uint32_t back = gui::Rgb(2, 146, 162), text = gui::Rgb(207, 239, 255);
    ASSERT_TRUE(gui::CreateTextLabel(12, Window, 30, 30, 60, 20, "ab",
                                     {nullptr, text, back, gui::LabelCentred}));
    ASSERT_TRUE(gui::CreateCanvas(13, Window, 80, 80, 10, 10));
    gui::HideGadget(13, true);
    struct Case {
        int X, Y;
        uint32_t Expected;
    };
    const Case cases[] = {
        {4, 4, White},  {5, 5, Ink},     {44, 29, Ink},   {31, 31, back}, {44, 44, back},
        {89, 49, back}, {90, 49, White}, {85, 85, White}, // hidden canvas: not shown
    };
    for (const Case& c : cases)
        EXPECT_EQ(headless::WindowPixel(Window, c.X, c.Y), c.Expected) << c.X << "," << c.Y;
    // Centred text: its ink lies around the middle of the label, none near the edges.
    int leftmost = 100, rightmost = -1;
    for (int y = 30; y < 50; ++y)
        for (int x = 30; x < 90; ++x)
            if (headless::WindowPixel(Window, x, y) != back) {
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
    // Fails if the label shows no ink at all: rightmost would still be -1 and the middle worked
    // out below would mean nothing.
    ASSERT_GE(rightmost, 0);
    // The label runs from x 30 to 90, so its middle is 60. Two pixels either way allow for the
    // uneven side spacing of letters.
    EXPECT_LE(std::abs((leftmost + rightmost) / 2 - 60), 2);
    gui::ResizeGadget(12, 30, 30, 60, 0); // zero height: gone from the face
    EXPECT_EQ(headless::WindowPixel(Window, 31, 31), Ink);
}

// The player's faces measure as the faces they stand for, which it ships on Windows.
TEST(Fonts, PlayerFacesMeasureAsTheFacesTheyStandFor) {
    ASSERT_TRUE(gui::InitGui());
    const std::string text = "Tindor light 12:34 stop play pause";
    // Measures with no canvas open, as text width needs just a current font. The font is taken out
    // of use before it is freed, so that the drawing state does not keep a freed one.
    auto width = [&](const char* face) {
        gui::Font* font = gui::LoadFont(face, 12);
        gui::SetDrawFont(font);
        const int w = gui::TextWidth(text);
        gui::SetDrawFont(nullptr);
        gui::FreeFont(font);
        return w;
    };
    EXPECT_EQ(width("Tahoma"), width("DejaVu Sans"));
    EXPECT_EQ(width("Segoe UI"), width("Open Sans"));
    // The two faces must also differ from each other; if one fallback served all names, the
    // equalities above would hold without proving anything.
    EXPECT_NE(width("Tahoma"), width("Segoe UI"));
    EXPECT_NE(width("Segoe UI Light"), width("Segoe UI"));
    // The layout box is as tall on both systems (Pango's: ascender and descender each
    // rounded up), so text sits at the same height.
    struct Case {
        const char* Face;
        int Points, Height;
    };
    const Case cases[] = {{"Tahoma", 9, 15},
                          {"Segoe UI", 10, 18},
                          {"Segoe UI Light", 11, 22},
                          {"Segoe UI Light", 16, 30}};
    for (const Case& c : cases) {
        gui::Font* font = gui::LoadFont(c.Face, c.Points);
        gui::SetDrawFont(font);
        EXPECT_EQ(gui::TextHeight(text), c.Height) << c.Face << " " << c.Points;
        gui::SetDrawFont(nullptr);
        gui::FreeFont(font);
    }
    // These tests have no fixture, so they reset the backend themselves.
    headless::Reset();
}

#ifndef _WIN32
// Asks Pango directly which family and weight a face name ends up as, at 12 points, while a font
// loaded through the gui is held. The weight is returned through the pointer, which must not be
// null.
std::string ResolvedFamily(const char* face, int* weight) {
    gui::Font* font = gui::LoadFont(face, 12);
    // The runtime's own face: the description it lays text out with.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* asked = pango_font_description_new();
    pango_font_description_set_family(asked, face);
    // Pango takes sizes in its own units, PANGO_SCALE to a point.
    pango_font_description_set_size(asked, 12 * PANGO_SCALE);
    PangoFont* loaded = pango_font_map_load_font(map, context, asked);
    PangoFontDescription* got = pango_font_describe(loaded);
    // The name belongs to the description, so it is copied before the description is freed.
    std::string family = pango_font_description_get_family(got);
    *weight = pango_font_description_get_weight(got);
    pango_font_description_free(got);
    g_object_unref(loaded);
    pango_font_description_free(asked);
    g_object_unref(context);
    gui::FreeFont(font);
    return family;
}

TEST(Fonts, PlayerFacesResolveToTheirAliases) {
    ASSERT_TRUE(gui::InitGui());
    int weight = 0;
    EXPECT_EQ(ResolvedFamily("Tahoma", &weight), "DejaVu Sans");
    EXPECT_EQ(ResolvedFamily("Segoe UI", &weight), "Open Sans");
    // The light and the regular face share one family, so the weight is what tells them apart.
    EXPECT_EQ(weight, PANGO_WEIGHT_NORMAL);
    EXPECT_EQ(ResolvedFamily("Segoe UI Light", &weight), "Open Sans");
    EXPECT_EQ(weight, PANGO_WEIGHT_LIGHT);
    // A light face draws thinner strokes than the regular one at the same size.
    gui::Font* light = gui::LoadFont("Segoe UI Light", 12);
    gui::Font* regular = gui::LoadFont("Segoe UI", 12);
    gui::SetDrawFont(light);
    int lightWidth = gui::TextWidth("stop play pause");
    gui::SetDrawFont(regular);
    int regularWidth = gui::TextWidth("stop play pause");
    EXPECT_NE(lightWidth, regularWidth);
    gui::SetDrawFont(nullptr);
    gui::FreeFont(light);
    gui::FreeFont(regular);
    headless::Reset();
}
#endif

} // namespace
