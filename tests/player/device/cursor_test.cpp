// The cursor hit tests every window decides its clicks with.
#include <gtest/gtest.h>

#include "platform/gui/gui.h"
#include "platform/gui/headless/script.h"
#include "player/device/device_select.h"

namespace {

// Opens one borderless window at screen (100, 200), 300 x 150, with a canvas and a zero-size label
// in it, then moves the headless cursor and asks the hit tests what lies under it. At moves the
// cursor and calls ReadCursorPosition, which brings CursorPoint up to date, so a check has to
// follow an At. TearDown resets the backend and SetUp builds the window again for the next test.
class Cursor : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gui::InitGui());
        ASSERT_TRUE(gui::OpenWindow(7, 100, 200, 300, 150, "w", gui::WindowBorderless, 0));
        ASSERT_TRUE(gui::CreateCanvas(40, 7, 10, 20, 30, 5));
        ASSERT_TRUE(gui::CreateTextLabel(41, 7, 50, 60, 0, 0, "", {nullptr, 0, 0, 0}));
    }
    void TearDown() override { headless::Reset(); }

    void At(int x, int y) {
        headless::MoveCursor(x, y);
        ReadCursorPosition();
    }
};

TEST_F(Cursor, ReadsTheScreenPosition) {
    At(123, 456);
    EXPECT_EQ(CursorPoint.X, 123);
    EXPECT_EQ(CursorPoint.Y, 456);
}

// 110 + 30 = 140 is the first column outside, so 139 is still a hit; rows run from 220 to 224.
TEST_F(Cursor, GadgetBoundsIncludeTheStartAndExcludeTheEnd) {
    // The canvas lies at screen (110, 220), 30 x 5.
    struct Case {
        int X, Y;
        bool Over;
    } cases[] = {
        {110, 220, true},  {139, 224, true},  {140, 224, false},
        {139, 225, false}, {109, 222, false}, {125, 219, false},
    };
    for (const Case& c : cases) {
        At(c.X, c.Y);
        EXPECT_EQ(CursorOverGadget(40), c.Over) << c.X << ", " << c.Y;
    }
}

TEST_F(Cursor, EmptyOrMissingGadgetsAreNeverUnderTheCursor) {
    At(150, 260); // the zero-size label's own corner
    EXPECT_FALSE(CursorOverGadget(41));
    At(0, 0); // a missing gadget's rectangle is all zero
    EXPECT_FALSE(CursorOverGadget(999));
}

TEST_F(Cursor, WindowBoundsAndAMissingWindow) {
    // The window covers x 100 to 399 and y 200 to 349.
    At(100, 200);
    EXPECT_TRUE(CursorInWindow(7));
    At(399, 349);
    EXPECT_TRUE(CursorInWindow(7));
    At(400, 300);
    EXPECT_FALSE(CursorInWindow(7));
    At(250, 350);
    EXPECT_FALSE(CursorInWindow(7));
    // Window 8 was not opened; an all-zero rectangle with an inclusive end would contain this
    // point.
    At(0, 0);
    EXPECT_FALSE(CursorInWindow(8));
}

} // namespace
