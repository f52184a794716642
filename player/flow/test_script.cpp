/*
 * Drives the test build from a script. StartTestScript parses the whole file into steps, then
 * hooks OnIdle into the headless backend, which calls it while the program polls or waits for
 * events. OnIdle runs the steps in order through RunStep: input steps go to the headless backend,
 * trace steps to Observe, which writes what the player shows to the trace. A step that is not done
 * yet is tried again at the next idle call. All progress lives in the single Running object, which
 * the hooks reach as a global.
 */
#include "player/flow/test_script.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/gui/gui.h"
#include "platform/gui/headless/media_script.h"
#include "platform/gui/headless/script.h"
#include "player/device/device_state.h"
#include "player/flow/main_loop.h"
#include "player/playback/transport.h"
#include "player/playback/transport_flags.h"
#include "player/playlist/playlist_state.h"
#include "player/shell/settings_file.h"
#include "player/ui/layout.h"

namespace {

using Clock = std::chrono::steady_clock;

// For "drop 1 /a b.flac" Words holds four entries, Tail is "1 /a b.flac" and Rest is "/a b.flac".
// Paths and device names are read from Tail or Rest because Words splits them at blanks.
struct Step {
    std::vector<std::string> Words;
    std::string Tail; // everything after the first word
    std::string Rest; // everything after the first two words
    int Line = 0;
};

// Next equal to the number of steps means the script is over, at its end or after a complaint.
// StepStarted counts only while StepBegun is set; Started is the zero of "trace time".
struct Script {
    std::vector<Step> Steps;
    size_t Next = 0;
    Clock::time_point Started;
    Clock::time_point StepStarted;
    bool StepBegun = false;
    ScriptTrace Trace = nullptr;
};

Script Running;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// A missing or non-numeric word reads as 0, so "click 0 40" clicks at screen point 40, 0.
int Number(const Step& step, size_t index) {
    return index < step.Words.size() ? std::atoi(step.Words[index].c_str()) : 0;
}

std::vector<std::string> Paths(const std::string& text) {
    std::vector<std::string> paths;
    std::string path;
    std::istringstream in(text);
    while (std::getline(in, path, '|'))
        if (!path.empty()) paths.push_back(path);
    return paths;
}

// "Shift+Up", "Escape", "N", "Add": the key and its modifiers; false when unknown.
bool ParseKey(const std::string& text, uint32_t& key, uint32_t& modifiers) {
    modifiers = 0;
    std::string name = text;
    // Peels one modifier per pass: "Ctrl+Shift+Up" sets both bits and leaves "Up". A '+' in first
    // place ends the loop, and the rest is then looked up as a key name; the plus key is written
    // "Add".
    for (;;) {
        const size_t plus = name.find('+');
        if (plus == std::string::npos || plus == 0) break;
        const std::string modifier = name.substr(0, plus);
        if (modifier == "Shift")
            modifiers |= gui::ModShift;
        else if (modifier == "Ctrl")
            modifiers |= gui::ModControl;
        else if (modifier == "Alt")
            modifiers |= gui::ModAlt;
        else
            return false;
        name.erase(0, plus + 1);
    }
    const struct {
        const char* Name;
        uint32_t Key;
    } named[] = {{"Return", gui::KeyReturn}, {"Escape", gui::KeyEscape},
                 {"Space", gui::KeySpace},   {"Up", gui::KeyUp},
                 {"Down", gui::KeyDown},     {"Delete", gui::KeyDelete},
                 {"Add", gui::KeyAdd},       {"Subtract", gui::KeySubtract}};
    for (const auto& n : named) {
        if (name == n.Name) {
            key = n.Key;
            return true;
        }
    }
    // Letters count only as single capitals; "n" or a digit is unknown. The key codes from A to Z
    // must be consecutive for this sum, as they must for Letter in the main loop.
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') {
        key = gui::KeyA + uint32_t(name[0] - 'A');
        return true;
    }
    return false;
}

std::string FileUri(const std::string& path) {
    std::string uri = "file://";
    // Unsigned, so that UTF-8 bytes above 127 stay positive: std::isalnum is not defined for such
    // negative values, and a sign-extended byte would format as eight hex digits instead of two.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

// The row of the device window whose text begins with the name; -1 when none does.
int DeviceRow(const std::string& name) {
    // Row texts are gadgets 120 to 131; the gadget 80 above each belongs to the same row. The
    // first text with the prefix wins, so two devices that begin alike need more of the name, and
    // an empty name takes the first row that exists.
    for (int row = 0; row < 12; ++row) {
        if (gui::GadgetExists(120 + row) && gui::GadgetText(120 + row).rfind(name, 0) == 0)
            return row;
    }
    return -1;
}

gui::Point GadgetCentre(int gadget) {
    const gui::Rect r = gui::GadgetRect(gadget);
    return {r.X + r.Width / 2, r.Y + r.Height / 2};
}

// A point given relative to a window (or, with window 0, to the screen).
gui::Point ScreenPoint(int window, int x, int y) {
    if (window == 0) return {x, y};
    const gui::Rect r = gui::WindowRect(window);
    return {r.X + x, r.Y + y};
}

std::string WindowState(int window) {
    std::ostringstream out;
    out << "window " << window << " exists=" << gui::WindowExists(window)
        << " visible=" << headless::WindowVisible(window)
        << " minimized=" << headless::WindowMinimized(window)
        << " input=" << headless::WindowInputEnabled(window)
        << " drags=" << headless::WindowDragCount(window)
        << " opacity=" << gui::WindowOpacity(window);
    return out.str();
}

std::string PlayerState() {
    std::ostringstream out;
    out << "state playing=" << PlaybackActive() << " paused=" << int(Paused)
        << " volume=" << VolumePosition << " count=" << Playlist.Count()
        << " selected=" << SelectedIndex << " page=" << PageIndex << " device=" << int(OutputDevice)
        << " pair=" << int(OutputPair) << " name=" << SelectedDevice.Name;
    return out.str();
}

// Must stay in the order of the gui::MediaCommand values from MediaPlayPause on: ParseMediaCommand
// adds the index to that value, so "Pause", index 2, becomes MediaPlayPause + 2. Opening files is
// not listed because it carries a path; the "open" verb sends it.
constexpr const char* MediaCommandNames[] = {"PlayPause", "Play",  "Pause", "Stop",
                                             "Next",      "Raise", "Quit"};

// "Next": the command; 0 when unknown.
int ParseMediaCommand(const std::string& name) {
    for (int i = 0; i < int(std::size(MediaCommandNames)); ++i)
        if (name == MediaCommandNames[i]) return gui::MediaPlayPause + i;
    return 0;
}

// What the desktop would read: status, abilities, then the track.
std::string MediaState() {
    const headless::PublishedMedia m = headless::Media();
    const char* status = m.Status == gui::MediaStatus::Playing  ? "Playing"
                         : m.Status == gui::MediaStatus::Paused ? "Paused"
                                                                : "Stopped";
    std::ostringstream out;
    out << "media running=" << m.Running << " name=" << m.Identity.Name << " status=" << status
        << " play=" << m.Abilities.CanPlay << " pause=" << m.Abilities.CanPause
        << " next=" << m.Abilities.CanGoNext << " id=" << m.Track.Id
        << " length=" << m.Track.LengthMicroseconds << " title=" << m.Track.Title
        << " album=" << m.Track.Album << " art=" << m.Track.ArtPath;
    return out.str();
}

long Elapsed(Clock::time_point since) {
    return long(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// An observation step; false when the step is not one.
bool Observe(const Step& step) {
    const std::string& what = step.Words.size() > 1 ? step.Words[1] : std::string();
    std::ostringstream line;
    if (what == "time") {
        line << "time " << Elapsed(Running.Started);
    } else if (what == "windows") {
        line << "windows";
        for (int window : headless::OpenWindows())
            line << ' ' << window;
    } else if (what == "window") {
        line << WindowState(Number(step, 2));
    } else if (what == "text") {
        line << "text " << Number(step, 2) << ' ' << gui::GadgetText(Number(step, 2));
    } else if (what == "colour") {
        line << "colour " << Number(step, 2) << ' ' << Hex(gui::GadgetTextColour(Number(step, 2)));
    } else if (what == "pixel") {
        line << "pixel "
             << Hex(headless::WindowPixel(Number(step, 2), Number(step, 3), Number(step, 4)));
    } else if (what == "canvas") {
        line << "canvas "
             << Hex(headless::CanvasPixel(Number(step, 2), Number(step, 3), Number(step, 4)));
    } else if (what == "row") {
        // A missing row is a result here and the script goes on, whereas clickrow ends the script
        // for it.
        const int row = DeviceRow(step.Rest);
        if (row < 0) {
            line << "no row " << step.Rest;
        } else {
            line << "row " << row << ' ' << Hex(gui::GadgetTextColour(120 + row)) << ' '
                 << gui::GadgetText(120 + row) << " | " << gui::GadgetText(200 + row);
        }
    } else if (what == "state") {
        line << PlayerState();
    } else if (what == "list") {
        line << "list";
        for (int i = 0; i < Playlist.Count(); ++i) {
            const std::string& path = Playlist[i].FilePath;
            // File name only. Without a slash rfind gives npos, and npos + 1 wraps to 0, so the
            // whole text is kept.
            line << ' ' << path.substr(path.rfind('/') + 1);
        }
    } else if (what == "settings") {
        line << "settings cover=" << int(Settings.ShowCover)
             << " control=" << int(Settings.VolumeControl)
             << " level=" << int(Settings.VolumeLevel);
    } else if (what == "media") {
        line << MediaState();
    } else if (what == "identity") {
        const headless::PublishedMedia m = headless::Media();
        line << "identity " << m.Identity.Name << '|' << m.Identity.DisplayName << '|'
             << m.Identity.DesktopEntry;
    } else if (what == "position") {
        line << "position " << headless::Media().Position;
    } else if (what == "boxes") {
        // From now on each box traces what the desktop reads while it shows.
        headless::SetMessageBoxHook(
            [](const headless::MessageBoxRecord& box, void*) {
                Running.Trace("box " + box.Text + " | " + MediaState());
            },
            nullptr);
        // Nothing is traced at this moment; the hook writes its lines later, as boxes show. It
        // captures nothing, so it finds the trace through Running.
        return true;
    } else if (what == "echo") {
        line << step.Rest;
    } else {
        return false;
    }
    Running.Trace(line.str());
    return true;
}

// One step: true when it is done and the next one may follow.
bool RunStep(const Step& step) {
    const std::string& verb = step.Words[0];
    if (verb == "await") {
        // False from these tests means "not yet": the same step is asked again at the next idle
        // call, with no time limit. An unknown word after "await" matches nothing and reaches the
        // complaint at the end.
        const std::string& what = step.Words.size() > 1 ? step.Words[1] : std::string();
        const int n = Number(step, 2);
        if (what == "window") return gui::WindowExists(n) && headless::WindowVisible(n);
        if (what == "gone") return !gui::WindowExists(n);
        if (what == "opacity") return gui::WindowOpacity(n) == Number(step, 3);
        if (what == "count") return Playlist.Count() == n;
        if (what == "playing") return PlaybackActive();
        if (what == "stopped") return !PlaybackActive();
        if (what == "boxes") return int(headless::MessageBoxes().size()) >= n;
        if (what == "dialogs") return int(headless::FileDialogs().size()) >= n;
    } else if (verb == "sleep") {
        // Measured from the first try of this step, since StepStarted is kept over the retries.
        return Elapsed(Running.StepStarted) >= Number(step, 1);
    } else if (verb == "move" || verb == "click") {
        const gui::Point p = ScreenPoint(Number(step, 1), Number(step, 2), Number(step, 3));
        if (verb == "move")
            headless::MoveCursor(p.X, p.Y);
        else
            headless::Click(p.X, p.Y);
        return true;
    } else if (verb == "clickg" || verb == "moveg") {
        const gui::Rect r = gui::GadgetRect(Number(step, 1));
        const int x = r.X + Number(step, 2), y = r.Y + Number(step, 3);
        if (verb == "moveg")
            headless::MoveCursor(x, y);
        else
            headless::Click(x, y);
        return true;
    } else if (verb == "clickrow" || verb == "moverow" || verb == "clickout") {
        const int row = DeviceRow(step.Tail);
        if (row >= 0) {
            const gui::Point p = GadgetCentre((verb == "clickout" ? 200 : 120) + row);
            if (verb == "moverow")
                headless::MoveCursor(p.X, p.Y);
            else
                headless::Click(p.X, p.Y);
            return true;
        }
    } else if (verb == "key") {
        uint32_t key = 0, modifiers = 0;
        if (step.Words.size() > 1 && ParseKey(step.Words[1], key, modifiers)) {
            headless::PressKey(key, modifiers);
            return true;
        }
    } else if (verb == "drop") {
        std::string uris;
        for (const std::string& path : Paths(step.Rest))
            uris += FileUri(path) + "\r\n";
        headless::DropUris(Number(step, 1), uris);
        return true;
    } else if (verb == "answer") {
        headless::QueueFileDialogAnswer(Paths(step.Tail)); // nothing: a cancel
        return true;
    } else if (verb == "media") {
        const std::string what = step.Words.size() > 1 ? step.Words[1] : std::string();
        if (what == "off") { // before the main loop: a desktop without a session bus
            headless::SetMediaControlsOffered(false);
            return true;
        }
        const int command = ParseMediaCommand(what);
        if (command != 0) {
            headless::SendMediaCommand(gui::MediaCommand(command));
            return true;
        }
    } else if (verb == "open") {
        // A false result does not end the script: the step is tried again at the next idle call,
        // unlike an unknown media command, which is refused.
        return headless::SendMediaOpen(FileUri(step.Tail));
    } else if (verb == "close") {
        headless::RequestClose(Number(step, 1));
        return true;
    } else if (verb == "restore") {
        headless::RestoreWindow(Number(step, 1));
        return true;
    } else if (verb == "signal") {
        // Sent to the process as a kill or a log-out sends it.
        const std::string name = step.Words.size() > 1 ? step.Words[1] : std::string();
        int number = name == "TERM" ? SIGTERM : 0;
#ifdef SIGHUP // a closed terminal or session; Windows has no such signal
        if (name == "HUP") number = SIGHUP;
#endif
        // 0 stands for a name not known here, HUP included where the platform has no SIGHUP; the
        // step is then refused. raise returns only after a handler, if one is set, has run.
        if (number != 0 && std::raise(number) == 0) return true;
    } else if (verb == "trace") {
        if (Observe(step)) return true;
    }
    // Reached by unknown verbs and by known ones with unusable arguments, such as clickrow with a
    // name no row has.
    std::ostringstream complaint;
    complaint << "script line " << step.Line << " not understood";
    Running.Trace(complaint.str());
    // Skips all remaining steps; the next idle call that gets past the guard in OnIdle traces
    // "script ran out" and exits with status 3.
    Running.Next = Running.Steps.size();
    return false;
}

void OnIdle(void*) {
    // Inside a command a poll also calls here: a step taken then would be eaten by it.
    if (gui::WindowExists(MainWindow) && !MainLoopWaiting()) return;
    if (Running.Next == Running.Steps.size()) {
        // The program waits for input the script does not give: it would wait forever.
        Running.Trace("script ran out");
        // _Exit skips static destructors and atexit handlers, so the process ends at once from
        // inside the poll. No trace line is lost, as WriteTrace puts the file on disk at each
        // line.
        std::_Exit(3);
    }
    while (Running.Next < Running.Steps.size()) {
        if (!Running.StepBegun) {
            // Set once per step, not per try, or a sleep would start over at each idle call and
            // never end.
            Running.StepStarted = Clock::now();
            Running.StepBegun = true;
        }
        const Step& step = Running.Steps[Running.Next];
        if (!RunStep(step)) return;
        ++Running.Next;
        Running.StepBegun = false;
        // Input waits for the program to take it before the next step.
        const std::string& verb = step.Words[0];
        // Other verbs hand control back, so a "trace state" after a click runs at a later idle
        // call. "answer" may go straight on because it only prepares the reply for a file dialog
        // still to come; it can stand before the click that opens it.
        if (verb != "trace" && verb != "await" && verb != "sleep" && verb != "answer") return;
    }
}

} // namespace

// Called at the hand-over, before the start-up sequence opens its first window, so a script can
// drive the start-up, device and options windows too.
void StartTestScript(const std::string& path, ScriptTrace trace) {
    Running = Script{};
    Running.Trace = trace;
    Running.Started = Clock::now();
    std::ifstream in(path);
    if (!in) {
        trace("script unreadable");
        std::_Exit(3);
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank and comment lines are skipped, so a complaint names the line as an
        // editor shows it, from 1.
        ++number;
        if (const size_t hash = line.find('#'); hash == 0) continue;
        std::istringstream words(line);
        Step step;
        step.Line = number;
        for (std::string word; words >> word;)
            step.Words.push_back(word);
        if (step.Words.empty()) continue;
        // What follows the first word, and the first two, with its spaces kept (paths).
        const auto after = [&line](size_t at) {
            while (at < line.size() && line[at] == ' ')
                ++at;
            return at < line.size() ? line.substr(at) : std::string();
        };
        const size_t first = line.find(step.Words[0]) + step.Words[0].size();
        step.Tail = after(first);
        // Searched from the end of the first word, as the second may also occur inside it. With a
        // single word Rest stays empty.
        if (step.Words.size() > 1)
            step.Rest = after(line.find(step.Words[1], first) + step.Words[1].size());
        Running.Steps.push_back(step);
    }
    headless::SetIdleHook(OnIdle, nullptr);
}
