// The desktop build itself, under a virtual X server: it carries the four libraries and
// deploys them exactly, and it ends with 0 at the hand-over point.
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/player/shell/scratch_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

TEST(DesktopBuild, DeploysWhatItCarriesAndEndsWithZero) {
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
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string xvfb = "/usr/bin/xvfb-run", auto_display = "-a", path = program.string();
    char* argv[] = {xvfb.data(), auto_display.data(), path.data(), nullptr};
    pid_t pid = -1;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP); // its own group, to end all
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawn(&pid, xvfb.c_str(), nullptr, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(spawned, 0);
    // A message box would wait for a click that never comes.
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited == 6000) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the player did not end within 60 s";
        }
        usleep(10000);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const fs::path engine = root / "data" / "Quorvane" / "tx20";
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
