// The main loop as the whole player runs it: shortcuts and clicks with their guards, paging,
// the window's own buttons, hover, minimising and restoring.
#include "tests/player/flow/session/player_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/ui/palette.h"
#include "tests/player/flow/session/fade.h"

namespace {

using namespace session;

// Runs the player as a separate process through scripts of keys, clicks and waits, and compares
// the trace lines it writes with the lines expected. A test prepares its WAV files, and where
// needed a device configuration and stored settings, before it calls Play, which returns once the
// process has ended. Since the lines are compared in order, a new trace command in a script needs
// its line at the same place in the expected vector. The tests with a capturing device can also
// read the recorded samples back after the run and check the sound itself.
class Loop : public PlayerSession {
  protected:
    // Dropped on the main window, in one drop: the files' names joined by "|".
    std::string Tracks(std::initializer_list<const char*> names) {
        // The separator goes in before a name unless the string is still empty, so there is none
        // at either end and an empty list gives "".
        std::string joined;
        int seed = 1;
        for (const char* name : names) {
            if (!joined.empty()) joined += '|';
            // The files last a tenth of a second at the default 44100 Hz and get the seeds 1000,
            // 2000, 3000 in the order of their names.
            joined += Wav(name, 4410, 1000 * seed++);
        }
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
        "state playing=0 paused=0 volume=190 count=3 selected=1 page=0 device=0 pair=0 name=",
        "list a.wav b.wav c.wav",
        "state playing=0 paused=0 volume=190 count=3 selected=0 page=0 device=0 pair=0 name=",
        "list b.wav c.wav",
        "state playing=0 paused=0 volume=190 count=2 selected=1 page=0 device=0 pair=0 name=",
        "list b.wav c.wav", // a modifier held: neither C nor Delete acts
        "list",
    };
    EXPECT_EQ(run.Trace, expected);
}

// A page holds 16 rows. With 16 entries nothing lies below it, so neither the key nor the button
// turns the page; the seventeenth entry makes page 1 reachable. A second Down stays on page 1 and
// a second Up stays on page 0. The selection remains at row 0 throughout.
TEST_F(Loop, PagingNeedsMoreThanSixteenRowsBelowThePage) {
    std::string sixteen;
    for (int i = 1; i <= 16; ++i) {
        if (!sixteen.empty()) sixteen += '|';
        // Counting from 100 keeps the number at three digits, t101.wav to t116.wav, so a name
        // takes 8 characters and its terminator and fits the buffer.
        char name[16];
        std::snprintf(name, sizeof name, "t%d.wav", 100 + i);
        sixteen += Wav(name, 441, i);
    }
    // Written before Play although it is dropped later: Play runs the script to its end, so the
    // test cannot add a file halfway.
    const std::string seventeenth = Wav("t117.wav", 441, 17);
    // One trace covers both the key and the button at 16 entries; a page turned by either would
    // show in it. Each "await count" lets the drop finish before the next key, which would
    // otherwise meet a shorter list.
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
    const std::string state = "state playing=0 paused=0 volume=190 count=17 selected=0 page=";
    const std::string page0 = state + "0 device=0 pair=0 name=";
    const std::string page1 = state + "1 device=0 pair=0 name=";
    // After the line for 16 entries the pages run 1, 1 for two Downs, 0, 0 for two Ups, then 1 for
    // the page-down button (10) and 0 for the page-up button (9).
    const std::vector<std::string> expected = {
        "state playing=0 paused=0 volume=190 count=16 selected=0 page=0 device=0 pair=0 name=",
        page1,
        page1,
        page0,
        page0,
        page1,
        page0,
    };
    EXPECT_EQ(run.Trace, expected);
}

// The pointer goes from the close button (3) to the minimise button (2) and on to the main window
// (1), and the button just left is traced each time, so a hover colour that stays behind would
// show. The script has no "close 1": the click on button 3 at its end must close the player.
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
    // Together with the exit code this shows that the last click ended the player, and not the end
    // of the script.
    EXPECT_FALSE(run.Has("script ran out"));
    // The player ran in a process of its own, so whatever it did to its colours does not reach
    // this one; the palette is set here before the colours are read below.
    SetPalette();
    auto hex = [](uint32_t colour) {
        // Holds exactly "canvas " (7), eight hex digits and the terminator. The digits are padded
        // with zeros, so 0xff00 gives "canvas 0000ff00"; a longer prefix needs a larger buffer.
        char text[16];
        std::snprintf(text, sizeof text, "canvas %08x", colour);
        return std::string(text);
    };
    const std::string rest = hex(TitleBarColour);
    // The canvases in order: 3 and 2 at rest, 3 under the pointer, 3 left again, 2 under the
    // pointer, 2 left again. The window lines follow: a click on the title text changes nothing,
    // the next one minimises, which also stops input, and the restore undoes both.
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

namespace {

// Played on a device paced in real time, with an integer capture of all four outputs.
const char* CapturingDevice = "virtual Test device\n"
                              "    rates 44100 48000 96000\n"
                              "    channels 4\n"
                              "    pacing realtime\n"
                              "    capture int 16 capture.raw\n";

// The capture's frames of four 16-bit outputs.
std::vector<int16_t> Capture(const fs::path& path) {
    // An odd last byte is dropped by the division, and the copy takes its length from the samples,
    // not the bytes, so it cannot run past the vector. The values come out interleaved, four to a
    // frame, in the machine's byte order.
    const scratch::Bytes bytes = scratch::ReadBytes(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Walks through play, pause, stop and next by key and by button, tracing the state after nearly
// every step, so that a command that should do nothing shows as a repeated line. The list grows
// from 3 to 5 entries during playback, which must go on undisturbed.
TEST_F(Loop, TransportCommandsAndTheirGuardsWhilePlaying) {
    // Real-time pacing makes the 4-second tracks last through the key presses; on a faster device
    // the selection could move on by itself between two traces.
    Devices(CapturingDevice);
    std::string files;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        if (!files.empty()) files += '|';
        files += Wav(name, 44100 * 4, 11);
    }
    // These two join during playback by different ways: d.wav by a drop, e.wav through the join
    // button. The script gives the "answer" with e.wav's path before it clicks that button (18),
    // so the path is there when it is needed.
    const std::string later = Wav("d.wav", 44100 * 4, 12), joined = Wav("e.wav", 44100 * 4, 13);
    const std::string script = ChooseDevice("Test device") +
                               "await window 1\n"
                               "drop 1 " +
                               files +
                               "\nawait count 3\n"
                               "key P\nawait playing\nsleep 400\ntrace state\n"
                               "key P\ntrace state\n"           // play does nothing while playing
                               "key Space\ntrace state\n"       // pause
                               "key Space\ntrace state\n"       // resume
                               "clickg 15 30 12\ntrace state\n" // the pause button pauses
                               "clickg 15 30 12\ntrace state\n" // and resumes
                               "clickg 15 30 12\n"
                               "clickg 14 30 12\ntrace state\n" // the play button resumes
                               "key Shift+N\nkey Shift+Space\ntrace state\n"
                               "key C\nkey Delete\nkey Shift+Down\nclickg 17 30 12\ntrace list\n"
                               "drop 1 " +
                               later + "\nawait count 4\nanswer " + joined +
                               "\nclickg 18 30 12\nawait count 5\ntrace list\n"
                               "clickg 7 100 55\ntrace state\n" // the third row
                               "key N\nawait playing\ntrace state\n"
                               "key S\ntrace state\n"
                               "key Space\nawait playing\ntrace state\n"
                               "clickg 13 30 12\ntrace state\n"
                               "clickg 14 30 12\nawait playing\ntrace state\n"
                               "clickg 16 30 12\nawait playing\ntrace state\n"
                               "clickg 13 30 12\nclickg 16 30 12\nclickg 15 30 12\ntrace state\n"
                               "close 1\n";
    const Outcome run = Play(script);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Boxes.empty());
    // The counts are fixed in these strings because of where the steps fall: the pauses come
    // before the list grows (3 entries), the stops after it (5 entries). A pause or stop moved
    // across the second drop needs another count.
    const std::string idle = "state playing=0 paused=0 volume=190 count=5 selected=";
    const std::string playing = "state playing=1 paused=0 volume=190 count=";
    const std::string paused = "state playing=1 paused=1 volume=190 count=3 selected=0";
    const std::string tail = " page=0 device=0 pair=0 name=Test device";
    const std::vector<std::string> expected = {
        playing + "3 selected=0" + tail,
        playing + "3 selected=0" + tail,
        paused + tail,
        playing + "3 selected=0" + tail,
        paused + tail,
        playing + "3 selected=0" + tail,
        playing + "3 selected=0" + tail,
        playing + "3 selected=0" + tail,      // Shift+N and Shift+Space do nothing
        "list a.wav b.wav c.wav",             // neither emptied, removed, moved nor opened
        "list a.wav b.wav c.wav d.wav e.wav", // a drop and the join button add
        playing + "5 selected=2" + tail,      // a row is selected while playing
        playing + "5 selected=3" + tail,      // next: the entry after the selected one
        idle + "3" + tail,                    // stop
        playing + "5 selected=3" + tail,      // Space starts at the selected entry
        idle + "3" + tail,                    // the stop button
        playing + "5 selected=3" + tail,      // the play button
        playing + "5 selected=4" + tail,      // the next button
        idle + "4" + tail,                    // next and pause do nothing when stopped
    };
    EXPECT_EQ(run.Trace, expected);
    // Line returns "" when no trace line starts with "script", so a message such as "script ran
    // out" fails the test here.
    EXPECT_EQ(run.Line("script"), "");
}

// Plays two tracks of half a second and one second from settings on disk, without choosing a
// device in a window, and compares the capture with the samples the files were made from.
TEST_F(Loop, StoredSecondPairPlaysOnOutputsTwoAndThreeToTheEnd) {
    Devices(CapturingDevice);
    // The 2 is the pair, counted by its first output: 2 means outputs 2 and 3.
    WriteSettings("Test device", 2, 1, 0, 0);
    const std::string a = Wav("a.wav", 22050, 1), b = Wav("b.wav", 44100, 30001);
    const Outcome run = Play("await window 2\nawait window 1\ndrop 1 " + a + "|" + b +
                             "\nawait count 2\nkey Space\nawait playing\nawait stopped\n"
                             "trace state\nclose 1\n");
    EXPECT_EQ(run.ExitCode, 0);
    // If playback never stopped, Line gives "" and the search finds nothing, so a missing state
    // line fails here as well.
    EXPECT_NE(run.Line("state playing=0").find("pair=2 name=Test device"), std::string::npos)
        << "played to its end on the stored pair";
    // Made again with the lengths and seeds given to Wav above; the two places must change
    // together. Joined without a gap they give (22050 + 44100) * 2 = 132300 samples.
    std::vector<int16_t> played = Samples(22050, 1), second = Samples(44100, 30001);
    played.insert(played.end(), second.begin(), second.end());
    const std::vector<int16_t> capture = Capture(Root / "capture.raw");
    std::vector<int16_t> heard, others;
    // A frame cut short at the end of the capture is left out, so the reads at frame + 3 stay
    // within the vector.
    for (size_t frame = 0; frame + 4 <= capture.size(); frame += 4) {
        others.insert(others.end(), {capture[frame], capture[frame + 1]});
        heard.insert(heard.end(), {capture[frame + 2], capture[frame + 3]});
    }
    EXPECT_TRUE(std::all_of(others.begin(), others.end(), [](int16_t v) { return v == 0; }))
        << "outputs 0 and 1 stay silent";
    // Skips the silence captured before the music. The comparison lines up only if the first
    // expected sample is not zero, so the seed of a.wav matters.
    const auto first = std::find_if(heard.begin(), heard.end(), [](int16_t v) { return v != 0; });
    // Must stop the test on failure: std::equal below takes no end for the capture and would read
    // past it if that were shorter than the expected sound.
    ASSERT_GE(heard.end() - first, std::ptrdiff_t(played.size()));
    EXPECT_TRUE(std::equal(played.begin(), played.end(), first)) << "bit for bit, gapless";
    // After the last sample of b.wav nothing more may sound, such as a repeated buffer or a
    // restarted list.
    EXPECT_TRUE(std::all_of(first + std::ptrdiff_t(played.size()), heard.end(),
                            [](int16_t v) { return v == 0; }));
}

// The close button's command, also when a kill (SIGTERM) or the end of the session (SIGHUP)
// asks for it: the sound fades out before the process ends with 0.
TEST_F(Loop, ClosingWhilePlayingFadesOutBeforeTheEnd) {
    Devices(CapturingDevice);
    // Pair 0 puts the wave on output 0, the one ExpectFadedEnd reads. The volume control is left
    // at its default, off, and the capture is expected to reach the wave's level exactly.
    WriteSettings("Test device", 0, 1, 0, 0);
    const int16_t level = 20000;
    // Ten seconds, so the track is far from its own end when the player is told to close. The wave
    // jumps between 20000 and -20000 and its absolute value stays constant, so any drop in the
    // capture is the fade and not the waveform.
    WriteWav(Root / "music" / "square.wav", 44100, SquareWave(44100 * 10, level));
    // After the signal the script waits: the player must end before it runs out.
    for (const char* close :
         {"close 1\n", "signal TERM\nsleep 20000\n", "signal HUP\nsleep 20000\n"}) {
        SCOPED_TRACE(close);
        // Without this a run that recorded nothing could be judged by the capture of the run
        // before it.
        fs::remove(Root / "capture.raw");
        // The 1500 ms of sound are about 66150 frames, above the 44100 that ExpectFadedEnd needs
        // before the last sound.
        const Outcome run = Play("await window 2\nawait window 1\ndrop 1 " +
                                 (Root / "music" / "square.wav").string() +
                                 "\nawait count 1\nkey Space\nawait playing\nsleep 1500\n" + close);
        EXPECT_EQ(run.ExitCode, 0);
        // The stride of 4 matches the device's channels. The last 50 ms must stay below 20000 / 20
        // = 1000.
        ExpectFadedEnd(Capture(Root / "capture.raw"), 4, level);
    }
}

TEST_F(Loop, VolumeKeysAndBarFollowTheVolumeControl) {
    Devices(CapturingDevice);
    // Positions lists the volumes traced by Script, on a scale of twice the stored Level. A key
    // moves the position by 4 within 4 and 190: level 94 starts at 188 and U stops at 190 instead
    // of 192; level 3 starts at 6 and D stops at 4 instead of 2. Held modifiers and a control that
    // is off leave it at 100.
    const struct {
        const char* Name;
        uint8_t Control;
        int8_t Level;
        const char* Script;
        std::vector<int> Positions;
    } cases[] = {
        {"up to the top", 1, 94, "key U\ntrace state\nkey Add\ntrace state\n", {190, 190}},
        {"down to the bottom", 1, 3, "key D\ntrace state\nkey Subtract\ntrace state\n", {4, 4}},
        {"a step of four", 1, 50, "key Add\ntrace state\nkey D\nkey D\ntrace state\n", {104, 96}},
        {"modifiers held", 1, 50, "key Shift+U\nkey Ctrl+Add\ntrace state\n", {100}},
        {"the bar's far right", 1, 3, "clickg 12 139 10\ntrace state\n", {190}},
        {"control off: keys", 0, 50, "key U\nkey Add\nkey D\nkey Subtract\ntrace state\n", {100}},
        {"control off: the bar", 0, 50, "clickg 12 139 10\ntrace state\n", {100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Written again for each case, so that it starts from its own level and not from what an
        // earlier run left.
        WriteSettings("Test device", 0, 1, 0, 0, c.Level, c.Control);
        // The extra trace before the case's script gives the start-up volume, which is checked
        // apart from Positions.
        const Outcome run = Play(std::string("await window 2\nawait window 1\ntrace state\n") +
                                 c.Script + "close 1\n");
        EXPECT_EQ(run.ExitCode, 0);
        std::vector<int> positions;
        for (const std::string& line : run.Trace) {
            // The 7 is the length of "volume="; std::stoi stops at the space after the number.
            const size_t at = line.find("volume=");
            if (at != std::string::npos) positions.push_back(std::stoi(line.substr(at + 7)));
        }
        // Ends the test before front() and begin() + 1, which are not valid on an empty vector.
        ASSERT_FALSE(positions.empty());
        EXPECT_EQ(positions.front(), 2 * c.Level) << "the start-up volume";
        // Comparing whole vectors also catches a trace line too many or too few.
        EXPECT_EQ(std::vector<int>(positions.begin() + 1, positions.end()), c.Positions);
    }
}

} // namespace
