// The device window on the headless backend, with virtual devices of the output library.
#include "tests/player/device/session.h"

#include "player/device/device_select.h"

namespace {

// Drives the device window as a user would: a test writes virtual devices, queues script steps
// that click, press keys or move the cursor, and calls ChooseOutputDevice, which returns once a
// device is chosen. The steps run inside that call, one each time the event queue is empty, so a
// step can check what the one before it caused. The choice arrives in SelectedDevice, OutputDevice
// and OutputPair, which SetUp clears. Row and Output are bases to which the device's place in the
// library's list is added, and sound hardware comes first in that list.
constexpr int Window = 21;
constexpr int Row = 120;
constexpr int Output = 200;
constexpr int CloseBox = 500;
constexpr int Title = 501;

const char* const Refused = "Selected device doesn't support Quorvane engine.";

// Builds one device block that ends in a newline, so blocks can be joined with +. The extra text
// goes in unchanged and has to bring its own leading space and newline.
std::string Virtual(const std::string& name, const std::string& rates, int channels = 2,
                    const std::string& extra = "") {
    return "virtual " + name + "\n rates " + rates + "\n channels " + std::to_string(channels) +
           "\n" + extra;
}

class DeviceWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { session::Start(); }
    void SetUp() override {
        SelectedDevice = {};
        OutputDevice = 0;
        OutputPair = 0;
    }
    void TearDown() override { headless::Reset(); }

    // Row r of the configured device n.
    int RowOf(int n) const { return Config.Hardware() + n; }

    // Counts the sound hardware while the configuration is empty, which lets RowOf find a
    // configured device whatever the machine has.
    session::DeviceConfig Config;
};

TEST_F(DeviceWindow, FrameCloseBoxAndTitle) {
    Config.Write(Virtual("Plain", "44100"));
    session::Script script;
    // Steps have to be queued before ChooseOutputDevice, which does not return until a choice is
    // made. Capturing by reference works because the locals outlive that call.
    script.Then([&] {
        EXPECT_EQ(headless::WindowCaption(Window), "audio device");
        const gui::Rect w = gui::WindowRect(Window);
        EXPECT_EQ(w.Width, 820);
        EXPECT_EQ(w.Height, 520);
        EXPECT_EQ(w.X, (headless::ScreenWidth - 820) / 2) << "centred";
        EXPECT_TRUE(headless::WindowTopmost(Window));
        // Twelve rows would end at 60 + 32 * 11 + 22 = 434, so y 500 is bare background.
        EXPECT_EQ(headless::WindowPixel(Window, 400, 500), DialogBackColour);

        // 770 + 50 = 820 puts the box flush in the top right corner.
        const gui::Rect box = session::PlaceIn(Window, CloseBox);
        EXPECT_EQ((std::vector<int>{box.X, box.Y, box.Width, box.Height}),
                  (std::vector<int>{770, 0, 50, 36}));
        // The cross: (20, 11) to (34, 25) and (20, 25) to (34, 11), background elsewhere.
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(headless::CanvasPixel(CloseBox, 20 + i, 11 + i), WhiteColour) << i;
            EXPECT_EQ(headless::CanvasPixel(CloseBox, 20 + i, 25 - i), WhiteColour) << i;
        }
        // (19, 11) and (35, 25) lie one pixel beyond the ends of a stroke and (27, 12) between the
        // arms, so a stroke too long or too thick shows up.
        for (const gui::Point p : {gui::Point{0, 0}, {19, 11}, {35, 25}, {27, 12}, {49, 35}})
            EXPECT_EQ(headless::CanvasPixel(CloseBox, p.X, p.Y), DialogBackColour)
                << p.X << ", " << p.Y;

        EXPECT_EQ(gui::GadgetText(Title), "Select ASIO driver");
        const gui::Rect title = session::PlaceIn(Window, Title);
        EXPECT_EQ((std::vector<int>{title.X, title.Y, title.Width, title.Height}),
                  (std::vector<int>{0, 8, 770, 24}));
        EXPECT_EQ(gui::GadgetTextColour(Title), WhiteColour);
    });
    // Choosing a usable row is what closes the window. A script that ran out before that would
    // abort the process instead of hanging.
    script.Then([&] { session::ClickGadget(Row + RowOf(0)); });
    ChooseOutputDevice();
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(gui::WindowExists(Window));
}

TEST_F(DeviceWindow, RowsShowEachDevicesRatesInOrder) {
    const std::string long70(70, 'L');
    // 59 units, then a character of two units that a cut at 60 would split.
    const std::string split = std::string(59, 's') + "\xF0\x9F\x8E\xB5" + "tail";
    // A family's rates are shown up to its first refusal. In "Families stop apart" 96000 is
    // missing, so 192 and 384 stay out although the driver has them, while 88.2 and 176.4 still
    // appear. The name is cut at 60 units, or at 59 where the limit would split a character.
    struct Case {
        std::string Config;
        std::string Text;
        // Set for a device that refuses 44100 or cannot be opened; its row shows the name without
        // rates.
        bool Grey;
        // Needs a second output pair: four channels give one, three do not, and a device that
        // cannot be opened offers none.
        bool Pairs;
    } cases[] = {
        {Virtual("Studio", "44100 48000 88200 96000"), "Studio  pcm 44.1/48.0/88.2/96.0 kHz", false,
         false},
        {Virtual("Gap", "44100 176400 192000"), "Gap  pcm 44.1 kHz", false, false},
        {Virtual("Every rate", "44100 48000 88200 96000 176400 192000 352800 384000 705600 768000",
                 4),
         "Every rate  pcm 44.1/48.0/88.2/96.0/176.4/192.0/352.8/384.0/705.6/768.0 kHz", false,
         true},
        {Virtual("Families stop apart", "44100 48000 88200 176400 192000 384000"),
         "Families stop apart  pcm 44.1/48.0/88.2/176.4 kHz", false, false},
        {Virtual("Check fails", "44100 48000 88200 96000", 2, " fault rate 88200\n"),
         "Check fails  pcm 44.1/48.0/96.0 kHz", false, false},
        {Virtual("No CD rate", "48000 96000"), "No CD rate", true, false},
        {Virtual("Cannot open", "44100 48000", 4, " fault init\n"), "Cannot open", true, false},
        {Virtual(long70, "44100"), std::string(60, 'L') + "  pcm 44.1 kHz", false, false},
        {Virtual(split, "44100"), std::string(59, 's') + "  pcm 44.1 kHz", false, false},
        {Virtual("Three outputs", "44100", 3), "Three outputs  pcm 44.1 kHz", false, false},
    };
    std::string text;
    for (const Case& c : cases)
        text += c.Config;
    Config.Write(text);

    session::Script script;
    script.Then([&] {
        // The window lists at most twelve devices, so these ten cases leave room for two hardware
        // devices before them.
        for (int n = 0; n < int(std::size(cases)); ++n) {
            const Case& c = cases[n];
            SCOPED_TRACE(c.Text);
            const int r = RowOf(n);
            EXPECT_EQ(gui::GadgetText(Row + r), c.Text);
            EXPECT_EQ(gui::GadgetTextColour(Row + r), c.Grey ? DialogGreyColour : WhiteColour);
            const gui::Rect row = session::PlaceIn(Window, Row + r);
            EXPECT_EQ((std::vector<int>{row.X, row.Y, row.Width, row.Height}),
                      (std::vector<int>{20, 60 + 32 * r, 720, 22}));
            const gui::Rect out = session::PlaceIn(Window, Output + r);
            EXPECT_EQ(gui::GadgetText(Output + r), c.Pairs ? "Out 1" : "");
            // Without a second pair the label has height 0, so the cursor can never be over it and
            // a click there does nothing.
            EXPECT_EQ((std::vector<int>{out.X, out.Y, out.Height}),
                      (std::vector<int>{750, 60 + 32 * r, c.Pairs ? 22 : 0}));
        }
        // Configured devices come last in the list, so nothing may follow the final case.
        EXPECT_FALSE(gui::GadgetExists(Row + RowOf(int(std::size(cases)))));
    });
    script.Then([&] { session::ClickGadget(Row + RowOf(0)); });
    ChooseOutputDevice();
    EXPECT_EQ(SelectedDevice.Name, "Studio");
}

// Clicks on the output label of a four-output device, then on its row.
TEST_F(DeviceWindow, OutputLabelTogglesAndNamesThePair) {
    Config.Write(Virtual("Stereo", "44100") + Virtual("Quad", "44100 48000 96000", 4));
    const int stereo = RowOf(0), quad = RowOf(1);
    const struct {
        int Toggles;
        const char* Label;
        // The first channel of the pair, not its number: "Out 1" is channel 0 and "Out 2" is
        // channel 2.
        uint8_t Pair;
    } cases[] = {{0, "Out 1", 0}, {1, "Out 2", 2}, {2, "Out 1", 0}, {3, "Out 2", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Toggles);
        // A leftover from an earlier choice. With no toggle at all the result must still be 0, so
        // opening the window or choosing a row has to replace it.
        OutputPair = 7;
        session::Script script;
        script.Then([&] { session::ClickGadget(Output + stereo); });
        for (int i = 0; i < c.Toggles; ++i)
            script.Then([&] { session::ClickGadget(Output + quad); });
        // A step of its own, so that the last toggle has been handled before the label is read.
        script.Then([&] {
            EXPECT_EQ(gui::GadgetText(Output + stereo), "") << "no second pair to offer";
            EXPECT_EQ(gui::GadgetText(Output + quad), c.Label);
            session::ClickGadget(Row + quad);
        });
        ChooseOutputDevice();
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(OutputPair, c.Pair);
        EXPECT_EQ(OutputDevice, quad);
        EXPECT_EQ(SelectedDevice.Name, "Quad");
        EXPECT_EQ(SelectedDevice.DeviceIndex, quad);
        // Describes the device and stays 2 whichever pair is picked; the choice itself is in
        // OutputPair.
        EXPECT_EQ(SelectedDevice.SecondPairChannel, 2);
        const SettingsDevice saved = SelectedSettingsDevice();
        EXPECT_EQ(saved.Name, "Quad");
        EXPECT_EQ(saved.OutputPair, c.Pair);
        // The saved flags follow the probed rates: Quad offers 96000 but neither 192000 nor
        // 384000.
        EXPECT_EQ(saved.Rate96k, 1);
        EXPECT_EQ(saved.Rate192k, 0);
        EXPECT_EQ(saved.Rate384k, 0);
    }
}

TEST_F(DeviceWindow, RefusedAndGreyRowsAreNotChosen) {
    Config.Write(Virtual("Realtek ASIO", "44100 48000") + Virtual("My asio4ALL v2", "44100") +
                 Virtual("Grey", "48000") + Virtual("Good", "44100"));
    // Filled by the hook below at the moment a box is shown, which is the only time to see whether
    // the window is still open behind it. The hook is a plain function, so the vector travels
    // through its context pointer.
    std::vector<bool> windowShown;
    headless::ClearMessageBoxes();
    headless::SetMessageBoxHook(
        [](const headless::MessageBoxRecord&, void* shown) {
            static_cast<std::vector<bool>*>(shown)->push_back(gui::WindowExists(Window));
        },
        &windowShown);
    // The first two devices offer 44.1 kHz, so their names are what gets them refused. Clicking
    // the first one twice shows that a refusal leaves its row clickable.
    session::Script script;
    script.Then([&] { session::ClickGadget(Row + RowOf(0)); })
        .Then([&] { session::ClickGadget(Row + RowOf(0)); })
        .Then([&] { session::ClickGadget(Row + RowOf(1)); })
        .Then([&] { session::ClickGadget(Row + RowOf(2)); })
        .Then([&] {
            EXPECT_TRUE(gui::WindowExists(Window));
            EXPECT_EQ(SelectedDevice.Name, "");
            session::ClickGadget(Row + RowOf(3));
        });
    ChooseOutputDevice();
    // Taken off before windowShown goes out of scope, as the hook holds its address.
    headless::SetMessageBoxHook(nullptr, nullptr);
    EXPECT_TRUE(script.Finished());
    const auto boxes = headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u) << "one message for each click on a refused row, none for grey";
    for (const auto& box : boxes) {
        EXPECT_EQ(box.Title, "ASIO");
        EXPECT_EQ(box.Text, Refused);
        EXPECT_EQ(box.Style, uint32_t(gui::MessageIconInformation | gui::MessageSystemModal));
    }
    EXPECT_EQ(windowShown, std::vector<bool>(3, true)) << "shown over the device window";
    EXPECT_EQ(SelectedDevice.Name, "Good");
    EXPECT_EQ(OutputDevice, RowOf(3));
}

TEST_F(DeviceWindow, ListsTwelveDevicesAtMost) {
    std::string text;
    for (int n = 0; n < 14; ++n)
        text += Virtual("Device " + std::to_string(n), "44100");
    Config.Write(text);
    // Hardware takes the first rows and pushes configured devices off the end; with 14 of them the
    // list is full on any machine.
    const int listed = std::min(12, Config.Hardware() + 14);
    session::Script script;
    script.Then([&] {
        for (int r = 0; r < listed; ++r)
            EXPECT_TRUE(gui::GadgetExists(Row + r)) << r;
        EXPECT_FALSE(gui::GadgetExists(Row + 12));
        EXPECT_FALSE(gui::GadgetExists(Output + 12));
        // The twelfth and last row has to be usable too, and its number comes back as
        // OutputDevice.
        session::ClickGadget(Row + 11);
    });
    ChooseOutputDevice();
    EXPECT_EQ(OutputDevice, 11);
}

TEST_F(DeviceWindow, KeysAndClicksCountOnlyWithTheCursorInside) {
    Config.Write(Virtual("First", "44100") + Virtual("Second", "44100"));
    session::Script script;
    script
        .Then([&] {
            // (5, 5) is outside the centred window. If the key counted here, the dialog would shut
            // down and the session's handler would end the test process with status 2.
            headless::MoveCursor(5, 5);
            headless::PressKey(gui::KeyEscape, 0);
        })
        .Then([&] {
            // The press is queued on the row; the cursor has left the window when it is read.
            session::ClickGadget(Row + RowOf(0));
            headless::MoveCursor(1900, 1060);
        })
        .Then([&] {
            // Both inputs have been read by now, and neither closed the window nor chose a device.
            EXPECT_TRUE(gui::WindowExists(Window));
            EXPECT_EQ(SelectedDevice.Name, "");
            session::ClickGadget(Row + RowOf(1));
        });
    ChooseOutputDevice();
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(SelectedDevice.Name, "Second");
}

TEST_F(DeviceWindow, HoverHighlightsUsableRowsOnly) {
    Config.Write(Virtual("One", "44100") + Virtual("Two", "44100") + Virtual("Grey", "48000"));
    const int one = Row + RowOf(0), two = Row + RowOf(1), grey = Row + RowOf(2);
    session::Script script;
    // The move and the check are separate steps, because the dialog recolours the row only when
    // its loop runs in between.
    script.Then([&] { session::MoveOver(one); })
        .Then([&] {
            EXPECT_EQ(gui::GadgetTextColour(one), DialogHighlightColour);
            EXPECT_EQ(gui::GadgetTextColour(two), WhiteColour);
            session::MoveOver(two);
        })
        .Then([&] {
            // Moving straight from one row to the next has to restore the first as well as
            // highlight the second.
            EXPECT_EQ(gui::GadgetTextColour(one), WhiteColour);
            EXPECT_EQ(gui::GadgetTextColour(two), DialogHighlightColour);
            session::MoveOver(grey);
        })
        .Then([&] {
            EXPECT_EQ(gui::GadgetTextColour(two), WhiteColour);
            // A row that cannot be chosen keeps its grey, yet moving onto it still clears the
            // highlight left behind.
            EXPECT_EQ(gui::GadgetTextColour(grey), DialogGreyColour);
            session::ClickGadget(one);
        });
    ChooseOutputDevice();
    EXPECT_TRUE(script.Finished());
}

// Leaving without a choice ends the process: watched from outside, in a child.
void LeaveBy(const std::function<void()>& leave) {
    // Set in the child process only, so an unexpected shutdown in the parent still counts as a
    // failure.
    session::ShutdownExpected = true;
    session::Script script;
    script.Then(leave);
    ChooseOutputDevice();
    // Reached only if the dialog returns. Status 3 then tells this apart from the 0 of a proper
    // shutdown and the 2 of an unexpected one.
    std::fprintf(stderr, "returned without a choice\n");
    _exit(3);
}

TEST_F(DeviceWindow, CloseBoxAndEscapeEndTheProgram) {
    Config.Write(Virtual("Only", "44100"));
    // The fast style forks, so the child starts with the libraries, fonts and configuration
    // already in place.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(LeaveBy([] { session::ClickGadget(CloseBox); }), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(LeaveBy([] {
                    // Escape counts only with the cursor inside the window, so the cursor is moved
                    // there first.
                    session::MoveOver(Title);
                    headless::PressKey(gui::KeyEscape, 0);
                }),
                ::testing::ExitedWithCode(0), "");

    // Without any device one line says so and where devices come from, a click on it
    // chooses nothing, and leaving is all there is.
    Config.Write("");
    // With sound hardware the list is not empty and the message does not appear, so the checks on
    // it are skipped and only leaving is tested.
    const bool hardware = Config.Hardware() > 0;
    EXPECT_EXIT(LeaveBy([=] {
                    if (!hardware) {
                        // A failed expectation in the child would not reach the parent, so each
                        // check exits with a status of its own: 4 for the text, 5 for its place or
                        // width, 6 for a second row.
                        const std::string text = gui::GadgetText(Row);
                        if (text != "No output device found. Devices come from the sound "
                                    "server, the sound cards and ~/.config/Quorvane/drivers.conf.")
                            _exit(4);
                        const gui::Rect line = session::PlaceIn(Window, Row);
                        // TextWidth measures in the current drawing font, so the dialog's font is
                        // set first.
                        gui::SetDrawFont(DialogFont);
                        if (line.X != 20 || line.Y != 60 || gui::TextWidth(text) > line.Width)
                            _exit(5);
                        if (gui::GadgetExists(Row + 1)) _exit(6);
                        session::ClickGadget(Row);
                    }
                    session::MoveOver(Title);
                    headless::PressKey(gui::KeyEscape, 0);
                }),
                ::testing::ExitedWithCode(0), "");
}

} // namespace
