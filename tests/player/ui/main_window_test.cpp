// The start-up and main windows as built: places, layouts, opacity, background pieces,
// fonts, and a picture that does not decode.
#include "look_fixture.h"
#include "player/ui/fields.h"
#include "player/ui/painters.h"
#include "player/ui/windows.h"

#include <string>
#include <vector>

namespace {

// Name appears in failure messages; Rect is relative to the window's top left corner.
struct Place {
    const char* Name;
    int Gadget;
    gui::Rect Rect;
};

// The main window's elements as the layout fixes them (window client pixels).
std::vector<Place> ExpectedPlaces(int showCover) {
    // The numbers are written out, so an element that moves in the layout fails the tests. The
    // title bar and its two buttons fill the top row, 726 + 46 + 50 = 822, and the picture takes
    // the remaining 496 of the 520 rows.
    std::vector<Place> places = {
        {"title bar", TitleBar, {0, 0, 726, 24}},
        {"minimise", MinimizeButton, {726, 0, 46, 24}},
        {"close", CloseButton, {772, 0, 50, 24}},
        {"picture", MainPictureGadget, {0, 24, 822, 496}},
        {"rate", RateLabel,
         showCover == 1 ? gui::Rect{74, 260, 88, 24} : gui::Rect{74, 36, 88, 24}},
        {"playlist", PlaylistPanel, {262, 36, 408, 400}},
        {"total time", TotalTimeLabel, {234, 442, 68, 20}},
        {"page up", PageUpButton, {224, 280, 36, 36}},
        {"page down", PageDownButton, {224, 382, 36, 36}},
        {"now playing", NowPlayingLine, {318, 442, 384, 26}},
        {"volume", VolumeBar, {42, 486, 140, 20}},
        {"stop", StopButton, {242, 482, 64, 26}},
        {"play", PlayButton, {318, 482, 64, 26}},
        {"pause", PauseButton, {394, 482, 64, 26}},
        {"next", NextButton, {470, 482, 64, 26}},
        {"open", OpenButton, {562, 482, 64, 26}},
        {"join", JoinButton, {638, 482, 64, 26}},
    };
    // The cover panel belongs to layout 1 alone. The other difference between the layouts is the
    // rate field, which moves from y 260 up to 36.
    if (showCover == 1) places.push_back({"cover", CoverPanel, {0, 24, 220, 220}});
    return places;
}

// The right and bottom edges lie outside: for the stop button at x 242 with width 64, column 305
// is inside and 306 is not.
bool Inside(const gui::Rect& r, int x, int y) {
    return x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height;
}

TEST_F(Look, EveryElementSitsAtItsPlaceInBothLayouts) {
    for (int showCover : {1, 0}) {
        SCOPED_TRACE(showCover == 1 ? "cover view on" : "cover view off");
        BuildMainWindow(showCover);
        ASSERT_TRUE(gui::WindowExists(MainWindow));
        const gui::Rect window = gui::WindowRect(MainWindow);
        EXPECT_EQ(window.X, (headless::ScreenWidth - 822) / 2);
        EXPECT_EQ(window.Y, (headless::ScreenHeight - 520) / 2);
        EXPECT_EQ(window.Width, 822);
        EXPECT_EQ(window.Height, 520);
        // The build leaves the main window both hidden and fully transparent; showing it is a
        // separate step.
        EXPECT_EQ(gui::WindowOpacity(MainWindow), 0);
        EXPECT_FALSE(headless::WindowVisible(MainWindow));
        for (const Place& p : ExpectedPlaces(showCover)) {
            SCOPED_TRACE(p.Name);
            ASSERT_TRUE(gui::GadgetExists(p.Gadget));
            gui::Rect r = gui::GadgetRect(p.Gadget);
            // GadgetRect answers in the same coordinates as WindowRect, so the window's origin is
            // taken off before comparing with the layout.
            EXPECT_EQ(r.X - window.X, p.Rect.X);
            EXPECT_EQ(r.Y - window.Y, p.Rect.Y);
            EXPECT_EQ(r.Width, p.Rect.Width);
            EXPECT_EQ(r.Height, p.Rect.Height);
        }
        // Checked in both layouts, as the list of places merely omits the panel when the cover
        // view is off and would not notice a leftover one.
        EXPECT_EQ(gui::GadgetExists(CoverPanel), showCover == 1);
        EXPECT_EQ(headless::WindowCaption(MainWindow), "Tindor light");
        EXPECT_EQ(gui::GadgetText(TitleBar), "    Tindor light");
        EXPECT_EQ(gui::GadgetTextColour(TitleBar), gui::Rgb(207, 239, 255));
        // Row 23 is the last of the title bar and column 700 lies right of the caption, so this
        // pixel shows the bar's plain background.
        EXPECT_EQ(headless::WindowPixel(MainWindow, 700, 23), gui::Rgb(2, 146, 162));
    }
}

// At rest the window below the title bar shows exactly the picture, except where the
// transport buttons lie: every piece is cut from under its canvas and drawn.
TEST_F(Look, AtRestTheWindowShowsThePictureAroundTheButtons) {
    const gui::Rect buttons[] = {StopButtonRect, PlayButtonRect, PauseButtonRect,
                                 NextButtonRect, OpenButtonRect, JoinButtonRect};
    for (int showCover : {1, 0}) {
        SCOPED_TRACE(showCover == 1 ? "cover view on" : "cover view off");
        BuildMainWindow(showCover);
        // The window image is a copy that the test owns and frees.
        gui::Image* face = headless::WindowImage(MainWindow);
        ASSERT_NE(face, nullptr);
        int mismatches = 0;
        // Window rows and picture rows differ by PictureTop: the first row below the title bar is
        // compared with row 0 of the picture.
        for (int y = PictureTop; y < MainHeight; ++y)
            for (int x = 0; x < MainWidth; ++x) {
                bool onButton = false;
                for (const gui::Rect& b : buttons)
                    onButton = onButton || Inside(b, x, y);
                if (!onButton &&
                    gui::ImagePixel(face, x, y) != gui::ImagePixel(Picture, x, y - PictureTop))
                    ++mismatches;
            }
        gui::FreeImage(face);
        EXPECT_EQ(mismatches, 0);
        // This point lies within the stop button, so it shows the button's face colour, which the
        // comparison above left out.
        EXPECT_EQ(headless::WindowPixel(MainWindow, 250, 490), gui::Rgb(81, 177, 197));
    }
}

// The title bar as the screen shows it: its text in ButtonFont and its colours.
TEST_F(Look, TitleBarShowsItsTextInTheButtonFont) {
    BuildMainWindow(1);
    ASSERT_TRUE(gui::OpenWindow(60, 0, 0, 726, 24, "scratch", gui::WindowBorderless,
                                gui::Rgb(255, 255, 255)));
    ASSERT_TRUE(gui::CreateCanvas(61, 60, 0, 0, 726, 24));
    ASSERT_TRUE(gui::StartDrawing(61));
    gui::Box(0, 0, 726, 24, gui::Rgb(2, 146, 162));
    gui::SetDrawFont(ButtonFont);
    gui::DrawString(0, 0, "    Tindor light", gui::Rgb(207, 239, 255));
    gui::StopDrawing();
    gui::Image* face = headless::WindowImage(MainWindow);
    ASSERT_NE(face, nullptr);
    // ink counts the reference pixels that are not background. Without it, a reference whose text
    // failed to draw would match an equally blank title bar.
    int mismatches = 0, ink = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 726; ++x) {
            uint32_t want = headless::CanvasPixel(61, x, y);
            mismatches += gui::ImagePixel(face, x, y) != want;
            ink += want != gui::Rgb(2, 146, 162);
        }
    gui::FreeImage(face);
    EXPECT_GT(ink, 0);
    EXPECT_EQ(mismatches, 0);
}

// The build leaves every button, and the total time, as their painters draw them at rest.
TEST_F(Look, BuildDrawsEveryButtonAtRest) {
    // Captureless lambdas convert to plain function pointers, so painters that take a state are
    // called with 0 and those without a parameter fit in directly. Both page buttons use
    // DrawPageArrows, which has to repaint either canvas.
    struct Case {
        const char* Name;
        int Canvas;
        void (*Paint)();
    } cases[] = {
        {"close", CloseButton, [] { DrawCloseButton(0); }},
        {"minimise", MinimizeButton, [] { DrawMinimizeButton(0); }},
        {"page up", PageUpButton, [] { DrawPageArrows(0); }},
        {"page down", PageDownButton, [] { DrawPageArrows(0); }},
        {"stop", StopButton, DrawStopButton},
        {"play", PlayButton, [] { DrawPlayButton(0); }},
        {"pause", PauseButton, [] { DrawPauseButton(0); }},
        {"next", NextButton, DrawNextButton},
        {"open", OpenButton, [] { DrawOpenButton(0); }},
        {"join", JoinButton, [] { DrawJoinButton(0); }},
        {"total time", TotalTimeLabel, [] { DrawTotalTime(0, 0); }}, // the playlist is empty
    };
    for (int showCover : {1, 0}) {
        SCOPED_TRACE(showCover == 1 ? "cover view on" : "cover view off");
        BuildMainWindow(showCover);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            const gui::Rect r = gui::GadgetRect(c.Canvas);
            // Keeps the canvas as the build left it, row by row, before it is painted over. In a
            // canvas 64 wide, pixel (3, 2) is entry 2 * 64 + 3 = 131, the same index the
            // comparison below uses.
            std::vector<uint32_t> built;
            for (int y = 0; y < r.Height; ++y)
                for (int x = 0; x < r.Width; ++x)
                    built.push_back(headless::CanvasPixel(c.Canvas, x, y));
            // Paint over a foreign colour first, so that an unpainted canvas cannot match.
            ASSERT_TRUE(gui::StartDrawing(c.Canvas));
            gui::Box(0, 0, r.Width, r.Height, gui::Rgb(255, 0, 255));
            gui::StopDrawing();
            c.Paint();
            int mismatches = 0;
            for (int y = 0; y < r.Height; ++y)
                for (int x = 0; x < r.Width; ++x)
                    mismatches +=
                        headless::CanvasPixel(c.Canvas, x, y) != built[size_t(y) * r.Width + x];
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST_F(Look, EachPieceErasesItsCanvasToThePictureBehindIt) {
    for (int showCover : {1, 0}) {
        SCOPED_TRACE(showCover == 1 ? "cover view on" : "cover view off");
        BuildMainWindow(showCover);
        // Taken from the layout's own table, because that is where HasPiece tells which canvases
        // have a background piece.
        for (const MainElement& e : MainElements(showCover)) {
            if (!e.HasPiece) continue;
            SCOPED_TRACE(e.Gadget);
            const gui::Image* piece = BackgroundPiece(e.Gadget);
            ASSERT_NE(piece, nullptr);
            // The piece must be as large as its canvas, or drawing it at (0, 0) would leave old
            // pixels along the edges.
            EXPECT_EQ(gui::ImageWidth(piece), e.Place.Width);
            EXPECT_EQ(gui::ImageHeight(piece), e.Place.Height);
            ASSERT_TRUE(gui::StartDrawing(e.Gadget));
            gui::Box(0, 0, e.Place.Width, e.Place.Height, gui::Rgb(255, 0, 255));
            // The diagonal runs from corner to corner over the foreign fill, so a piece that is
            // too small or lets old pixels through leaves colours which the comparison reports.
            gui::LineXY(0, 0, e.Place.Width - 1, e.Place.Height - 1, gui::Rgb(0, 255, 0));
            gui::DrawImage(piece, 0, 0);
            gui::StopDrawing();
            EXPECT_EQ(MismatchesWithPicture(e.Gadget, e.Place), 0);
        }
    }
}

TEST_F(Look, WindowAlphaReachesOnlyWindowsThatExist) {
    BuildMainWindow(1);
    SetWindowAlpha(MainWindow, 130);
    EXPECT_EQ(gui::WindowOpacity(MainWindow), 130);
    SetWindowAlpha(MainWindow, 255);
    EXPECT_EQ(gui::WindowOpacity(MainWindow), 255);
    // Window 77 was not opened. The call must pass without effect, and in particular must not
    // bring such a window into being.
    SetWindowAlpha(77, 40);
    EXPECT_FALSE(gui::WindowExists(77));
}

// Unlike the main window, this one is visible as soon as it is opened. Its picture fills all 530
// by 320 pixels, so both images are compared from (0, 0) with no row offset.
TEST_F(Look, StartupWindowShowsItsPictureCentredAndTopmost) {
    ASSERT_TRUE(OpenStartupWindow());
    EXPECT_EQ(headless::WindowCaption(StartupWindow), "Tindor");
    const gui::Rect window = gui::WindowRect(StartupWindow);
    EXPECT_EQ(window.X, (headless::ScreenWidth - 530) / 2);
    EXPECT_EQ(window.Y, (headless::ScreenHeight - 320) / 2);
    EXPECT_EQ(window.Width, 530);
    EXPECT_EQ(window.Height, 320);
    EXPECT_TRUE(headless::WindowTopmost(StartupWindow));
    EXPECT_TRUE(headless::WindowVisible(StartupWindow));
    // The fixture's Picture holds the main window's image, so the start-up picture is decoded here
    // separately and freed at the end.
    CarriedPicture file = StartupPictureFile();
    gui::Image* picture = gui::LoadImageMemory(file.Data, file.Size);
    ASSERT_NE(picture, nullptr);
    gui::Image* face = headless::WindowImage(StartupWindow);
    int mismatches = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 530; ++x)
            mismatches += gui::ImagePixel(face, x, y) != gui::ImagePixel(picture, x, y);
    EXPECT_EQ(mismatches, 0);
    gui::FreeImage(face);
    gui::FreeImage(picture);
}

// Three pictures that cannot be used, among them a null pointer with size 0, must still give a
// complete window. Only the background may be lacking.
TEST_F(Look, APictureThatDoesNotDecodeStillGivesTheWholeWindow) {
    CarriedPicture real = MainPictureFile();
    // sizeof counts the closing zero byte as well, so the size passed is 21.
    const unsigned char garbage[] = "not a picture at all";
    const CarriedPicture broken[] = {{garbage, sizeof garbage},
                                     {real.Data, real.Size / 2}, // cut off mid-stream
                                     {nullptr, 0}};
    for (const CarriedPicture& picture : broken) {
        // The three sizes differ, so the size in the trace tells which picture failed.
        SCOPED_TRACE(picture.Size);
        BuildMainWindowFrom(picture, 1);
        ASSERT_TRUE(gui::WindowExists(MainWindow));
        EXPECT_EQ(gui::WindowOpacity(MainWindow), 0);
        for (const Place& p : ExpectedPlaces(1)) {
            // The picture's own gadget is left out: without a decoded image this test makes no
            // demand on it.
            if (p.Gadget != MainPictureGadget) {
                EXPECT_TRUE(gui::GadgetExists(p.Gadget)) << p.Name;
            }
        }
        // With no picture there is nothing to cut the pieces from, so painters get null here and
        // have to draw without a background. The cut-off file counts as undecodable too, not as
        // half a picture.
        EXPECT_EQ(BackgroundPiece(PlaylistPanel), nullptr);
        // The button's corner still has its face colour, so its fill does not depend on the
        // picture.
        EXPECT_EQ(headless::CanvasPixel(StopButton, 0, 0), gui::Rgb(81, 177, 197));
        // An arrow painted in another state than at rest must show its accent colour although
        // there is no piece to erase with.
        DrawPageArrows(1);
        EXPECT_EQ(headless::CanvasPixel(PageUpButton, 17, 9), gui::Rgb(0, 128, 192));
    }
}

// Text drawn with each player font matches text drawn with the family its face stands
// for, and differs from another family's: the aliases are in force.
TEST_F(Look, FontsResolveToTheAliasedFamilies) {
    ASSERT_TRUE(gui::OpenWindow(50, 0, 0, 300, 100, "fonts", gui::WindowBorderless,
                                gui::Rgb(255, 255, 255)));
    // The two canvases lie one above the other, rows 0 to 39 and 50 to 89, so neither covers the
    // other.
    ASSERT_TRUE(gui::CreateCanvas(51, 50, 0, 0, 300, 40));
    ASSERT_TRUE(gui::CreateCanvas(52, 50, 0, 50, 300, 40));
    // Fills the canvas white first, so nothing of an earlier font remains. Text, place and colour
    // are fixed, which leaves the font as the one cause of a difference.
    auto render = [](int canvas, gui::Font* font) {
        ASSERT_TRUE(gui::StartDrawing(canvas));
        gui::Box(0, 0, 300, 40, gui::Rgb(255, 255, 255));
        gui::SetDrawFont(font);
        gui::DrawString(2, 2, "Tindor light 44.1 kHz", gui::Rgb(0, 0, 0));
        gui::StopDrawing();
    };
    auto differing = [] {
        int count = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 300; ++x)
                count += headless::CanvasPixel(51, x, y) != headless::CanvasPixel(52, x, y);
        return count;
    };
    // Family is what the player's font must look like and Other a family it must not look like,
    // both loaded at the same point size.
    struct Case {
        gui::Font* Font;
        const char* Family;
        const char* Other;
        int Points;
    } cases[] = {{DialogFont, "DejaVu Sans", "Open Sans", 10},
                 {DialogHeadingFont, "Open Sans", "DejaVu Sans", 12},
                 {LabelFont, "Open Sans Light", "Open Sans", 11},
                 {ButtonFont, "Open Sans Light", "Open Sans", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Family);
        ASSERT_NE(c.Font, nullptr);
        gui::Font* same = gui::LoadFont(c.Family, c.Points);
        gui::Font* other = gui::LoadFont(c.Other, c.Points);
        // Canvas 51 keeps the player's font through both comparisons, while canvas 52 is drawn
        // again for each.
        render(51, c.Font);
        render(52, same);
        EXPECT_EQ(differing(), 0);
        // The second comparison gives the first its meaning: if each name fell back to one common
        // font, the first would match as well, and this one would find no difference.
        render(52, other);
        EXPECT_GT(differing(), 0);
        // These two were loaded by the test and are freed on each pass; the player's fonts are
        // shared and stay loaded.
        gui::FreeFont(same);
        gui::FreeFont(other);
    }
}

} // namespace
