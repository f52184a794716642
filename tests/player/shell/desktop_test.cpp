// The desktop build itself, under a virtual X server of its own: it carries the four libraries
// and deploys them exactly, shows its start-up window and then the device window, and ends
// with 0 when that is left; under a window manager it goes through every window and plays.
// xdotool drives it as a user would.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/gui/gui.h"
#include "player/ui/palette.h"
#include "tests/player/flow/session/wav_file.h"
#include "tests/player/shell/engine_scratch.h"
#include "tests/player/shell/other_players.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A process in a group of its own, so that it ends with everything it started.
pid_t Spawn(const std::vector<std::string>& arguments, std::vector<std::string> env,
            int displayFd = -1, const std::string& folder = "") {
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (displayFd >= 0) posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void End(pid_t& pid) {
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// The exit status within the limit, or -1 (the process is then ended).
int WaitExit(pid_t& pid, std::chrono::seconds limit) {
    int status = 0;
    const auto deadline = Clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            End(pid);
            return -1;
        }
        usleep(10000);
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Shell(const std::string& command) {
    return std::system(command.c_str());
}

// An X server that picks a free display itself; its number, or "" when it did not start.
std::string StartXvfb(pid_t& server) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    server = Spawn(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
        {}, fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    return number;
}

// What a command prints.
std::string Output(const std::string& command) {
    std::string text;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return text;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, out) != nullptr)
        text += chunk;
    pclose(out);
    return text;
}

// The visible window of that title: its place on the screen; false when none shows in time.
bool FindWindow(const std::string& title, int& x, int& y, int seconds = 20) {
    const std::string command = "timeout " + std::to_string(seconds) +
                                " xdotool search --sync --onlyvisible --name '^" + title +
                                "$' getwindowgeometry --shell 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return false;
    bool found = false;
    char line[256];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        if (std::sscanf(line, "X=%d", &x) == 1) found = true;
        std::sscanf(line, "Y=%d", &y);
    }
    pclose(out);
    return found;
}

class DesktopBuild : public testing::Test {
  protected:
    void SetUp() override {
        Root = scratch::MakeFolder("desktop");
        Program = Root / "bin" / "Tindor light";
        fs::create_directories(Program.parent_path());
        fs::copy_file(TINDOR_DESKTOP_BUILD, Program);
        fs::permissions(Program, fs::perms::owner_all);
        const std::string display = StartXvfb(Server);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + display).c_str(), 1); // for xdotool
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_DATA_HOME=")) {
                Env.push_back(entry);
            }
        }
        Env.push_back("HOME=" + (Root / "home").string());
        Env.push_back("XDG_DATA_HOME=" + (Root / "data").string());
        Env.push_back("NO_AT_BRIDGE=1");
    }
    void TearDown() override {
        End(Player);
        End(Manager);
        End(Server);
        fs::remove_all(Root);
    }

    // A screenshot of the whole screen; null when none could be taken.
    gui::Image* Screenshot() {
        const std::string path = (Root / "shot.png").string();
        if (Shell("import -window root " + path + " 2>/dev/null") != 0) return nullptr;
        return gui::LoadImageFile(path);
    }

    // Whether the screen shows the colour at the point, within a few seconds (a window is
    // painted a moment after it is mapped).
    bool Shows(int x, int y, uint32_t colour) {
        uint32_t seen = 0;
        for (auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(10);) {
            if (gui::Image* shot = Screenshot()) {
                seen = gui::ImagePixel(shot, x, y);
                gui::FreeImage(shot);
                if (seen == colour) return true;
            }
            usleep(100000);
        }
        ADD_FAILURE() << std::hex << "at " << std::dec << x << "," << y << ": " << std::hex << seen
                      << " in place of " << colour;
        return false;
    }

    void Click(int x, int y) {
        Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }

    fs::path Engine() const { return Root / "data" / "Quorvane" / "tx20"; }

    other_players::MachineLock Lock;
    fs::path Root, Program;
    std::vector<std::string> Env;
    pid_t Server = -1, Player = -1, Manager = -1;
};

TEST_F(DesktopBuild, DeploysWhatItCarriesAndEndsWithZero) {
    // Another test's player beside this one may be counted by the instance check, and the
    // start then refused: such a run proves nothing and is made again.
    int exitCode = -1;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        fs::remove_all(Root / "data");
        ASSERT_TRUE(other_players::WaitUntilAlone({}));
        other_players::Watch watch;
        Player = Spawn({Program.string()}, Env);
        ASSERT_GT(Player, 0);
        const pid_t group = Player;
        // Without settings the device window follows the start-up window; Escape, with the
        // cursor inside it, ends the player.
        int x = 0, y = 0;
        if (FindWindow("Tindor", x, y) && FindWindow("audio device", x, y)) {
            Shell("xdotool mousemove " + std::to_string(x + 400) + " " + std::to_string(y + 300) +
                  " sleep 0.2 key Escape");
        }
        exitCode = WaitExit(Player, std::chrono::seconds(60));
        watch.End();
        if (fs::exists(Engine()) || !watch.SawOthers({}, group)) break;
    }
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(scratch::Attributes(Engine()), os::AttributeHidden);
    for (const char* name : {"vexa.dll", "vexo.dll", "vexu.dll", "vxaa.dll"}) {
        SCOPED_TRACE(name);
        const auto carried = scratch::ReadBytes(fs::path(TINDOR_LIB_DIR) / name);
        ASSERT_FALSE(carried.empty());
        EXPECT_EQ(scratch::ReadBytes(Engine() / name), carried);
        EXPECT_EQ(scratch::Attributes(Engine() / name), os::AttributeSystem | os::AttributeHidden);
    }
    EXPECT_FALSE(fs::exists(Root / "bin" / "lp.is")) << "leaving the device window saves nothing";
}

uint32_t PicturePixel(const char* file, int x, int y) {
    gui::Image* picture =
        gui::LoadImageFile(std::string(TINDOR_SOURCE_DIR) + "player/resources/" + file);
    const uint32_t pixel = picture ? gui::ImagePixel(picture, x, y) : 0;
    gui::FreeImage(picture);
    return pixel;
}

// Under a window manager, as a user would: the start-up window, the device window (the virtual
// device chosen by a click on its row), the options window, the main window; two files through
// the open dialog, played to the end and captured exactly; then a second run with the settings
// the first one saved shows no device window.
TEST_F(DesktopBuild, GoesThroughEveryWindowPlaysToTheEndAndKeepsItsSettings) {
    if (Shell("command -v openbox >/dev/null") != 0) GTEST_SKIP() << "openbox is not installed";
    Manager = Spawn({"openbox", "--sm-disable"}, Env);
    bool managed = false;
    for (auto start = Clock::now(); !managed && Clock::now() - start < std::chrono::seconds(15);) {
        managed = Shell("xdotool search --class Openbox >/dev/null 2>&1") == 0;
        if (!managed) usleep(100000);
    }
    ASSERT_TRUE(managed) << "openbox did not start";
    SetPalette();

    const fs::path music = Root / "music";
    fs::create_directories(music);
    session::WriteWav(music / "1.wav", 44100, session::Samples(44100, 5));
    session::WriteWav(music / "2.wav", 44100, session::Samples(22050, 20000));
    std::ofstream(Root / "drivers.conf") << "virtual Desktop test device\n"
                                            "    rates 44100 48000\n"
                                            "    pacing realtime\n"
                                            "    capture float capture.f32\n";
    Env.push_back("VEXA_DRIVERS=" + (Root / "drivers.conf").string());
    // The virtual device's row follows the sound hardware the output library lists first.
    const std::string listing = Output("VEXA_DRIVERS='" + (Root / "drivers.conf").string() +
                                       "' " TINDOR_BIN_DIR "asio list");
    const size_t named = listing.find(": Desktop test device");
    ASSERT_NE(named, std::string::npos) << listing;
    const int row = std::stoi(listing.substr(listing.rfind('\n', named) + 1));
    ASSERT_LT(row, 12);

    ASSERT_TRUE(other_players::WaitUntilAlone({}));
    // The file dialog starts in the player's working folder.
    Player = Spawn({Program.string()}, Env, -1, music.string());
    ASSERT_GT(Player, 0);
    int x = 0, y = 0;
    ASSERT_TRUE(FindWindow("Tindor", x, y));
    // A click on the start-up picture asks for the device selection.
    Shell("xdotool mousemove " + std::to_string(x + 100) + " " + std::to_string(y + 100));
    EXPECT_TRUE(Shows(x + 200, y + 150, PicturePixel("StartupPicture.png", 200, 150)));
    Click(x + 100, y + 100);

    ASSERT_TRUE(FindWindow("audio device", x, y));
    EXPECT_TRUE(Shows(x + 400, y + 500, DialogBackColour));
    EXPECT_TRUE(Shows(x + 790, y + 11, WhiteColour)) << "the close box's cross";
    Click(x + 120, y + 60 + 32 * row + 11);

    ASSERT_TRUE(FindWindow("options", x, y));
    EXPECT_TRUE(Shows(x + 600, y + 450, DialogBackColour));
    Click(x + 200, y + 292); // "Start"

    ASSERT_TRUE(FindWindow("Tindor light", x, y));
    // Without a compositor the fade is not seen; the opacity it leaves is full, where the
    // toolkit drops the property.
    std::string opacity;
    for (auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(10);) {
        opacity = Output("xprop -name 'Tindor light' _NET_WM_WINDOW_OPACITY 2>/dev/null");
        if (opacity.find("not found") != std::string::npos ||
            opacity.find("4294967295") != std::string::npos)
            break;
        usleep(50000);
    }
    EXPECT_TRUE(opacity.find("not found") != std::string::npos ||
                opacity.find("4294967295") != std::string::npos)
        << opacity;
    EXPECT_TRUE(Shows(x + 740, y + 250, PicturePixel("MainPicture.png", 740, 250 - 24)));
    EXPECT_TRUE(Shows(x + 774, y + 2, TitleBarColour)) << "the close button at rest";

    // The open button: both files of the folder, chosen in the dialog.
    Click(x + 594, y + 495);
    int dx = 0, dy = 0;
    ASSERT_TRUE(FindWindow("Open Audio files", dx, dy));
    for (int attempt = 0; attempt < 20; ++attempt) {
        Shell("xdotool key ctrl+a sleep 0.2 key Return");
        if (!FindWindow("Open Audio files", dx, dy, 1)) break;
    }
    const size_t bytes = (44100 + 22050) * 8;
    Click(x + 350, y + 495); // play
    // Played to the end once the capture holds both files and has stopped growing: the end
    // check has stopped the device.
    uintmax_t size = 0;
    auto grown = Clock::now();
    for (auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(30);) {
        std::error_code error;
        const uintmax_t now = fs::file_size(Root / "capture.f32", error);
        if (!error && now != size) {
            size = now;
            grown = Clock::now();
        }
        if (size >= bytes && Clock::now() - grown > std::chrono::seconds(1)) break;
        usleep(50000);
    }
    Click(x + 797, y + 12); // close
    EXPECT_EQ(WaitExit(Player, std::chrono::seconds(30)), 0);

    // The capture is the two files' decoded streams back to back, then silence.
    scratch::Bytes expected;
    for (const char* file : {"1.wav", "2.wav"}) {
        const fs::path decoded = Root / (std::string(file) + ".f32");
        ASSERT_EQ(Shell(std::string(TINDOR_BIN_DIR "decode '") + (music / file).string() + "' '" +
                        decoded.string() + "' >/dev/null"),
                  0);
        const scratch::Bytes part = scratch::ReadBytes(decoded);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    ASSERT_EQ(expected.size(), bytes);
    const scratch::Bytes capture = scratch::ReadBytes(Root / "capture.f32");
    ASSERT_GE(capture.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), capture.begin()));
    EXPECT_TRUE(std::all_of(capture.begin() + std::ptrdiff_t(expected.size()), capture.end(),
                            [](uint8_t b) { return b == 0; }));

    // The second run reads what the first saved: no device window.
    ASSERT_TRUE(fs::exists(Root / "bin" / "lp.is"));
    ASSERT_TRUE(other_players::WaitUntilAlone({}));
    Player = Spawn({Program.string()}, Env, -1, music.string());
    ASSERT_TRUE(FindWindow("Tindor", x, y));
    ASSERT_TRUE(FindWindow("Tindor light", x, y));
    EXPECT_EQ(Output("xdotool search --name '^audio device$' 2>/dev/null"), "");
    Click(x + 797, y + 12);
    EXPECT_EQ(WaitExit(Player, std::chrono::seconds(30)), 0);
}

} // namespace
