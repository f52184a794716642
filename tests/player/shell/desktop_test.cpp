// The desktop build itself, under a virtual X server of its own: it carries the four libraries
// and deploys them exactly, shows its start-up window and then the device window, and ends
// with 0 when that is left.
// xdotool drives it as a user would.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/player/shell/other_players.h"
#include "tests/player/shell/scratch_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A process in a group of its own, so that it ends with everything it started.
pid_t Spawn(const std::vector<std::string>& arguments, std::vector<std::string> env,
            int displayFd = -1) {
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

// The visible window of that title: its place on the screen; false when none shows in time.
bool FindWindow(const std::string& title, int& x, int& y) {
    const std::string command = "timeout 20 xdotool search --sync --onlyvisible --name '^" + title +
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
        End(Server);
        fs::remove_all(Root);
    }

    fs::path Engine() const { return Root / "data" / "Quorvane" / "tx20"; }

    other_players::MachineLock Lock;
    fs::path Root, Program;
    std::vector<std::string> Env;
    pid_t Server = -1, Player = -1;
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

} // namespace
