// The main loop as the whole player runs it: shortcuts and clicks with their guards, paging,
// the window's own buttons, hover, minimising and restoring.
#include "tests/player/flow/session/player_session.h"

#include "player/ui/palette.h"

namespace {

using namespace session;

class Loop : public PlayerSession {
  protected:
    // Dropped on the main window, in one drop: the files' names joined by "|".
    std::string Tracks(std::initializer_list<const char*> names) {
        std::string joined;
        int seed = 1;
        for (const char* name : names)
            joined += (joined.empty() ? "" : "|") + Wav(name, 4410, 1000 * seed++);
        return joined;
    }
};

TEST_F(Loop, ListCommandsWhileStopped) {
    const std::string files = Tracks({"a.wav", "b.wav", "c.wav"});
    // A click on the panel selects the row under the cursor: rows are 25 pixels high.
    const Outcome run = Play(std::string(SkipSelection) + "drop 1 " + files +
                             "\nawait count 3\ntrace list\n"
                             "key Shift+Down\ntrace list\ntrace state\n"
                             "key Shift+Up\ntrace list\ntrace state\n"
                             "key Delete\ntrace list\n"
                             "clickg 7 100 30\ntrace state\n"
                             "key Ctrl+C\nkey Alt+Delete\ntrace list\n"
                             "key C\ntrace list\n"
                             "close 1\n");
    EXPECT_EQ(run.ExitCode, 0);
    const std::vector<std::string> expected = {
        "list a.wav b.wav c.wav",
        "list b.wav a.wav c.wav",
        "state paused=0 count=3 selected=1 page=0 device=0 pair=0 name=",
        "list a.wav b.wav c.wav",
        "state paused=0 count=3 selected=0 page=0 device=0 pair=0 name=",
        "list b.wav c.wav",
        "state paused=0 count=2 selected=1 page=0 device=0 pair=0 name=",
        "list b.wav c.wav", // a modifier held: neither C nor Delete acts
        "list",
    };
    EXPECT_EQ(run.Trace, expected);
}

TEST_F(Loop, PagingNeedsMoreThanSixteenRowsBelowThePage) {
    std::string sixteen;
    for (int i = 1; i <= 16; ++i) {
        const std::string name = "t" + std::to_string(100 + i) + ".wav";
        sixteen += (sixteen.empty() ? "" : "|") + Wav(name, 441, i);
    }
    const std::string seventeenth = Wav("t117.wav", 441, 17);
    const Outcome run = Play(std::string(SkipSelection) + "drop 1 " + sixteen +
                             "\nawait count 16\n"
                             "key Down\nclickg 10 18 18\ntrace state\n" // 16 rows: no page down
                             "drop 1 " +
                             seventeenth +
                             "\nawait count 17\n"
                             "key Down\ntrace state\nkey Down\ntrace state\n"
                             "key Up\ntrace state\nkey Up\ntrace state\n"
                             "clickg 10 18 18\ntrace state\nclickg 9 18 18\ntrace state\n"
                             "close 1\n");
    EXPECT_EQ(run.ExitCode, 0);
    const std::string page0 = "state paused=0 count=17 selected=0 page=0 device=0 pair=0 name=";
    const std::string page1 = "state paused=0 count=17 selected=0 page=1 device=0 pair=0 name=";
    const std::vector<std::string> expected = {
        "state paused=0 count=16 selected=0 page=0 device=0 pair=0 name=",
        page1,
        page1,
        page0,
        page0,
        page1,
        page0,
    };
    EXPECT_EQ(run.Trace, expected);
}

TEST_F(Loop, TitleBarButtonsHoverAndWindowState) {
    // The title text drags; just right of the title bar lies the minimise button. Hover is
    // read on the buttons' canvases at a corner pixel, away from their symbols.
    const Outcome run =
        Play(std::string(SkipSelection) + "trace canvas 3 2 2\ntrace canvas 2 2 2\n"
                                          "moveg 3 25 12\ntrace canvas 3 2 2\n"
                                          "moveg 2 23 12\ntrace canvas 3 2 2\ntrace canvas 2 2 2\n"
                                          "move 1 400 300\ntrace canvas 2 2 2\n"
                                          "click 1 60 12\ntrace window 1\n"
                                          "click 1 727 12\ntrace window 1\n"
                                          "restore 1\ntrace window 1\n"
                                          "clickg 3 25 12\n");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_FALSE(run.Has("script ran out"));
    SetPalette();
    auto hex = [](uint32_t colour) {
        char text[16];
        std::snprintf(text, sizeof text, "canvas %08x", colour);
        return std::string(text);
    };
    const std::string rest = hex(TitleBarColour);
    const std::vector<std::string> expected = {
        rest,
        rest,
        hex(CloseHoverColour),
        rest,
        hex(MinimizeHoverColour),
        rest,
        "window 1 exists=1 visible=1 minimized=0 input=1 drags=1 opacity=255",
        "window 1 exists=1 visible=0 minimized=1 input=0 drags=1 opacity=255",
        "window 1 exists=1 visible=1 minimized=0 input=1 drags=1 opacity=255",
    };
    EXPECT_EQ(run.Trace, expected);
}

} // namespace
