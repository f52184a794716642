// The desktop's media commands as the whole player takes them: each runs its key's command with
// its guard, and what the player publishes follows what it plays.
#include "tests/player/flow/session/player_session.h"

namespace {

using namespace session;

// Sends the player the desktop's media commands and opened files from a script, then compares its
// own state with what it publishes. "trace state" shows what the player does and "trace media"
// what the desktop is told, so the tests often take both after the same step. The device is
// configured before Play starts the process, and its real-time pacing makes the sleeps in a script
// correspond to positions in a track. The cases also cover a run with the media service off and a
// device lost during playback.
class Media : public PlayerSession {};

// Paced in real time, so that a track plays for as long as it lasts.
const char* PacedDevice = "virtual Test device\n"
                          "    rates 44100 48000\n"
                          "    channels 2\n"
                          "    pacing realtime\n"
                          "    capture int 16 capture.raw\n";

// Tries the commands on an empty list, on a stopped one, while playing and while paused. Pause
// differs from PlayPause in that a second Pause stays paused, and Play resumes a pause but does
// nothing while playing. The run ends by "media Quit", so the exit code tests that command too.
TEST_F(Media, CommandsRunTheirKeysWithTheirGuardsAndThePlayedTrackIsPublished) {
    Devices(PacedDevice);
    // The folder's name is what the player is expected to publish as the album, and the cover.png
    // beside the tracks as the art, so both tracks share them.
    const fs::path album = Root / "music" / "Album One";
    fs::create_directories(album);
    fs::copy_file(TINDOR_COVER_PICTURE, album / "cover.png");
    const std::string a = (album / "a.wav").string(), b = (album / "b.wav").string();
    // Track a lasts 6 seconds to outlive the commands sent while it is selected, b 2 seconds,
    // enough for the half-second sleeps. The published lengths are in microseconds: 44100 * 6
    // frames at 44100 Hz give 6000000.
    WriteWav(a, 44100, Samples(44100 * 6, 5));
    WriteWav(b, 44100, Samples(44100 * 2, 6));
    const std::string script = ChooseDevice("Test device") +
                               "await window 1\n"
                               "trace identity\ntrace media\n"
                               "media Next\nmedia Pause\nmedia PlayPause\ntrace state\n" // empty
                               "drop 1 " +
                               a + "|" + b +
                               "\nawait count 2\ntrace media\n"
                               "media Next\nmedia Pause\ntrace state\n" // nothing while stopped
                               "media Play\nawait playing\nsleep 500\ntrace state\ntrace media\n"
                               "media Play\ntrace state\n" // play does nothing while playing
                               "media PlayPause\ntrace state\ntrace media\n" // pause
                               "media Pause\ntrace state\n"     // already paused: stays
                               "media Play\ntrace state\n"      // resumes the pause
                               "media PlayPause\ntrace state\n" // pause
                               "media PlayPause\ntrace state\n" // resume
                               "media Pause\ntrace state\n"
                               "media PlayPause\n"
                               "media Next\nawait playing\nsleep 500\ntrace state\ntrace media\n"
                               "media Stop\ntrace state\ntrace media\n"
                               "media PlayPause\nawait playing\nsleep 500\ntrace state\n"
                               "trace position\n"
                               "click 1 727 12\ntrace window 1\n" // minimise
                               "media Raise\ntrace window 1\n"
                               "media Quit\n";
    const Outcome run = Play(script);
    EXPECT_EQ(run.ExitCode, 0) << "Quit is the close command";
    EXPECT_TRUE(run.Boxes.empty());
    const std::string tail = " page=0 device=0 pair=0 name=Test device";
    const std::string idle = "state playing=0 paused=0 volume=190 count=";
    const std::string playing = "state playing=1 paused=0 volume=190 count=2 selected=";
    // The selection can be fixed at 0 because every pause that is traced falls on track a, before
    // Next moves to b.
    const std::string paused = "state playing=1 paused=1 volume=190 count=2 selected=0" + tail;
    const std::string media = "media running=1 name=TindorLight status=";
    // Expected unchanged for Playing and Paused: a pause keeps the track's details published.
    const std::string first = " id=/tindor/track/2 length=6000000 title=a album=Album One art=" +
                              (album / "cover.png").string();
    // When stopped, the track fields are empty even if the list has entries.
    const std::string none = " id= length=0 title= album= art=";
    // The flags follow the list and the playback: play turns to 1 once there are entries, pause
    // and next are 1 while playing or paused. Next stays 1 on b, although it is the last entry.
    const std::vector<std::string> expected = {
        "identity TindorLight|Tindor light|tindor-light",
        media + "Stopped play=0 pause=0 next=0" + none,
        idle + "0 selected=0" + tail, // nothing to play: no command starts
        media + "Stopped play=1 pause=0 next=0" + none,
        idle + "2 selected=0" + tail,
        playing + "0" + tail,
        media + "Playing play=1 pause=1 next=1" + first,
        playing + "0" + tail,
        paused,
        media + "Paused play=1 pause=1 next=1" + first,
        paused,
        playing + "0" + tail,
        paused,
        playing + "0" + tail,
        paused,
        playing + "1" + tail,
        media + "Playing play=1 pause=1 next=1" +
            " id=/tindor/track/4 length=2000000 title=b album=Album One art=" +
            (album / "cover.png").string(),
        idle + "2 selected=1" + tail,
        media + "Stopped play=1 pause=0 next=0" + none,
        playing + "1" + tail,
    };
    // Three more lines follow the expected ones: the position, which varies from run to run, and
    // two window states. The assertion keeps the indexing below within the trace.
    ASSERT_GE(run.Trace.size(), expected.size() + 3) << run.Line("script");
    EXPECT_EQ(std::vector<std::string>(run.Trace.begin(),
                                       run.Trace.begin() + std::ptrdiff_t(expected.size())),
              expected);
    const std::string position = run.Trace[expected.size()];
    // Ends the test before std::stoll, which throws when it finds no number. The 9 below is the
    // length of "position ".
    ASSERT_EQ(position.rfind("position ", 0), 0u) << position;
    const long long heard = std::stoll(position.substr(9));
    // In microseconds, so about 500000 after the sleep. The lower bound leaves room for a late
    // start; a position that counted a's 6 seconds as well would break the upper one, b's length.
    EXPECT_GT(heard, 200000) << "the position within b, half a second in";
    EXPECT_LT(heard, 2000000);
    // The click at 727, 12 has minimised the window, which takes no input until Raise brings it
    // back.
    EXPECT_NE(run.Trace[expected.size() + 1].find("minimized=1 input=0"), std::string::npos)
        << run.Trace[expected.size() + 1];
    EXPECT_NE(run.Trace[expected.size() + 2].find("visible=1 minimized=0 input=1"),
              std::string::npos)
        << "Raise brings the main window back, taking input: " << run.Trace[expected.size() + 2];
    EXPECT_EQ(run.Line("script"), "");
}

// Opens files in three situations: stopped, where the new entry starts to play, playing, where
// files just join, and stopped again with a file that is not accepted.
TEST_F(Media, FilesHandedOverJoinAsADropAndPlayWhenStopped) {
    Devices(PacedDevice);
    const std::string a = Wav("a.wav", 44100, 7), b = Wav("b.wav", 44100, 8);
    // The device lists 48000 Hz too, so odd.wav is passed over although the device offers its
    // rate. Track c lasts 3 seconds, so it is still playing when the second state is traced.
    const std::string c = Wav("c.wav", 44100 * 3, 9), odd = Wav("odd.wav", 48000, 10, 48000);
    // Opening odd.wav before a.wav makes the count tell: had it joined, the count would be 5 after
    // the 300 ms. The 500 ms after the last open give a wrong start time to show.
    const Outcome run = Play(ChooseDevice("Test device") + "await window 1\ndrop 1 " + a + "|" + b +
                             "\nawait count 2\n" + "open " + c +
                             "\nawait playing\ntrace state\n" + // stopped: plays c
                             "open " + odd + "\nopen " + a +
                             "\nawait count 4\nsleep 300\ntrace state\ntrace list\n"
                             "media Stop\nopen " +
                             odd + "\nsleep 500\ntrace state\nclose 1\n");
    EXPECT_EQ(run.ExitCode, 0);
    const std::string tail = " page=0 device=0 pair=0 name=Test device";
    // Two entries were there before, so the opened c.wav is entry 2 and playback starts with it,
    // not at the top of the list. The second a.wav shows that a file may be in the list twice.
    const std::vector<std::string> expected = {
        "state playing=1 paused=0 volume=190 count=3 selected=2" + tail,
        // While playing they only join; a file of another rate is passed over, as in a drop.
        "state playing=1 paused=0 volume=190 count=4 selected=2" + tail,
        "list a.wav b.wav c.wav a.wav",
        // Stopped, a file that adds nothing starts nothing.
        "state playing=0 paused=0 volume=190 count=4 selected=2" + tail,
    };
    EXPECT_EQ(run.Trace, expected) << run.Line("script");
}

// With "media off" at the head of the script, playback must still start, run to the track's end
// and stop by itself.
TEST_F(Media, WithoutASessionBusThePlayerPlaysAsBefore) {
    Devices(PacedDevice);
    const std::string a = Wav("a.wav", 44100, 7);
    const Outcome run =
        Play("media off\n" + ChooseDevice("Test device") + "await window 1\ndrop 1 " + a +
             "\nawait count 1\nkey Space\nawait playing\ntrace media\n"
             "await stopped\ntrace state\nclose 1\n");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Boxes.empty());
    // The media line is taken during playback and still says Stopped with empty fields, since the
    // service is not running; the state line after it comes from the player itself.
    const std::vector<std::string> expected = {
        "media running=0 name= status=Stopped play=0 pause=0 next=0 id= length=0 title= album= "
        "art=",
        "state playing=0 paused=0 volume=190 count=1 selected=0 page=0 device=0 pair=0 name=Test "
        "device",
    };
    EXPECT_EQ(run.Trace, expected);
}

// A device that goes while playing is told to the desktop as a stop before its box shows: the
// box holds the event loop, and the desktop reads the status in the meantime.
TEST_F(Media, ADeviceGoneIsPublishedAsStoppedWhileItsBoxShows) {
    Devices("virtual Test device\n"
            "    rates 44100 48000\n"
            "    pacing realtime\n"
            "    fault gone 44100\n");
    const std::string a = Wav("a.wav", 44100 * 3, 7);
    // "trace boxes" comes before playback so that it is already in force when the device goes.
    // "await boxes 1" holds the close back until the box has been shown.
    const Outcome run = Play(ChooseDevice("Test device") + "await window 1\ntrace boxes\ndrop 1 " +
                             a + "\nawait count 1\nmedia Play\nawait boxes 1\nclose 1\n");
    EXPECT_EQ(run.ExitCode, 0);
    // Box and published status stand in one trace line, which ties the status to the moment of the
    // box. Play is still 1 because the track remains in the list.
    const std::vector<std::string> expected = {
        "box 'Test device' stopped: the sound server or the sound card went away. | media "
        "running=1 name=TindorLight status=Stopped play=1 pause=0 next=0 id= length=0 title= "
        "album= art=",
    };
    EXPECT_EQ(run.Trace, expected) << run.Line("script");
}

} // namespace
