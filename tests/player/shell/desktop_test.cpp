// The desktop build itself, under a virtual X server: it carries the four libraries and
// deploys them exactly, and it ends with 0 at the hand-over point.
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/player/shell/other_players.h"
#include "tests/player/shell/scratch_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Starts the program under a virtual X server; the exit status, or -1 when it did not end.
int RunUnderXvfb(const std::string& program, std::vector<std::string>& env, pid_t& pid) {
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string xvfb = "/usr/bin/xvfb-run", auto_display = "-a", path = program;
    char* argv[] = {xvfb.data(), auto_display.data(), path.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP); // its own group, to end all
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawn(&pid, xvfb.c_str(), nullptr, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        ADD_FAILURE() << "xvfb-run does not start";
        return -1;
    }
    // A message box would wait for a click that never comes.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the player did not end within 60 s";
            return -1;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DesktopBuild, DeploysWhatItCarriesAndEndsWithZero) {
    const other_players::MachineLock lock;
    const fs::path root = scratch::MakeFolder("desktop");
    const fs::path program = root / "bin" / "Tindor light";
    fs::create_directories(program.parent_path());
    fs::copy_file(TINDOR_DESKTOP_BUILD, program);
    fs::permissions(program, fs::perms::owner_all);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_DATA_HOME=") &&
            !entry.starts_with("DISPLAY=")) {
            env.push_back(entry);
        }
    }
    env.push_back("HOME=" + (root / "home").string());
    env.push_back("XDG_DATA_HOME=" + (root / "data").string());
    const fs::path engine = root / "data" / "Quorvane" / "tx20";
    // Another test's player beside this one may be counted by the instance check, and the
    // start then refused: such a run proves nothing and is made again.
    int exitCode = -1;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        fs::remove_all(root / "data");
        ASSERT_TRUE(other_players::WaitUntilAlone({}));
        other_players::Watch watch;
        pid_t group = -1;
        exitCode = RunUnderXvfb(program.string(), env, group);
        watch.End();
        // The player runs in the process group of xvfb-run.
        if (fs::exists(engine) || !watch.SawOthers({}, group)) break;
    }
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(scratch::Attributes(engine), os::AttributeHidden);
    for (const char* name : {"vexa.dll", "vexo.dll", "vexu.dll", "vxaa.dll"}) {
        SCOPED_TRACE(name);
        const auto carried = scratch::ReadBytes(fs::path(TINDOR_LIB_DIR) / name);
        ASSERT_FALSE(carried.empty());
        EXPECT_EQ(scratch::ReadBytes(engine / name), carried);
        EXPECT_EQ(scratch::Attributes(engine / name), os::AttributeSystem | os::AttributeHidden);
    }
    fs::remove_all(root);
}

} // namespace
