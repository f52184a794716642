// The options window on the headless backend.
#include "tests/player/device/session.h"

#include "player/device/device_state.h"
#include "player/flow/options.h"
#include "player/shell/settings_file.h"

namespace {

// Drives the options window with scripted clicks, moves and keys, and checks its labels, its
// volume bar and the shared Settings. Use sets three fields of Settings before ShowOptions opens
// the window, and a click changes them at once, while the window is still open. Script steps run
// inside ShowOptions whenever the event queue is empty, so a step sees the effect of the one
// before it. A click on Start ends the call; Escape ends the program.
constexpr int Window = 22;
constexpr int Cover = 502;
constexpr int Volume = 504;
constexpr int Value = 505;
constexpr int Bar = 506;
constexpr int Control = 507;
constexpr int Start = 550;

class Options : public ::testing::Test {
  protected:
    // The runtime alone is enough, as this window asks nothing of the engine libraries.
    static void SetUpTestSuite() { session::StartRuntime(); }
    void TearDown() override { headless::Reset(); }

    static void Use(int8_t level, uint8_t control, uint8_t cover) {
        Settings.VolumeLevel = level;
        Settings.VolumeControl = control;
        Settings.ShowCover = cover;
    }
    // A press at x pixels right of the bar's left edge.
    static void ClickBar(int x) {
        const gui::Rect bar = gui::GadgetRect(Bar);
        headless::Click(bar.X + x, bar.Y + 8);
    }
    // Bar pixels from 8 on: light ones, then dark ones up to 197, background around.
    static void ExpectBar(int light) {
        // The bar proper is the 190 pixels from 8 to 197, and 7 and 198 are its nearest
        // neighbours. With 98 light pixels the last light one is 105 and the first dark one 106. A
        // full or an empty bar lacks one of the colours, hence the two conditions.
        for (int x : {0, 7, 198, 205})
            EXPECT_EQ(headless::CanvasPixel(Bar, x, 8), DialogBackColour) << x;
        if (light > 0) {
            EXPECT_EQ(headless::CanvasPixel(Bar, 8, 0), VolumeLightColour);
            EXPECT_EQ(headless::CanvasPixel(Bar, 7 + light, 15), VolumeLightColour) << light;
        }
        if (light < 190) {
            EXPECT_EQ(headless::CanvasPixel(Bar, 8 + light, 0), VolumeDarkColour) << light;
            EXPECT_EQ(headless::CanvasPixel(Bar, 197, 15), VolumeDarkColour);
        }
    }
    static std::vector<int> Place(int gadget) {
        const gui::Rect r = session::PlaceIn(Window, gadget);
        return {r.X, r.Y, r.Width, r.Height};
    }
};

TEST_F(Options, OpensWithTheSettingsShown) {
    // The window opens with the level times 1.05, halves rounded up: 49 gives 51.45 and shows 51%,
    // 10 gives 10.5 and shows 11%. Level 95 shows "Max" instead of a number. A cover value of 2
    // reads as off, so only 1 means on.
    const struct {
        int8_t Level;
        uint8_t Control, Cover;
        const char *Value, *ControlText, *CoverText;
    } cases[] = {
        {49, 1, 1, "51%", "Volume control:  Enable", "View cover:  On"},
        {10, 0, 0, "11%", "Volume control:  Disable", "View cover:  Off"}, // 10.5
        {50, 1, 1, "53%", "Volume control:  Enable", "View cover:  On"},   // 52.5
        {90, 1, 1, "95%", "Volume control:  Enable", "View cover:  On"},   // 94.5
        {94, 1, 2, "99%", "Volume control:  Enable", "View cover:  Off"},
        {95, 0, 1, "Max", "Volume control:  Disable", "View cover:  On"},
        {0, 1, 1, "0%", "Volume control:  Enable", "View cover:  On"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Level);
        Use(c.Level, c.Control, c.Cover);
        session::Script script;
        script.Then([&] {
            EXPECT_EQ(headless::WindowCaption(Window), "options");
            EXPECT_TRUE(headless::WindowTopmost(Window));
            const gui::Rect w = gui::WindowRect(Window);
            EXPECT_EQ((std::vector<int>{w.X, w.Width, w.Height}),
                      (std::vector<int>{(headless::ScreenWidth - 820) / 2, 820, 520}));
            EXPECT_EQ(gui::GadgetText(Value), c.Value);
            EXPECT_EQ(gui::GadgetText(Control), c.ControlText);
            EXPECT_EQ(gui::GadgetText(Cover), c.CoverText);
            EXPECT_EQ(gui::GadgetText(Volume), "Volume");
            EXPECT_EQ(gui::GadgetText(Start), "Start");
            EXPECT_EQ(Place(Start), (std::vector<int>{180, 280, 60, 24}));
            EXPECT_EQ(Place(Cover), (std::vector<int>{40, 180, 160, 24}));
            EXPECT_EQ(Place(Control), (std::vector<int>{40, 120, 180, 24}));
            EXPECT_EQ(Place(Volume), (std::vector<int>{40, 60, 80, 24}));
            EXPECT_EQ(Place(Value), (std::vector<int>{300, 60, 40, 24}));
            EXPECT_EQ(Place(Bar), (std::vector<int>{90, 62, 206, 16}));
            for (int label : {Cover, Volume, Value, Control, Start})
                EXPECT_EQ(gui::GadgetTextColour(label), WhiteColour) << label;
            // Two pixels for each level: 49 lights 98, and 95 lights all 190.
            ExpectBar(2 * c.Level);
            session::ClickGadget(Start);
        });
        ShowOptions();
        EXPECT_TRUE(script.Finished());
        EXPECT_FALSE(gui::WindowExists(Window));
        EXPECT_EQ(Settings.VolumeLevel, c.Level) << "nothing changed";
    }
}

TEST_F(Options, BarClicksSetTheLevelWithTheirOwnFactor) {
    // The light part is X - 8 and the level half of it, rounded down: X 13 gives 5 pixels and
    // level 2. It does not go below 4 pixels, and from 188 it jumps to the full 190. X 106 gives
    // level 49 again but shows 52%, where opening at 49 shows 51%, so the text has to be redrawn
    // even when the level stays the same.
    const struct {
        int X;
        int8_t Level;
        int Light;
        const char* Value;
    } cases[] = {
        {106, 49, 98, "52%"}, // 49 opens as 51%
        {0, 2, 4, "2%"},       {12, 2, 4, "2%"},      {13, 2, 5, "2%"},      {100, 46, 92, "48%"},
        {195, 93, 187, "98%"}, {196, 95, 190, "Max"}, {205, 95, 190, "Max"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.X);
        Use(49, 1, 1);
        session::Script script;
        script.Then([&] { ClickBar(c.X); }).Then([&] {
            EXPECT_EQ(gui::GadgetText(Value), c.Value);
            // The setting has changed already, before Start is clicked.
            EXPECT_EQ(Settings.VolumeLevel, c.Level);
            ExpectBar(c.Light);
            session::ClickGadget(Start);
        });
        ShowOptions();
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(Settings.VolumeLevel, c.Level);
    }
}

TEST_F(Options, VolumeControlOffIgnoresTheBarAndSwitchingOffGivesMax) {
    Use(30, 0, 1);
    session::Script script;
    // With volume control off this click must leave level, text and bar alone: 30 * 1.05 = 31.5
    // shows 32%, with 60 light pixels.
    script.Then([&] { ClickBar(50); })
        .Then([&] {
            EXPECT_EQ(Settings.VolumeLevel, 30);
            EXPECT_EQ(gui::GadgetText(Value), "32%");
            ExpectBar(60);
            session::ClickGadget(Control);
        })
        .Then([&] {
            EXPECT_EQ(Settings.VolumeControl, 1);
            EXPECT_EQ(gui::GadgetText(Control), "Volume control:  Enable");
            EXPECT_EQ(Settings.VolumeLevel, 30) << "switching on keeps the level";
            ClickBar(50);
        })
        .Then([&] {
            // 50 - 8 = 42 light pixels, halved to 21.
            EXPECT_EQ(Settings.VolumeLevel, 21);
            session::ClickGadget(Control);
        })
        .Then([&] {
            EXPECT_EQ(Settings.VolumeControl, 0);
            EXPECT_EQ(gui::GadgetText(Control), "Volume control:  Disable");
            // Switching off does not go back to an earlier level but sets the highest one.
            EXPECT_EQ(Settings.VolumeLevel, 95);
            EXPECT_EQ(gui::GadgetText(Value), "Max");
            ExpectBar(190);
            session::ClickGadget(Start);
        });
    ShowOptions();
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(Settings.VolumeLevel, 95);
    EXPECT_EQ(Settings.VolumeControl, 0);
}

TEST_F(Options, CoverViewToggles) {
    Use(95, 0, 1);
    session::Script script;
    // Three clicks take the cover from on to off, on and off again, so the window closes on a
    // value other than the one it opened with.
    script.Then([&] { session::ClickGadget(Cover); })
        .Then([&] {
            EXPECT_EQ(Settings.ShowCover, 0);
            EXPECT_EQ(gui::GadgetText(Cover), "View cover:  Off");
            session::ClickGadget(Cover);
        })
        .Then([&] {
            EXPECT_EQ(Settings.ShowCover, 1);
            EXPECT_EQ(gui::GadgetText(Cover), "View cover:  On");
            session::ClickGadget(Cover);
        })
        .Then([&] { session::ClickGadget(Start); });
    ShowOptions();
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(Settings.ShowCover, 0);
}

TEST_F(Options, HoverHighlightsTheThreeClickableLabels) {
    Use(95, 0, 1);
    session::Script script;
    for (int label : {Cover, Control, Start}) {
        // Captured by value, since the steps run inside ShowOptions, when the loop variable is
        // gone.
        script.Then([=] { session::MoveOver(label); }).Then([=] {
            for (int other : {Cover, Control, Start})
                EXPECT_EQ(gui::GadgetTextColour(other),
                          other == label ? DialogHighlightColour : WhiteColour)
                    << label << " " << other;
        });
    }
    // Start was highlighted last. Volume is not clickable, so moving there has to turn Start white
    // again without lighting Volume itself.
    script.Then([&] { session::MoveOver(Volume); }).Then([&] {
        for (int other : {Cover, Control, Start, Volume})
            EXPECT_EQ(gui::GadgetTextColour(other), WhiteColour) << other;
        session::ClickGadget(Start);
    });
    ShowOptions();
    EXPECT_TRUE(script.Finished());
}

TEST_F(Options, InputCountsOnlyWithTheCursorInside) {
    Use(95, 1, 1);
    session::Script script;
    script
        .Then([&] {
            // Outside the window. An Escape that counted here would end the test process through
            // the session's shutdown handler.
            headless::MoveCursor(3, 3);
            headless::PressKey(gui::KeyEscape, 0);
        })
        .Then([&] {
            session::ClickGadget(Cover);
            // The click is still queued when the cursor leaves, so the dialog finds the cursor
            // outside when it reads the press and drops it.
            headless::MoveCursor(1910, 1070);
        })
        .Then([&] {
            EXPECT_TRUE(gui::WindowExists(Window));
            EXPECT_EQ(Settings.ShowCover, 1);
            session::ClickGadget(Start);
        });
    ShowOptions();
    EXPECT_TRUE(script.Finished());
}

TEST_F(Options, EscapeEndsTheProgram) {
    Use(95, 1, 1);
    // In the forked child Shutdown is expected and exits with 0, while a ShowOptions that returned
    // would exit with 3.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            session::ShutdownExpected = true;
            session::Script script;
            script.Then([] {
                // The cursor has to be inside, or the key would be ignored and the script would
                // run out and abort.
                session::MoveOver(Volume);
                headless::PressKey(gui::KeyEscape, 0);
            });
            ShowOptions();
            std::fprintf(stderr, "returned\n");
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
