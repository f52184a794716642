// Start-up as the whole player runs it: whether the device window shows, how the start-up
// window is left, what is saved, and every way out of the windows before the main loop.
#include "tests/player/flow/session/player_session.h"

namespace {

using namespace session;

// Four outputs, so that the device offers a second pair.
const char* TestDevice = "virtual Test device\n"
                         "    rates 44100 48000 96000\n"
                         "    channels 4\n"
                         "    pacing fast\n";

class Startup : public PlayerSession {};

// Each case is a full run: prepare the device and the settings file, leave the start-up window
// (window 2) in the case's way, then compare the traces and the file once the main window (window
// 1) is up.
TEST_F(Startup, StoredDeviceAndTheStartupWindowDecideTheSelection) {
    // Lacks96 and Gains192 use the same settings file as Same and change the device instead;
    // Absent keeps the device and stores another name.
    enum Stored { NoFile, Same, Lacks96, Gains192, Absent };
    const struct {
        const char* Name;
        Stored Settings;
        const char* Leave; // the step that leaves the start-up window; "" for its timer
        bool Selection;    // the device and options windows show
    } cases[] = {
        {"valid and present: the timer alone", Same, "", false},
        {"no settings file", NoFile, "", true},
        {"the stored device lacks 96 kHz now", Lacks96, "", true},
        {"the stored device has gained 192 kHz", Gains192, "", true},
        {"the stored device is gone", Absent, "", true},
        {"Enter with valid settings", Same, "key Return\n", true},
        {"a click with valid settings", Same, "click 2 100 100\n", true},
        {"Space without a settings file", NoFile, "key Space\n", false},
        {"Space with the stored device gone", Absent, "key Space\n", false},
        {"Space with valid settings", Same, "key Space\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // TestDevice ends in a newline, so the added rates line belongs to the same device. The
        // case counts on it replacing the first: with Lacks96 only 44100 and 48000 remain.
        Devices(std::string(TestDevice) + (c.Settings == Lacks96 ? "    rates 44100 48000\n"
                                           : c.Settings == Gains192
                                               ? "    rates 44100 48000 96000 192000\n"
                                               : ""));
        // Runs that show the device window save a file, so without this a later NoFile case would
        // find one.
        fs::remove(SettingsFile());
        if (c.Settings != NoFile) {
            // Pair 2 and level 40 differ from what a run without a file traces, pair 0 and level
            // 95, so the traces tell whether the stored values were used.
            WriteSettings(c.Settings == Absent ? "Gone device" : "Test device", 2, 1, 0, 0, 40, 1,
                          0);
        }
        const scratch::Bytes before = scratch::ReadBytes(SettingsFile());

        std::string script = std::string("await window 2\ntrace time\n") + c.Leave;
        // The echo follows the choosing steps, so it is traced only once the script has got
        // through them.
        if (c.Selection) script += ChooseDevice("Test device") + "trace echo chosen\n";
        script += "await window 1\ntrace time\ntrace state\ntrace settings\nclose 1\n";
        const Outcome run = Play(script);

        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_TRUE(run.Boxes.empty());
        EXPECT_EQ(run.Has("chosen"), c.Selection);
        const std::vector<long> times = run.Times();
        ASSERT_EQ(times.size(), 2u);
        // A key or click cuts the wait short and a selection adds its own time, so only the
        // remaining case measures the timer.
        if (c.Leave[0] == '\0' && !c.Selection) {
            EXPECT_GE(times[1] - times[0], 800) << "the start-up window stays for its timer";
        }
        // The start-up volume is twice the stored level (40), or full without a file.
        const std::string state = std::string("state playing=0 paused=0 volume=") +
                                  (c.Settings == NoFile ? "190" : "80") +
                                  " count=0 selected=0 page=0 device=0 ";
        if (c.Selection) {
            // Chosen on its first pair; the options window's values are saved with it.
            EXPECT_EQ(run.Line("state"), state + "pair=0 name=Test device");
            SettingsRecord saved;
            const scratch::Bytes bytes = scratch::ReadBytes(SettingsFile());
            ASSERT_TRUE(ReadSettingsBytes(bytes.data(), bytes.size(), saved));
            EXPECT_EQ(saved.DriverName, "Test device");
            EXPECT_EQ(saved.OutputPair, 0);
            // The saved rates follow the device as it is now: Lacks96 saves 0 for 96 kHz, while
            // Gains192 saves 1 for both.
            EXPECT_EQ(saved.Rate96k, c.Settings == Lacks96 ? 0 : 1);
            EXPECT_EQ(saved.Rate192k, c.Settings == Gains192 ? 1 : 0);
        } else {
            EXPECT_EQ(scratch::ReadBytes(SettingsFile()), before) << "nothing is written";
            // The stored pair holds only on the device it was stored with.
            EXPECT_EQ(run.Line("state"),
                      state + (c.Settings == Same ? "pair=2 name=Test device" : "pair=0 name="));
            // With the stored device gone, its pair and name are dropped, yet cover, control and
            // level still come from the file: level 40 gives volume 80.
            EXPECT_EQ(run.Line("settings"), c.Settings == NoFile
                                                ? "settings cover=1 control=0 level=95"
                                                : "settings cover=0 control=1 level=40");
        }
    }
}

TEST_F(Startup, TheSettingsWrittenAreReadBackByTheNextRun) {
    Devices(TestDevice);
    // The true argument selects the second pair: this run traces pair=2, where the calls without
    // it end on pair=0.
    Outcome first =
        Play(ChooseDevice("Test device", true) + "await window 1\ntrace state\nclose 1\n");
    EXPECT_EQ(first.ExitCode, 0);
    EXPECT_EQ(first.Line("state"), "state playing=0 paused=0 volume=190 count=0 selected=0 page=0 "
                                   "device=0 pair=2 name=Test device");
    // No step answers a device window here, so the run must get to window 1 on the settings the
    // first run saved.
    const Outcome second =
        Play("await window 2\nawait window 1\ntrace windows\ntrace state\nclose 1\n");
    EXPECT_EQ(second.ExitCode, 0);
    EXPECT_EQ(second.Line("windows"), "windows 1") << "no device window";
    EXPECT_EQ(second.Line("state"), first.Line("state"));
}

TEST_F(Startup, EveryWayOutBeforeTheMainLoopEndsWithZeroAndSavesNothing) {
    Devices(TestDevice);
    // Each script ends on the step that should end the player. The outside cases pause after the
    // first Escape and trace the windows, which shows that it was ignored.
    const struct {
        const char* Name;
        const char* Script;
    } cases[] = {
        {"Escape in the device window", "await window 21\nmove 21 400 300\nkey Escape\n"},
        {"the device window's close box", "await window 21\nclickg 500 25 18\n"},
        // Outside the window Escape does nothing; inside it ends the player.
        {"Escape outside, then inside the device window",
         "await window 21\nmove 0 2 2\nkey Escape\nsleep 300\ntrace windows\n"
         "move 21 400 300\nkey Escape\n"},
        {"Escape in the options window",
         "await window 21\nclickrow Test device\nawait window 22\nmove 22 400 300\nkey Escape\n"},
        {"Escape outside the options window first",
         "await window 21\nclickrow Test device\nawait window 22\nmove 0 2 2\nkey Escape\n"
         "sleep 300\ntrace windows\nmove 22 400 300\nkey Escape\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Outcome run = Play(std::string("trace echo start\n") + c.Script);
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_TRUE(run.HandedOver);
        EXPECT_FALSE(run.Has("script ran out")) << "the player did not end there";
        const std::string windows = run.Line("windows");
        // Only scripts with a "trace windows" step give this line. Window 21 is the device window,
        // 22 the options window.
        if (!windows.empty()) {
            EXPECT_TRUE(windows == "windows 21" || windows == "windows 22") << windows;
        }
        // The file is not removed between cases, so one that saved would also change how the next
        // starts.
        EXPECT_FALSE(fs::exists(SettingsFile()));
    }
}

} // namespace
