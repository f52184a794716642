// The total-time and rate fields: their texts, and where and how they are drawn.
#include "look_fixture.h"
#include "player/ui/fields.h"

#include <string>

namespace {

constexpr int ScratchWindow = 60;
constexpr int Scratch = 61;

// Eight bytes make one frame. The product is cut to whole frames before the multiplication, so the
// result is a multiple of 8: 754 seconds at 44100 give 33,251,400 frames and 266,011,200 bytes.
int64_t BytesOf(double seconds, int32_t rate) {
    return int64_t(seconds * rate) * 8;
}

class Fields : public Look {
  protected:
    // The base set-up has to run first, since it starts the gui and loads the fonts and palette
    // that the window is built with. The scratch window, 200 by 100, has room for a copy of either
    // field.
    void SetUp() override {
        Look::SetUp();
        BuildMainWindow(1);
        ASSERT_TRUE(gui::OpenWindow(ScratchWindow, 0, 0, 200, 100, "scratch", gui::WindowBorderless,
                                    gui::Rgb(255, 255, 255)));
    }

    // What a field should show: its piece, and the text at (x(width), 2) in a colour.
    void DrawReference(int field, const gui::Rect& place, const std::string& text,
                       int (*x)(int textWidth), uint32_t colour) {
        ASSERT_TRUE(gui::CreateCanvas(Scratch, ScratchWindow, 0, 0, place.Width, place.Height));
        ASSERT_TRUE(gui::StartDrawing(Scratch));
        gui::DrawImage(BackgroundPiece(field), 0, 0);
        // TextWidth is given no font, so the label font is set before the width is measured for x.
        gui::SetDrawFont(LabelFont);
        gui::DrawString(x(gui::TextWidth(text)), 2, text, colour);
        gui::StopDrawing();
    }

    int MismatchesWithScratch(int field, const gui::Rect& place) {
        return Mismatches(field, place,
                          [](int x, int y) { return headless::CanvasPixel(Scratch, x, y); });
    }

    // The columns of the field that differ from its piece: first and last, or -1.
    std::pair<int, int> InkColumns(int field, const gui::Rect& place) {
        // Columns are walked from left to right, so first is set once and last moves on with each
        // differing pixel. Ink from column 20 to 65 gives {20, 65}.
        int first = -1, last = -1;
        for (int x = 0; x < place.Width; ++x)
            for (int y = 0; y < place.Height; ++y)
                if (headless::CanvasPixel(field, x, y) != PictureUnder(place, x, y)) {
                    if (first < 0) first = x;
                    last = x;
                }
        return {first, last};
    }
};

// Below an hour the text has minutes and seconds only, and seconds are rounded down. Hours start
// again at 99, so 98:59:59 is the highest text here, and 99 hours and 61 seconds read " 0:01:01".
// One frame already gives "  0:59"-style text with zeros, while no bytes or no rate give an empty
// string.
TEST(TotalTimeText, CountsHoursMinutesAndSecondsOfTheDecodedBytes) {
    struct Case {
        int64_t Bytes;
        int32_t Rate;
        const char* Text;
    } cases[] = {
        {BytesOf(4000, 44100), 44100, " 1:06:40"},
        {BytesOf(754, 44100), 44100, " 12:34"},
        {BytesOf(100 * 3600, 44100), 44100, " 1:00:00"}, // 100 hours count as 1
        {BytesOf(99 * 3600 + 61, 96000), 96000, " 0:01:01"},
        {BytesOf(98 * 3600 + 59 * 60 + 59, 192000), 192000, "98:59:59"},
        {BytesOf(3599, 48000) + 8 * 47999, 48000, " 59:59"}, // a frame short of an hour
        {BytesOf(59, 44100), 44100, "  0:59"},
        {8, 44100, "  0:00"},
        {0, 44100, ""},
        {BytesOf(60, 44100), 0, ""}, // no rate to count with
    };
    for (const Case& c : cases)
        EXPECT_EQ(TotalTimeText(c.Bytes, c.Rate), c.Text) << c.Bytes << " at " << c.Rate;
}

TEST_F(Fields, TotalTimeIsDrawnRightAlignedInTheTitleColour) {
    const std::string texts[] = {" 1:06:40", " 12:34"};
    const int64_t bytes[] = {BytesOf(4000, 44100), BytesOf(754, 44100)};
    // The shorter text is drawn over the longer one, so a remnant of the first would show up as a
    // mismatch.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(texts[i]);
        DrawTotalTime(bytes[i], 44100);
        DrawReference(
            TotalTimeLabel, TotalTimeLabelRect, texts[i], [](int w) { return 68 - w; },
            gui::Rgb(207, 239, 255));
        EXPECT_EQ(MismatchesWithScratch(TotalTimeLabel, TotalTimeLabelRect), 0);
        auto [first, last] = InkColumns(TotalTimeLabel, TotalTimeLabelRect);
        // The field's columns run from 0 to 67, which leaves at most three empty ones after the
        // last glyph.
        EXPECT_GE(last, 64); // ends at the right edge
        EXPECT_GT(first, 0);
    }
}

TEST_F(Fields, TotalTimeOfAnEmptyPlaylistIsOnlyThePiece) {
    // A visible time comes first, so the match after zero bytes shows that the old text was
    // erased.
    DrawTotalTime(BytesOf(754, 44100), 44100);
    ASSERT_NE(InkColumns(TotalTimeLabel, TotalTimeLabelRect).first, -1);
    DrawTotalTime(0, 44100);
    EXPECT_EQ(MismatchesWithPicture(TotalTimeLabel, TotalTimeLabelRect), 0);
    DrawTotalTime(BytesOf(754, 44100), 0);
    EXPECT_EQ(MismatchesWithPicture(TotalTimeLabel, TotalTimeLabelRect), 0);
}

TEST_F(Fields, RateTextIsCentredInTheAccentColour) {
    for (int showCover : {1, 0}) {
        SCOPED_TRACE(showCover);
        // The rate field lies at a different height in each layout, so its background piece
        // differs and the window is built anew.
        BuildMainWindow(showCover);
        const gui::Rect place = RateLabelRect(showCover);
        DrawRateText("44.1 kHz");
        DrawReference(
            RateLabel, place, "44.1 kHz", [](int w) { return (88 - w) / 2; },
            gui::Rgb(0, 128, 192));
        EXPECT_EQ(MismatchesWithScratch(RateLabel, place), 0);
        auto [first, last] = InkColumns(RateLabel, place);
        ASSERT_GE(first, 0);
        // Compares the empty columns on both sides. Ink from 19 to 66 leaves 19 and 21, a
        // difference of 2, which passes; the margin of 3 covers the halved width and the space
        // around glyphs.
        EXPECT_LE(std::abs(first - (87 - last)), 3) << first << " .. " << last;
        gui::FreeGadget(Scratch);
    }
}

// The length counts characters, not bytes, or the last text in the list would be drawn. Three
// characters, as in "abc", are enough to draw.
TEST_F(Fields, RateTextOfTwoCharactersOrFewerOnlyErases) {
    DrawRateText("192.0 kHz");
    ASSERT_NE(InkColumns(RateLabel, RateLabelCoverRect).first, -1);
    for (const char* text : {"", "k", "ab", "k\xc3\xa9"}) { // the last: 2 characters, 3 bytes
        SCOPED_TRACE(text);
        DrawRateText(text);
        EXPECT_EQ(MismatchesWithPicture(RateLabel, RateLabelCoverRect), 0);
    }
    DrawRateText("abc");
    EXPECT_NE(InkColumns(RateLabel, RateLabelCoverRect).first, -1);
}

} // namespace
