// The playlist panel: rows, colours, paging, the page arrows, row selection, the total time.
#include "playlist_session.h"

#include "player/ui/fields.h"
#include "player/ui/painters.h"

namespace {

using session::Session;
using session::WriteWavHeader;

// Compares the panel pixel by pixel with a picture drawn independently. Expected paints the
// background and the visible rows on a scratch canvas from the shared Playlist, PageIndex and
// SelectedIndex, and Shown reads back what the player itself painted. The page arrows are compared
// with two samples that SetUp takes, one shown and one hidden. Since Expected reads those globals
// when it is called, a test must finish changing them, and repaint where the player would not,
// before it compares.
constexpr int ScratchWindow = 60;
constexpr int Scratch = 61;

// Reads from the canvas's own origin: of the rectangle just the size counts, not its position in
// the window.
std::vector<uint32_t> Pixels(int canvas, const gui::Rect& place) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < place.Height; ++y)
        for (int x = 0; x < place.Width; ++x)
            pixels.push_back(headless::CanvasPixel(canvas, x, y));
    return pixels;
}

class Panel : public Session {
  protected:
    void SetUp() override {
        Session::SetUp();
        ASSERT_TRUE(gui::OpenWindow(ScratchWindow, 0, 0, 420, 420, "scratch", gui::WindowBorderless,
                                    gui::Rgb(255, 255, 255)));
        ASSERT_TRUE(gui::CreateCanvas(Scratch, ScratchWindow, 0, 0, PlaylistPanelRect.Width,
                                      PlaylistPanelRect.Height));
        // The hidden state is drawn last, so a test starts without arrows. Were the two samples
        // equal, the arrow tests would prove nothing, hence the check below.
        DrawPageArrows(1);
        ArrowsShown = Pixels(PageUpButton, PageUpButtonRect);
        DrawPageArrows(0);
        ArrowsHidden = Pixels(PageUpButton, PageUpButtonRect);
        ASSERT_NE(ArrowsShown, ArrowsHidden);
        WriteWavHeader(Folder + "t.wav", 44100, 441 * 1000);
    }

    // Tops the list up to count instead of adding count entries. Keep count at 96 or below: a full
    // list still makes Offer return true without growing, and the loop would not end.
    void Fill(int count) {
        while (Playlist.Count() < count)
            ASSERT_TRUE(Offer(Folder + "t.wav"));
    }

    // The panel as it should look: its piece, and the visible rows of the playlist, each in
    // its colour (selected: the accent colour, unless newRow names it).
    std::vector<uint32_t> Expected(int newRow = -1) {
        EXPECT_TRUE(gui::StartDrawing(Scratch));
        gui::DrawImage(BackgroundPiece(PlaylistPanel), 0, 0);
        gui::SetDrawFont(LabelFont);
        // Sixteen rows are visible but a page step is eight, so neighbouring pages share half
        // their rows: with 20 entries, page 1 shows 8 to 19.
        for (int i = PageIndex * 8; i < Playlist.Count() && i < PageIndex * 8 + 16; ++i) {
            const TrackEntry& entry = Playlist[i];
            const uint32_t colour =
                i == SelectedIndex && i != newRow ? AccentColour : PlaylistTextColour;
            // Rows are 25 pixels apart. Entry 10 on page 1 is the third row, at 2 * 25 + 2 = 52.
            const int y = (i - PageIndex * 8) * 25 + 2;
            // Durations are right-aligned, ending at x = 40, whatever their width.
            gui::DrawString(40 - gui::TextWidth(entry.DurationText), y, entry.DurationText, colour);
            gui::DrawString(52, y, entry.ListTitle, colour);
        }
        gui::StopDrawing();
        return Pixels(Scratch, PlaylistPanelRect);
    }
    std::vector<uint32_t> Shown() { return Pixels(PlaylistPanel, PlaylistPanelRect); }
    std::vector<uint32_t> Arrows() { return Pixels(PageUpButton, PageUpButtonRect); }

    std::vector<uint32_t> ArrowsShown, ArrowsHidden;
};

TEST_F(Panel, ANewRowIsDrawnInTheRowColourUntilTheNextRepaint) {
    Fill(1);
    ASSERT_EQ(SelectedIndex, 0);
    EXPECT_EQ(Shown(), Expected(0));
    // Proves that the two colours give different pixels, without which the comparison above would
    // be empty.
    EXPECT_NE(Shown(), Expected());
    DrawPlaylist();
    EXPECT_EQ(Shown(), Expected());
    Fill(3);
    SelectedIndex = 2;
    DrawPlaylist();
    EXPECT_EQ(Shown(), Expected());
}

// The steps needed are the entries beyond 16 divided by 8, rounded up: 17 needs one, 24 still one,
// 25 two.
TEST_F(Panel, PagingInStepsOfEight) {
    const struct {
        int Count;
        int PagesDown;
    } cases[] = {{16, 0}, {17, 1}, {24, 1}, {25, 2}, {40, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Count);
        EmptyPlaylist();
        Fill(c.Count);
        int pages = 0;
        // Six presses are more than the largest case needs, so the surplus ones check that paging
        // stops at the last page.
        for (int i = 0; i < 6; ++i) {
            const int before = PageIndex;
            PageDown();
            if (PageIndex != before) ++pages;
        }
        EXPECT_EQ(pages, c.PagesDown);
        EXPECT_EQ(PageIndex, c.PagesDown);
        // The last page shows the last 9 to 16 entries.
        const int visible = c.Count - PageIndex * 8;
        EXPECT_GE(visible, c.Count > 16 ? 9 : c.Count);
        EXPECT_LE(visible, 16);
        // Without a page step nothing repainted the rows drawn as they came.
        const int newRow = pages == 0 ? 0 : -1;
        EXPECT_EQ(Shown(), Expected(newRow));
        for (int i = 0; i < 6; ++i)
            PageUp();
        EXPECT_EQ(PageIndex, 0);
        EXPECT_EQ(Shown(), Expected(newRow));
    }
}

TEST_F(Panel, TheArrowsComeWithTheSeventeenthEntryAndStayUntilEmptied) {
    Fill(16);
    EXPECT_EQ(Arrows(), ArrowsHidden);
    Fill(17);
    EXPECT_EQ(Arrows(), ArrowsShown);
    SelectedIndex = 3;
    // Back to 16 entries, which fit one page, yet the arrows stay until the list is emptied.
    RemoveSelectedTrack();
    ASSERT_EQ(Playlist.Count(), 16);
    EXPECT_EQ(Arrows(), ArrowsShown);
    EmptyPlaylist();
    EXPECT_EQ(Arrows(), ArrowsHidden);
    EXPECT_EQ(Shown(), Expected());
}

TEST_F(Panel, AClickSelectsTheRowUnderTheCursor) {
    Fill(20);
    const int top = gui::GadgetRect(PlaylistPanel).Y;
    // The row is Y / 25 plus 8 per page: 278 on page 1 gives 11 + 8 = 19. The cases run in order
    // and share the selection, so the last two expect the 19 left by the one before them; -5 must
    // be refused before dividing, as -5 / 25 is 0 in C++.
    const struct {
        int Page;
        int Y; // in the panel
        int Selected;
    } cases[] = {
        {0, 0, 0},   {0, 24, 0},           {0, 25, 1},           {0, 399, 15},
        {1, 0, 8},   {1, 11 * 25 + 3, 19}, {1, 12 * 25 + 3, 19}, // below the last row: unchanged
        {0, -5, 19},                                             // above the panel: unchanged
    };
    for (const auto& c : cases) {
        PageIndex = c.Page;
        CursorPoint.Y = top + c.Y;
        SelectRowAt();
        EXPECT_EQ(SelectedIndex, c.Selected) << c.Page << " " << c.Y;
    }
    // A short playlist: a click below its last row keeps the selection.
    EmptyPlaylist();
    Fill(3);
    SelectedIndex = 1;
    CursorPoint.Y = top + 5 * 25;
    SelectRowAt();
    EXPECT_EQ(SelectedIndex, 1);
}

TEST_F(Panel, TotalTimeAndRateFields) {
    const gui::Image* totalPiece = BackgroundPiece(TotalTimeLabel);
    auto totalIsBackground = [&] {
        for (int y = 0; y < TotalTimeLabelRect.Height; ++y)
            for (int x = 0; x < TotalTimeLabelRect.Width; ++x)
                if (headless::CanvasPixel(TotalTimeLabel, x, y) !=
                    gui::ImagePixel(totalPiece, x, y))
                    return false;
        return true;
    };
    const gui::Image* ratePiece = BackgroundPiece(RateLabel);
    auto rateIsBackground = [&] {
        for (int y = 0; y < RateLabelCoverRect.Height; ++y)
            for (int x = 0; x < RateLabelCoverRect.Width; ++x)
                if (headless::CanvasPixel(RateLabel, x, y) != gui::ImagePixel(ratePiece, x, y))
                    return false;
        return true;
    };
    // 100 hours in four files whose headers promise 25 hours each.
    for (int i = 0; i < 4; ++i) {
        const std::string path = Folder + "long" + std::to_string(i) + ".wav";
        // One channel of 8 bits keeps 25 hours at 3,969,000,000 bytes, within the header's 32-bit
        // size field; 16-bit stereo would not fit.
        WriteWavHeader(path, 44100, 90000ull * 44100, 1, 8);
        ASSERT_TRUE(Offer(path));
    }
    // Lengths count 8 bytes per frame, the engine's float stereo, even for this mono file.
    EXPECT_EQ(PlaylistTotalBytes, 4 * 90000ll * 44100 * 8);
    EXPECT_EQ(TotalTimeText(PlaylistTotalBytes, PlaylistRate), " 1:00:00");
    EXPECT_FALSE(totalIsBackground());
    EXPECT_FALSE(rateIsBackground());
    EmptyPlaylist();
    EXPECT_TRUE(totalIsBackground());
    EXPECT_TRUE(rateIsBackground());
}

} // namespace
