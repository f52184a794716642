// The canvas buttons: fills, labels and flag colours of the transport buttons, the
// title-bar glyphs and the page chevrons, pixel for pixel.
#include "look_fixture.h"
#include "player/ui/painters.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace {

using Pixel = std::pair<int, int>;

constexpr uint32_t White = gui::Rgb(255, 255, 255);

// The shift names the channel: 16 is red, 8 green and 0 blue. The shift binds tighter than the
// mask, so this is (c >> shift) & 255, a value from 0 to 255.
int Channel(uint32_t c, int shift) {
    return int(c >> shift & 255);
}

// How far p lies from a toward b, on the channel where they differ most.
double Reach(uint32_t p, uint32_t a, uint32_t b) {
    // Red is the starting choice and only a strictly larger difference replaces it. From the fill
    // (81, 177, 197) to white the differences are 174, 78 and 58, so red decides, and a pixel with
    // red 168 gives 87 / 174 = 0.5.
    int best = 16;
    for (int shift : {8, 0})
        if (std::abs(Channel(b, shift) - Channel(a, shift)) >
            std::abs(Channel(b, best) - Channel(a, best)))
            best = shift;
    // The signs cancel when b is darker than a on the chosen channel: from blue 197 to 96, a pixel
    // at 121 gives -76 / -101, about 0.75. The two colours must differ in some channel, or this
    // divides by zero.
    return double(Channel(p, best) - Channel(a, best)) / (Channel(b, best) - Channel(a, best));
}

bool Between(uint32_t p, uint32_t a, uint32_t b) {
    // Each channel is ordered by itself, because one label colour can be above the fill in green
    // and below it in blue, as (160, 255, 96) is over (81, 177, 197). Both ends count as between.
    for (int shift : {16, 8, 0}) {
        int v = Channel(p, shift), lo = Channel(a, shift), hi = Channel(b, shift);
        if (lo > hi) std::swap(lo, hi);
        if (v < lo || v > hi) return false;
    }
    return true;
}

// The pixels of one-pixel lines from (x1, y1) to (x2, y2), both ends included; the lines
// here are horizontal or at 45 degrees.
std::set<Pixel> LinePixels(std::initializer_list<std::array<int, 4>> lines) {
    // A set, so a pixel shared by two lines counts once in the size checks of the tests.
    std::set<Pixel> set;
    for (const auto& l : lines) {
        // The longer span gives the number of steps, and each step moves one pixel on every axis
        // that changes. {20, 17, 30, 7} takes 10 steps of (1, -1), which makes 11 pixels; any
        // other slope would overshoot on its shorter axis.
        int steps = std::max(std::abs(l[2] - l[0]), std::abs(l[3] - l[1]));
        int dx = l[2] > l[0] ? 1 : l[2] < l[0] ? -1 : 0;
        int dy = l[3] > l[1] ? 1 : l[3] < l[1] ? -1 : 0;
        for (int i = 0; i <= steps; ++i)
            set.insert({l[0] + i * dx, l[1] + i * dy});
    }
    return set;
}

// One button in one state. Paint is a plain function pointer, so the lambdas in the table must not
// capture anything; TextX is the x at which the expected label is drawn, with y at 0.
struct TextButton {
    const char* Name;
    void (*Paint)();
    int Canvas;
    const char* Label;
    int TextX;
    uint32_t Fill;
    uint32_t Text;
};

// The flag works differently by button: for play and pause it changes the text colour and keeps
// the fill, for open and join it changes the fill and keeps the text white.
const TextButton TextButtons[] = {
    {"stop", [] { DrawStopButton(); }, StopButton, "stop", 16, gui::Rgb(81, 177, 197), White},
    {"play", [] { DrawPlayButton(0); }, PlayButton, "play", 16, gui::Rgb(81, 177, 197), White},
    {"play while playing", [] { DrawPlayButton(1); }, PlayButton, "play", 16,
     gui::Rgb(81, 177, 197), gui::Rgb(160, 255, 96)},
    {"pause", [] { DrawPauseButton(0); }, PauseButton, "pause", 10, gui::Rgb(81, 177, 197), White},
    {"pause while paused", [] { DrawPauseButton(1); }, PauseButton, "pause", 10,
     gui::Rgb(81, 177, 197), gui::Rgb(192, 255, 96)},
    {"next", [] { DrawNextButton(); }, NextButton, "next", 16, gui::Rgb(86, 188, 209), White},
    {"open", [] { DrawOpenButton(0); }, OpenButton, "open", 13, gui::Rgb(93, 193, 214), White},
    {"open active", [] { DrawOpenButton(1); }, OpenButton, "open", 13, gui::Rgb(81, 177, 197),
     White},
    {"join", [] { DrawJoinButton(0); }, JoinButton, "join", 18, gui::Rgb(93, 193, 214), White},
    {"join active", [] { DrawJoinButton(1); }, JoinButton, "join", 18, gui::Rgb(81, 177, 197),
     White},
};

// GDI's antialiasing, on Windows, draws the light face's thin stems fainter.
#ifdef _WIN32
constexpr double StrongestLabelPixel = 0.65;
#else
constexpr double StrongestLabelPixel = 0.75;
#endif

// Each row is painted twice, once by the test on scratch canvas 61 and once by the painter on its
// own canvas. Range checks on the pixels come first, so that a failure says what is wrong, and
// then the two canvases are compared.
TEST_F(Look, TransportButtonsAreFilledWholeWithTheirLabelOnTop) {
    BuildMainWindow(1);
    ASSERT_TRUE(gui::OpenWindow(60, 0, 0, 100, 100, "scratch", gui::WindowBorderless, White));
    ASSERT_TRUE(gui::CreateCanvas(61, 60, 0, 0, 64, 26));
    for (const TextButton& b : TextButtons) {
        SCOPED_TRACE(b.Name);
        // The label where it belongs, in its font and colour, on the fill.
        ASSERT_TRUE(gui::StartDrawing(61));
        gui::Box(0, 0, 64, 26, b.Fill);
        gui::SetDrawFont(ButtonFont);
        gui::DrawString(b.TextX, 0, b.Label, b.Text);
        gui::StopDrawing();
        // Paint over a foreign colour first: the painter must repaint every pixel.
        ASSERT_TRUE(gui::StartDrawing(b.Canvas));
        gui::Box(0, 0, 64, 26, gui::Rgb(255, 0, 255));
        gui::StopDrawing();
        b.Paint();
        const int textEnd = b.TextX + gui::TextWidth(b.Label);
        double reach = 0;
        int outsideLabel = 0;
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 64; ++x) {
                uint32_t p = headless::CanvasPixel(b.Canvas, x, y);
                // Magenta left behind is caught here, since its green of 0 is below the green of
                // every fill and text in the table. The assertion ends the test at the first such
                // pixel instead of reporting up to 1664 of them.
                ASSERT_TRUE(Between(p, b.Fill, b.Text))
                    << std::hex << p << " at (" << std::dec << x << ", " << y << ")";
                // The strongest pixel of the canvas is kept. A painter that filled the button but
                // drew no label would leave this at 0.
                reach = std::max(reach, Reach(p, b.Fill, b.Text));
                // Glyphs may overhang their advance by a pixel or two, not more.
                if (x < b.TextX - 2 || x >= textEnd + 2) outsideLabel += p != b.Fill;
            }
        // The light face's stems are thinner than a pixel at this size: antialiased, its
        // strongest pixels come close to the text colour without quite reaching it.
        EXPECT_GE(reach, StrongestLabelPixel);
        EXPECT_EQ(outsideLabel, 0);
        // Row 25 is the bottom one, and it must be plain fill over the whole width, below the
        // label too.
        for (int x = 0; x < 64; ++x)
            EXPECT_EQ(headless::CanvasPixel(b.Canvas, x, 25), b.Fill) << x;
        // The callback supplies the expected pixel from canvas 61, so this covers the label's
        // position, font and colour at once.
        EXPECT_EQ(Mismatches(b.Canvas, StopButtonRect,
                             [](int x, int y) { return headless::CanvasPixel(61, x, y); }),
                  0);
    }
}

// Both flag colours keep the green channel of white, so a label that is only recoloured
// keeps its green channel pixel for pixel.
TEST_F(Look, PlayAndPauseChangeOnlyTheirTextColourWithTheirFlags) {
    BuildMainWindow(1);
    struct Case {
        int Canvas;
        void (*Paint)(int flag);
    } cases[] = {{PlayButton, DrawPlayButton}, {PauseButton, DrawPauseButton}};
    // The fill is the same for both buttons and both flags, so a single value serves to tell
    // background from label.
    const uint32_t fill = gui::Rgb(81, 177, 197);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Canvas);
        c.Paint(0);
        // Row by row, 64 pixels each: (5, 2) is at 2 * 64 + 5 = 133.
        std::vector<uint32_t> rest;
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 64; ++x)
                rest.push_back(headless::CanvasPixel(c.Canvas, x, y));
        c.Paint(1);
        int changed = 0;
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 64; ++x) {
                uint32_t before = rest[size_t(y) * 64 + x];
                uint32_t after = headless::CanvasPixel(c.Canvas, x, y);
                // A pixel may not move between fill and label, so the label keeps its shape while
                // its colour changes.
                EXPECT_EQ(before == fill, after == fill) << x << ", " << y;
                EXPECT_EQ(Channel(before, 8), Channel(after, 8)) << x << ", " << y;
                changed += before != after;
            }
        // Without this, a painter that ignored its flag would pass all the comparisons above.
        EXPECT_GT(changed, 0);
        c.Paint(0);
        EXPECT_EQ(headless::CanvasPixel(c.Canvas, 0, 0), fill);
    }
}

TEST_F(Look, CloseAndMinimiseDrawExactlyTheirGlyphOnTheirFill) {
    BuildMainWindow(1);
    const std::set<Pixel> cross = LinePixels({{20, 7, 30, 17}, {20, 17, 30, 7}});
    const std::set<Pixel> dash = LinePixels({{20, 12, 30, 12}});
    // The two diagonals have 11 pixels each and cross at (25, 12), which counts once: 11 + 11 - 1
    // = 21.
    ASSERT_EQ(cross.size(), 21u);
    ASSERT_EQ(dash.size(), 11u);
    // Glyph refers to the sets above, so these must outlive the table. The two fills under the
    // mouse are not the same colour: blue is 194 for close and 192 for minimise.
    struct Case {
        const char* Name;
        void (*Paint)();
        int Canvas;
        gui::Rect Place;
        uint32_t Fill;
        const std::set<Pixel>& Glyph;
    } cases[] = {
        {"close", [] { DrawCloseButton(0); }, CloseButton, CloseButtonRect, gui::Rgb(2, 146, 162),
         cross},
        {"close under the mouse", [] { DrawCloseButton(1); }, CloseButton, CloseButtonRect,
         gui::Rgb(18, 162, 194), cross},
        {"minimise", [] { DrawMinimizeButton(0); }, MinimizeButton, MinimizeButtonRect,
         gui::Rgb(2, 146, 162), dash},
        {"minimise under the mouse", [] { DrawMinimizeButton(1); }, MinimizeButton,
         MinimizeButtonRect, gui::Rgb(18, 162, 192), dash},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Paint();
        EXPECT_EQ(Mismatches(c.Canvas, c.Place,
                             [&](int x, int y) {
                                 return c.Glyph.count({x, y}) ? White : c.Fill;
                             }),
                  0);
    }
}

TEST_F(Look, PageChevronsDrawExactlyTheirLinesAndVanishWhenHidden) {
    BuildMainWindow(1);
    const std::set<Pixel> up =
        LinePixels({{17, 9, 11, 15}, {17, 9, 23, 15}, {17, 17, 11, 23}, {17, 17, 23, 23}});
    const std::set<Pixel> down =
        LinePixels({{17, 16, 11, 10}, {17, 16, 23, 10}, {17, 24, 11, 18}, {17, 24, 23, 18}});
    // Each button has two chevrons, and each chevron two arms of 7 pixels that share their tip: 2
    // * (7 + 7 - 1) = 26.
    ASSERT_EQ(up.size(), 26u);
    const uint32_t accent = gui::Rgb(0, 128, 192);
    // Going round twice shows that hiding removes lines already drawn, and that they come back
    // after being hidden.
    for (int shown : {1, 0, 1, 0}) {
        SCOPED_TRACE(shown);
        DrawPageArrows(shown);
        struct Button {
            int Canvas;
            gui::Rect Place;
            const std::set<Pixel>& Glyph;
        } buttons[] = {{PageUpButton, PageUpButtonRect, up},
                       {PageDownButton, PageDownButtonRect, down}};
        for (const Button& b : buttons) {
            EXPECT_EQ(Mismatches(b.Canvas, b.Place,
                                 [&](int x, int y) {
                                     // Off the lines the expected pixel is the picture beneath
                                     // even while shown, so the buttons have no fill of their own.
                                     return shown && b.Glyph.count({x, y})
                                                ? accent
                                                : PictureUnder(b.Place, x, y);
                                 }),
                      0);
        }
    }
}

} // namespace
