// The GTK backend on a real X server: starts Xvfb, runs the probe program, checks its
// drawings on a screenshot and drives it with xdotool: keys, clicks, a window drag, a file
// drop, the open-file dialog, and message boxes from the main thread, from another thread
// and from inside dlopen.
#include "platform/gui/gui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
    pid_t Pid = -1;
    int Output = -1; // the child's stdout
    std::string Buffer;
};

// Starts argv with the pipe on the child's descriptor childFd (its stdout by default).
Child Spawn(const std::vector<std::string>& argv, const std::string& folder = "", int childFd = 1) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    Child child;
    child.Pid = fork();
    if (child.Pid == 0) {
        if (pipeFds[0] != childFd) close(pipeFds[0]);
        dup2(pipeFds[1], childFd);
        if (pipeFds[1] != childFd) close(pipeFds[1]);
        int devnull = open("/dev/null", O_WRONLY);
        if (childFd != 1) dup2(devnull, 1);
        dup2(devnull, 2);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    child.Output = pipeFds[0];
    return child;
}

// The next line of the child's output within ms, or "" on timeout or end.
std::string ReadLine(Child& child, int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        size_t newline = child.Buffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = child.Buffer.substr(0, newline);
            child.Buffer.erase(0, newline + 1);
            return line;
        }
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) return "";
        pollfd p{child.Output, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return "";
        char chunk[512];
        ssize_t n = read(child.Output, chunk, sizeof chunk);
        if (n <= 0) return "";
        child.Buffer.append(chunk, size_t(n));
    }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The next line that starts with one of the prefixes; others (hover lines) are passed over.
std::string Next(Child& child, std::initializer_list<const char*> prefixes, int ms = 5000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        std::string line = ReadLine(child, 200);
        for (const char* prefix : prefixes)
            if (StartsWith(line, prefix)) return line;
    }
    return "(timeout)";
}

bool Ended(Child& child, int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (Clock::now() < deadline) {
        if (waitpid(child.Pid, &status, WNOHANG) == child.Pid) {
            child.Pid = -1;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        usleep(20000);
    }
    return false;
}

void Stop(Child& child) {
    if (child.Pid > 0) {
        kill(child.Pid, SIGKILL); // the probe takes SIGTERM as a request to end
        waitpid(child.Pid, nullptr, 0);
        child.Pid = -1;
    }
    if (child.Output >= 0) close(child.Output);
    child.Output = -1;
}

int Shell(const std::string& command) {
    return std::system(command.c_str());
}

// What a shell command prints, or "" when it fails.
std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            text.append(chunk, n);
        if (pclose(pipe) != 0) text.clear();
    }
    return text;
}

uint32_t Blend(uint32_t over, uint32_t under) {
    uint32_t a = over >> 24, out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((over >> shift & 255) * a + (under >> shift & 255) * (255 - a) + 127) / 255
               << shift;
    return out;
}

class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/gui-desktop-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        Folder = name;
        // The dialog starts in the probe's folder, which holds no sub-folder to list first.
        Music = Folder + "/music";
        ASSERT_EQ(mkdir(Music.c_str(), 0700), 0);
        std::ofstream(Music + "/x.wav") << "RIFF";
        std::ofstream(Music + "/y.wav") << "RIFF";
        std::ofstream(Music + "/a.txt") << "text";
        // Xvfb picks a free display itself and writes its number to the given descriptor.
        Server = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten",
                        "tcp", "-noreset"},
                       "", 3);
        std::string number = ReadLine(Server, 15000);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        // The toolkit keeps its settings and recent files in this test's own folder.
        setenv("HOME", Folder.c_str(), 1);
        setenv("XDG_DATA_HOME", (Folder + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (Folder + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (Folder + "/cache").c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
    }
    void TearDown() override {
        Stop(Probe);
        Stop(Manager);
        Stop(Server);
        Shell("rm -rf " + Folder);
    }

    // A screenshot of the whole screen (freed by the caller).
    gui::Image* Screenshot() {
        std::string path = Folder + "/shot.png";
        if (Shell("import -window root " + path + " 2>/dev/null") != 0) return nullptr;
        return gui::LoadImageFile(path);
    }

    // Keys through the X test extension, as a user's keyboard gives them.
    void Keys(const std::string& keys) { ASSERT_EQ(Shell("xdotool key " + keys), 0); }

    bool WaitForWindow(const std::string& title) {
        return Shell("timeout 10 xdotool search --sync --onlyvisible --name '^" + title +
                     "$' >/dev/null") == 0;
    }

    // A visible box shows the icon its style asks for and is listed in the taskbar: its
    // window has no skip-taskbar state.
    void CheckBox(const std::string& title, bool error) {
        const std::string id = Output("xdotool search --onlyvisible --name '^" + title + "$'");
        ASSERT_FALSE(id.empty());
        const std::string window = id.substr(0, id.find('\n'));
        EXPECT_EQ(Output("xprop -id " + window + " _NET_WM_STATE").find("SKIP_TASKBAR"),
                  std::string::npos);
        int x = 0, y = 0, width = 0, height = 0;
        const std::string geometry = Output("xdotool getwindowgeometry --shell " + window);
        ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("X="),
                              "X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y, &width, &height),
                  4)
            << geometry;
        // The icon's disc in its colour, with its white mark at the centre.
        const uint32_t wanted = error ? gui::Rgb(200, 30, 30) : gui::Rgb(30, 100, 200);
        const uint32_t other = error ? gui::Rgb(30, 100, 200) : gui::Rgb(200, 30, 30);
        int count = 0, others = 0, left = width, top = height, right = -1, bottom = -1;
        uint32_t centre = 0;
        for (auto start = Clock::now();
             count == 0 && Clock::now() - start < std::chrono::seconds(5);) {
            gui::Image* shot = Screenshot();
            ASSERT_NE(shot, nullptr);
            for (int j = 0; j < height; ++j)
                for (int i = 0; i < width; ++i) {
                    const uint32_t pixel = gui::ImagePixel(shot, x + i, y + j);
                    others += pixel == other;
                    if (pixel != wanted) continue;
                    ++count;
                    left = std::min(left, i), right = std::max(right, i);
                    top = std::min(top, j), bottom = std::max(bottom, j);
                }
            if (count > 0)
                centre = gui::ImagePixel(shot, x + (left + right) / 2, y + (top + bottom) / 2);
            gui::FreeImage(shot);
            if (count == 0) usleep(100000);
        }
        EXPECT_EQ(others, 0);
        EXPECT_GT(count, 800) << "no icon of that colour";
        EXPECT_GE(right - left, 40);
        EXPECT_LE(right - left, 48);
        EXPECT_EQ(centre, gui::Rgb(255, 255, 255));
    }

    // Presses the title bar of the window at (wx, wy) and drags it by (-40, +20).
    void DragTitleBar(int wx, int wy) {
        const int grabX = wx + 300, grabY = wy + 10;
        ASSERT_EQ(Shell("xdotool mousemove " + std::to_string(grabX) + " " + std::to_string(grabY) +
                        " mousedown 1"),
                  0);
        EXPECT_EQ(Next(Probe, {"press"}),
                  "press 2 " + std::to_string(grabX) + " " + std::to_string(grabY));
        for (int step = 1; step <= 4; ++step)
            Shell("xdotool mousemove " + std::to_string(grabX - 10 * step) + " " +
                  std::to_string(grabY + 5 * step) + " sleep 0.05");
        Shell("xdotool mouseup 1");
    }

    std::string Folder;
    std::string Music;
    Child Server;
    Child Manager; // a window manager, where the test needs one
    Child Probe;
};

TEST_F(Desktop, DrawsAndTakesKeysClicksDropsDialogsAndBoxes) {
    Probe = Spawn({TINDOR_BIN_DIR "gui_desktop_probe"}, Music);
    std::string ready = Next(Probe, {"ready", "no display"}, 15000);
    int wx = 0, wy = 0, cx = 0, cy = 0;
    ASSERT_EQ(std::sscanf(ready.c_str(), "ready %d %d %d %d", &wx, &wy, &cx, &cy), 4) << ready;
    EXPECT_EQ(wx, (1280 - 822) / 2);
    EXPECT_EQ(wy, (1024 - 520) / 2);
    EXPECT_EQ(cx, wx + 100);
    EXPECT_EQ(cy, wy + 100);

    // The drawings at their screen pixels (retried until the window has been painted).
    const uint32_t background = gui::Rgb(18, 162, 178), red = gui::Rgb(200, 0, 0);
    const uint32_t white = gui::Rgb(255, 255, 255), blue = gui::Rgb(0, 0, 255);
    gui::Image* shot = nullptr;
    for (auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(10);) {
        gui::FreeImage(shot);
        shot = Screenshot();
        if (shot && gui::ImagePixel(shot, wx + 400, wy + 300) == background &&
            gui::ImagePixel(shot, wx + 320, wy + 120) == white)
            break;
        usleep(100000);
    }
    ASSERT_NE(shot, nullptr);
    auto at = [&](int x, int y) { return gui::ImagePixel(shot, wx + x, wy + y); };
    EXPECT_EQ(at(400, 300), background);
    EXPECT_EQ(at(821, 519), background);
    EXPECT_EQ(gui::ImagePixel(shot, wx - 1, wy + 300), 0xFF000000u); // the screen around it
    EXPECT_EQ(at(700, 20), gui::Rgb(2, 146, 162));                   // the label's background
    EXPECT_EQ(at(730, 20), background);
    EXPECT_EQ(at(100, 100), red);
    EXPECT_EQ(at(159, 139), red);
    EXPECT_EQ(at(160, 139), background);
    EXPECT_EQ(at(104, 105), red); // the line from (5, 5) to (50, 5), both ends
    EXPECT_EQ(at(105, 105), white);
    EXPECT_EQ(at(150, 105), white);
    EXPECT_EQ(at(151, 105), red);
    EXPECT_EQ(at(105, 106), red);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            int dx = x - 20, dy = y - 20;
            uint32_t expected = dx * dx + dy * dy <= 20 ? blue : white;
            ASSERT_EQ(at(300 + x, 100 + y), expected) << x << "," << y;
        }
    EXPECT_EQ(at(310, 135), Blend(gui::Rgba(6, 60, 68, 32), white));
    gui::FreeImage(shot);

    // Shortcuts: exact modifiers; Num Lock and Caps Lock do not matter.
    Keys("n");
    EXPECT_EQ(Next(Probe, {"shortcut"}), "shortcut 1");
    Keys("shift+n shift+Up");
    EXPECT_EQ(Next(Probe, {"shortcut"}), "shortcut 2");
    Keys("ctrl+n KP_Add");
    EXPECT_EQ(Next(Probe, {"shortcut"}), "shortcut 3");
    Keys("Num_Lock KP_Add KP_Subtract n Num_Lock");
    EXPECT_EQ(Next(Probe, {"shortcut"}), "shortcut 3");
    EXPECT_EQ(Next(Probe, {"shortcut"}), "shortcut 4");
    EXPECT_EQ(Next(Probe, {"shortcut"}), "shortcut 1");
    Keys("Caps_Lock n Caps_Lock");
    EXPECT_EQ(Next(Probe, {"shortcut"}), "shortcut 1");

    // Clicks report the gadget under the cursor, with [x, x + width) bounds.
    struct Click {
        int X, Y, Gadget;
    };
    for (const Click& c : {Click{cx + 10, cy + 10, 10}, Click{cx + 59, cy + 39, 10},
                           Click{cx + 60, cy + 39, -1}, Click{wx + 5, wy + 5, 2}}) {
        ASSERT_EQ(Shell("xdotool mousemove " + std::to_string(c.X) + " " + std::to_string(c.Y) +
                        " click 1"),
                  0);
        EXPECT_EQ(Next(Probe, {"press"}), "press " + std::to_string(c.Gadget) + " " +
                                              std::to_string(c.X) + " " + std::to_string(c.Y));
    }
    ASSERT_EQ(Shell("xdotool mousemove " + std::to_string(cx + 5) + " " + std::to_string(cy + 5)),
              0);
    EXPECT_EQ(Next(Probe, {"enter", "leave"}), "enter 10");
    ASSERT_EQ(
        Shell("xdotool mousemove " + std::to_string(wx + 500) + " " + std::to_string(wy + 400)), 0);
    EXPECT_EQ(Next(Probe, {"enter", "leave"}), "leave 10");

    // The open-file dialog: x.wav is listed under "*.WAV" (a.txt is not) and is returned.
    Keys("o");
    EXPECT_EQ(Next(Probe, {"shortcut"}), "shortcut 5");
    ASSERT_TRUE(WaitForWindow("Open Audio files"));
    std::string chosen;
    for (int attempt = 0; attempt < 20 && !StartsWith(chosen, "dialog"); ++attempt) {
        Keys("Home Return"); // the first row of the list, once the folder has been read
        chosen = Next(Probe, {"dialog"}, 500);
    }
    EXPECT_EQ(chosen, "dialog " + Music + "/x.wav");
    Keys("o");
    ASSERT_TRUE(WaitForWindow("Open Audio files"));
    std::string cancelled;
    for (int attempt = 0; attempt < 10 && !StartsWith(cancelled, "dialog"); ++attempt) {
        Keys("Escape");
        cancelled = Next(Probe, {"dialog"}, 500);
    }
    EXPECT_EQ(cancelled, "dialog");

    // A message box from the main thread, then one asked for by a second thread while the
    // main thread sleeps in the platform's sleep.
    for (auto [key, title, closed] :
         {std::tuple{"m", "ASIO", "box closed"}, std::tuple{"t", "Loader", "thread box closed"}}) {
        SCOPED_TRACE(title);
        Keys(key);
        ASSERT_TRUE(WaitForWindow(title));
        ASSERT_NO_FATAL_FAILURE(CheckBox(title, std::string(title) == "Loader"));
        std::string line;
        for (int attempt = 0; attempt < 10 && line != closed; ++attempt) {
            Keys("Return");
            line = Next(Probe, {"box closed", "thread box closed"}, 500);
        }
        EXPECT_EQ(line, closed);
    }

    // From inside dlopen, through the exported entry point, as the plug-in refuses an engine.
    Keys("l");
    ASSERT_TRUE(WaitForWindow("VexoALAC"));
    ASSERT_NO_FATAL_FAILURE(CheckBox("VexoALAC", true));
    std::string line;
    for (int attempt = 0; attempt < 10 && line != "library box closed"; ++attempt) {
        Keys("Return");
        line = Next(Probe, {"library"}, 500);
    }
    EXPECT_EQ(line, "library box closed");

    // A press on the title bar starts a move; the rectangles follow the window.
    ASSERT_NO_FATAL_FAILURE(DragTitleBar(wx, wy));
    std::string where;
    const std::string moved = "where " + std::to_string(wx - 40) + " " + std::to_string(wy + 20) +
                              " " + std::to_string(cx - 40) + " " + std::to_string(cy + 20);
    for (int attempt = 0; attempt < 20 && where != moved; ++attempt) {
        Keys("w");
        where = Next(Probe, {"where"}, 500);
    }
    EXPECT_EQ(where, moved);

    // Files dragged from another window arrive as one drop of line-feed-joined paths.
    Keys("d");
    EXPECT_EQ(Next(Probe, {"source"}), "source open");
    ASSERT_TRUE(WaitForWindow("source"));
    std::string drop;
    for (int attempt = 0; attempt < 5 && !StartsWith(drop, "drop"); ++attempt) {
        std::string path = "xdotool mousemove 50 50 mousedown 1";
        for (int step = 1; step <= 8; ++step)
            path += " sleep 0.05 mousemove " + std::to_string(50 + step * 60) + " " +
                    std::to_string(50 + step * 40);
        Shell(path + " sleep 0.2 mouseup 1");
        drop = Next(Probe, {"drop"}, 2000);
    }
    EXPECT_EQ(drop, "drop /music/a b.wav|/music/Caf\xC3\xA9.flac");

    // A window faded in between sleeps shows its face by the end of the fade.
    Keys("f");
    EXPECT_EQ(Next(Probe, {"faded"}), "faded 255");
    shot = Screenshot();
    std::ofstream(Music + "/looked") << "";
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(gui::ImagePixel(shot, 40 + 10, 700 + 10), blue);
    EXPECT_EQ(gui::ImagePixel(shot, 40 + 100, 700 + 50), red);
    gui::FreeImage(shot);
    // The probe closes that window and activates its own again: keys reach it once more.
    where = "";
    for (int attempt = 0; attempt < 20 && !StartsWith(where, "where"); ++attempt) {
        Keys("w");
        where = Next(Probe, {"where"}, 500);
    }
    EXPECT_TRUE(StartsWith(where, "where")) << where;

    // A timer added by a second thread fires on the main thread.
    Keys("r");
    EXPECT_EQ(Next(Probe, {"timer"}), "timer 119 on main");

    // A kill while the open dialog is up: the dialog closes as cancelled and the request
    // follows as an event.
    Keys("o");
    ASSERT_TRUE(WaitForWindow("Open Audio files"));
    kill(Probe.Pid, SIGTERM);
    EXPECT_EQ(Next(Probe, {"dialog"}, 5000), "dialog");
    EXPECT_EQ(Next(Probe, {"end request"}, 5000), "end request 15 15");
    EXPECT_TRUE(Ended(Probe, 5000));
}

// Minimising and restoring are the window manager's work: without one the X server never
// iconifies a window. Openbox is light and starts in well under a second. With it, a title
// bar drag is the manager's move rather than the runtime's own, and keys reach the open dialog,
// so a selection can be made in an order of its own.
TEST_F(Desktop, MovedMinimizedAndRestoredUnderAWindowManager) {
    if (Shell("command -v openbox >/dev/null") != 0) GTEST_SKIP() << "openbox is not installed";
    Manager = Spawn({"openbox", "--sm-disable"});
    bool managed = false;
    for (auto start = Clock::now(); !managed && Clock::now() - start < std::chrono::seconds(15);) {
        managed = Shell("xdotool search --class Openbox >/dev/null 2>&1") == 0;
        if (!managed) usleep(100000);
    }
    ASSERT_TRUE(managed) << "openbox did not start";
    Probe = Spawn({TINDOR_BIN_DIR "gui_desktop_probe"}, Music);
    const std::string ready = Next(Probe, {"ready", "no display"}, 15000);
    int wx = 0, wy = 0, cx = 0, cy = 0;
    ASSERT_EQ(std::sscanf(ready.c_str(), "ready %d %d %d %d", &wx, &wy, &cx, &cy), 4) << ready;
    ASSERT_TRUE(WaitForWindow("Tindor light"));

    // A press on the title bar hands the move to the window manager.
    ASSERT_NO_FATAL_FAILURE(DragTitleBar(wx, wy));
    const std::string moved = "where " + std::to_string(wx - 40) + " " + std::to_string(wy + 20) +
                              " " + std::to_string(cx - 40) + " " + std::to_string(cy + 20);
    std::string where;
    for (int attempt = 0; attempt < 20 && where != moved; ++attempt) {
        Keys("w");
        where = Next(Probe, {"where"}, 500);
    }
    EXPECT_EQ(where, moved);

    Keys("z");
    EXPECT_EQ(Next(Probe, {"minimized", "restored"}), "minimized");
    // A taskbar click: the window is activated, which brings it back.
    std::string restored;
    for (int attempt = 0; attempt < 10 && restored != "restored"; ++attempt) {
        Shell("xdotool search --name '^Tindor light$' windowactivate >/dev/null 2>&1");
        restored = Next(Probe, {"minimized", "restored"}, 1000);
    }
    EXPECT_EQ(restored, "restored");

    // The open dialog gives the files in the order they were chosen in, not the list's: y.wav
    // (End), then x.wav added to it (the cursor to the top, Ctrl+Space), then Open.
    std::string chosen;
    for (int attempt = 0; attempt < 5 && !StartsWith(chosen, "dialog"); ++attempt) {
        Shell("xdotool search --name '^Tindor light$' windowactivate >/dev/null 2>&1");
        Keys("o");
        ASSERT_TRUE(WaitForWindow("Open Audio files"));
        usleep(500000); // the folder is read
        Shell("xdotool key End sleep 0.3 key ctrl+Home sleep 0.3 key ctrl+space sleep 0.3 "
              "key alt+o");
        chosen = Next(Probe, {"dialog"}, 2000);
        if (!StartsWith(chosen, "dialog")) Keys("Escape");
    }
    EXPECT_EQ(chosen, "dialog " + Music + "/y.wav " + Music + "/x.wav");

    Keys("q");
    EXPECT_EQ(Next(Probe, {"bye"}), "bye");
    EXPECT_TRUE(Ended(Probe, 5000));
}

} // namespace
